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

#include "arith/modulus.hpp"
#include "base/random.hpp"
#include "lift/runs_of_a.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <span>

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

// How a QLIFT call ended.
enum class QliftEnd {
    kNotCalled,       // no QLIFT call has written this record
    kBadArguments,    // refused: NumCores, j or p outside QLIFT's range (nothing reported)
    kDegreesDiffer,   // refused: the degrees of f0 and g0 in x1 and x2 do not add up to A's
    kPointsRejected,  // failed: every choice of evaluation points collided within a group
    kLiftingFailed,   // failed: HenselLift2 could not lift an image
    kDone,            // ran to its end
};

// The number the programs' record keeps for an end: 1 for the two refusals, 0 for the two
// failures (and kNotCalled), 2 for kDone.
[[nodiscard]] constexpr int qlift_result(QliftEnd end) noexcept {
    if (end == QliftEnd::kDone) return 2;
    return end == QliftEnd::kBadArguments || end == QliftEnd::kDegreesDiffer ? 1 : 0;
}

// What a lifting hands back: how it ended, and when it ran to its end the lifted factors, each
// a sparse polynomial in x1 ... xj (width 63 / j) grouped by the power of xj (not sorted), and
// the figures of its timing line.
struct LiftedFactors {
    SparsePoly f, g;
    QliftFigures figures;
    QliftEnd end = QliftEnd::kNotCalled;
};

// What QLIFT lifts: A = f * g in x1 ... xj (fields of 63 / j bits) and the images f0 and g0 of f
// and g at xj = alpha (j - 1 variables), modulo mod.p(). f0's and g0's monomials are strictly
// increasing. A is only read unless the options say that its sort may release it.
struct QliftProblem {
    MutableSparseView A;
    SparseView f0, g0;
    int j = 0;
    const Modulus& mod;
};

// How QLIFT runs.
struct QliftOptions {
    int NumCores = 1;               // the split of its work into tasks, 1 ... 64
    QliftEvents* events = nullptr;  // receives the call's events (lift/qlift_events.hpp); nullptr: none
    // The stream the evaluation points are drawn from, QLIFT's and those of its trivariate
    // liftings; nullptr: the run's stream, run_stream.
    RandomStream* stream = nullptr;
    // The degrees of A when they are known without reading A's terms (A held elsewhere): entry i
    // for the i-th field from the bottom, as polnsparsevecdeg64s gives them, j entries; empty:
    // read A.
    std::span<const int> Adegrees;
    // What QLIFT's own sort of A leaves of A's arrays (kReleaseA: nothing reads them after the
    // call; lift/runs_of_a.hpp).
    AfterSort after_sort = AfterSort::kKeepA;
};

// Lifts f0 and g0 to the factors of A. The call is refused before any work (kBadArguments:
// NumCores outside 1 ... 64, j outside 4 ... 31, p <= 2; kDegreesDiffer: degrees of f0, g0 and
// A that do not add up); it fails with kPointsRejected or kLiftingFailed, or runs to its end,
// kDone, with the lifted factors. The result's end says which. All working storage is released
// on every return.
[[nodiscard]] LiftedFactors QLIFT(const QliftProblem& problem, std::uint64_t alpha, const QliftOptions& options);

}  // namespace LIFT_BUILD
}  // namespace lift
