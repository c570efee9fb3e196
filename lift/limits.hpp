// The fixed capacities of the lifting, defined once.
#pragma once

#include "runtime/build.hpp"

namespace lift {
inline namespace LIFT_BUILD {

// QLIFT lifts x_j for 4 <= j <= kMaxLiftVars: its degree vector, evaluation points and power
// tables are tables of kMaxLiftVars + 1 entries.
inline constexpr int kMinLiftVars = 4;
inline constexpr int kMaxLiftVars = 31;

// NumCores, the number of pieces the parallel passes are cut into, is 1 ... kMaxCores: the
// per-chunk tables of the evaluation passes have kMaxCores entries.
inline constexpr int kMaxCores = 64;

}  // namespace LIFT_BUILD
}  // namespace lift
