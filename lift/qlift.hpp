// QLIFT: sparse Hensel lifting of one variable.
//
// Given A = f * g in the j variables x1 ... xj and the images f0 = f(x1, ..., x(j-1), alpha)
// and g0 = g(x1, ..., x(j-1), alpha), QLIFT recovers f and g, assuming that for every power k
// of xj the coefficient of xj^k in f uses only monomials of f0 (likewise for g):
//   1. it substitutes x_v = beta_v^i (v = 3 ... j-1, random beta) into A, f0 and g0 for
//      i = 1 ... s, s the largest group of terms of f0 or g0 that share their (x1, x2) part;
//   2. it lifts every trivariate image with HenselLift2;
//   3. per power of xj and per group it solves one transposed Vandermonde system whose nodes
//      are the values of the group's monomials at beta, and assembles f and g.
// QLIFT prints nothing: it hands back how it ended and its figures (LiftedFactors), and reports
// its progress to the caller's sink (lift/qlift_events.hpp), from which the programs print
// their lines. The phases and their working storage are declared in lift/qlift_phases.hpp; the
// images come from the evaluation engine of lift/eval_engine.hpp, A sorted into runs by
// lift/runs_of_a.hpp.
#pragma once

#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

class QliftEvents;

// The figures of QLIFT's timing line, in seconds of realtime(); s is the number of images.
struct QliftFigures {
    int s = 0;
    double time = 0;    // the whole call
    double hen2 = 0;    // the trivariate liftings
    double sort = 0;    // reordering and sorting A
    double eval = 0;    // the images of A
    double solve = 0;   // the Vandermonde systems of both factors
    double horner = 0;  // assembling the lifted factors
    double init = 0;    // preparing the evaluations of f0, g0 and A, less sort
    double initfg = 0;  // preparing and checking the evaluations of f0 and g0
    double wait = -1;   // of eval, waiting for parts of the images made elsewhere; negative: none are
};

// How a QLIFT call ended. QLIFT's result follows from it: 1 for the two refusals, 0 for the
// two failures, 2 for kDone.
enum class QliftEnd {
    kNotCalled,       // no QLIFT call has written this record
    kBadArguments,    // refused: NumCores, j or p outside QLIFT's range (nothing reported)
    kDegreesDiffer,   // refused: the degrees of f0 and g0 in x1 and x2 do not add up to A's
    kPointsRejected,  // failed: every choice of evaluation points collided within a group
    kLiftingFailed,   // failed: HenselLift2 could not lift an image
    kDone,            // ran to its end
};

// What a lifting hands back: how it ended, and when it ran to its end the lifted factors, each
// a sparse polynomial in x1 ... xj (width 63 / j) grouped by the power of xj (not sorted), and
// the figures of its timing line.
struct LiftedFactors {
    SparsePoly f, g;
    QliftFigures figures;
    QliftEnd end = QliftEnd::kNotCalled;
};

// Lifts f0 and g0 to the factors of A. A, f0 and g0 are only read. f0's and g0's monomials
// must be strictly increasing.
// Returns 1 when the call is rejected before any work (NumCores outside 1 ... 64, j outside
// 4 ... 31, p <= 2, or degrees of f0, g0 and A that do not add up), 0 when the lifting fails,
// 2 when it has run to the end; then *out (when not null) receives the lifted factors. On every
// return out->end (when out is not null) says how the call ended. `events` (when not null)
// receives the call's events (lift/qlift_events.hpp); nullptr reports nothing.
// All working storage is released on every return.
int QLIFT(int NumCores, std::uint64_t* Acoef, std::int64_t* Amon, int nA, std::uint64_t* fcoef,
          const std::int64_t* fmon, int nf, std::uint64_t* gcoef, const std::int64_t* gmon, int ng, int j,
          std::int64_t alpha, std::int64_t p, LiftedFactors* out = nullptr, QliftEvents* events = nullptr);

}  // namespace LIFT_BUILD
}  // namespace lift
