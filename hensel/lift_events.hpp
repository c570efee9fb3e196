// What the liftings of hensel/ hand back and report: how a diophantine solve, a bivariate
// lifting and a trivariate lifting ended, and the sink through which HenselLift2 reports its
// events to the caller. The routines print nothing; the programs' front ends (driver/) turn
// the events into the benchmark's lines.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// How a diophantine solve ended (poldiosol64s and the routines that stand in for it).
enum class DiosolEnd : std::uint8_t {
    kSolved,
    kDegreesWrong,    // dE >= dA + dB or dS >= dB: nothing solved
    kDivisionFailed,  // E - A sigma is not a multiple of B (a wrong S)
};

struct DiosolResult {
    DiosolEnd end = DiosolEnd::kSolved;
    int dA = 0, dB = 0, dE = 0, dS = 0;  // the degrees the solve was given (kDegreesWrong)

    [[nodiscard]] constexpr bool solved() const noexcept { return end == DiosolEnd::kSolved; }
};

// How a bivariate lifting (HenselLift1, hensel_lift1, hensel_lift1_rows) ended.
enum class Lift1End : std::uint8_t {
    kLifted,
    kDegreesDiffer,        // df + dg != deg(A, x)
    kLeadingCoefficientY,  // the leading coefficient of A in x depends on y
    kCommonFactor,         // f0 and g0 have a common factor
    kSolveFailed,          // a diophantine solve failed (`solve` says how)
    kNotEnded,             // the lifting had not ended after dy steps
};

struct Lift1Result {
    Lift1End end = Lift1End::kLifted;
    int dy = 0;          // deg(A, y), the steps of kNotEnded
    DiosolResult solve;  // kSolveFailed: the failed solve
    // A product sum interpolated from transforms came out above deg(A, x) (only transform
    // tables that do not belong together do that); the solve of that step then fails.
    bool sum_above_dx = false;

    [[nodiscard]] constexpr bool lifted() const noexcept { return end == Lift1End::kLifted; }
};

// How a trivariate lifting (HenselLift2) ended.
enum class Lift2End : std::uint8_t {
    kLifted,
    kSlotTablesTooSmall,       // the scratch slot tables do not fit A's degrees
    kInterpolationIncomplete,  // every slot holds an image and the degrees still fall short of dz
    kNoPointLeft,              // Z_p has no point left for the next image
    kFailureLimit,             // the bivariate lifting failed three times
};

// The events of HenselLift2, one function per kind of line the benchmark prints for them, with
// the numbers of the line. HenselLift2 calls the sink from the task that called it, one call at
// a time and never from its child tasks (the failures of the bivariate liftings of a batch are
// reported after the batch, in the order of its slots), so a sink needs no lock.
class LiftEvents {
public:
    virtual ~LiftEvents() = default;

    // HenselLift2 chose the product plan of A of x-degree dx over p, and HenselLift1's transform
    // length for dx divides p - 1: g is the smallest primitive element of Z_p, found by the
    // search (p is not one of the primes whose element is built in).
    virtual void primitive_element(std::int64_t p, std::int64_t g) = 0;

    // A bivariate lifting failed, one call per line of its Lift1Result (report_lift1).
    virtual void hensel1_degrees_differ() = 0;
    virtual void hensel1_leading_coefficient_y() = 0;
    virtual void hensel1_common_factor() = 0;
    virtual void hensel1_not_ended(int dy) = 0;
    virtual void hensel1_sum_above_dx() = 0;
    virtual void diosol_degrees_wrong(int dA, int dB, int dE, int dS) = 0;
    virtual void diosol_division_failed() = 0;

    // HenselLift2 failed (its Lift2End).
    virtual void hensel2_slot_tables_too_small(int dx, int dy, int dz) = 0;
    virtual void hensel2_interpolation_incomplete(int images) = 0;
    virtual void hensel2_no_point_left(int image) = 0;  // image: from 1
    virtual void hensel2_failure_limit(int failures) = 0;
};

// Reports the failure of a bivariate lifting to `events`: the sum above deg(A, x) first when
// there was one, then the line of its end (nothing for kLifted).
void report_lift1(const Lift1Result& r, LiftEvents& events);

}  // namespace LIFT_BUILD
}  // namespace lift
