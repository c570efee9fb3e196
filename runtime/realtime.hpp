// The clock of the timings: seconds as a double; only differences are used.
// liftpar: wall-clock time; liftseq: processor time.
#pragma once

#include "runtime/build.hpp"

namespace lift {
inline namespace LIFT_BUILD {

[[nodiscard]] double realtime();

}  // namespace LIFT_BUILD
}  // namespace lift
