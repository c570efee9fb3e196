/*
 * Replays the stored outcome of one bivariate lifting as calls on the caller's event sink, so
 * liftings run in child tasks can be reported later from one task.
 */
#include "hensel/lift_events.hpp"

namespace lift {
inline namespace LIFT_BUILD {

void report_lift1(const Lift1Result& r, LiftEvents& events) {
    // Tested apart from the end: a flagged result with kSolveFailed yields two calls, this one and
    // the solve's.
    if (r.sum_above_dx) events.hensel1_sum_above_dx();
    switch (r.end) {
        case Lift1End::kLifted:
            break;
        case Lift1End::kDegreesDiffer:
            events.hensel1_degrees_differ();
            break;
        case Lift1End::kLeadingCoefficientY:
            events.hensel1_leading_coefficient_y();
            break;
        case Lift1End::kCommonFactor:
            events.hensel1_common_factor();
            break;
        case Lift1End::kNotEnded:
            events.hensel1_not_ended(r.dy);
            break;
        case Lift1End::kSolveFailed:
            // The four degrees are filled in only for kDegreesWrong, so a failed division passes
            // none.
            if (r.solve.end == DiosolEnd::kDegreesWrong)
                events.diosol_degrees_wrong(r.solve.dA, r.solve.dB, r.solve.dE, r.solve.dS);
            else if (r.solve.end == DiosolEnd::kDivisionFailed)
                events.diosol_division_failed();
            break;
    }
}

}  // namespace LIFT_BUILD
}  // namespace lift
