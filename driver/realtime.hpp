// The clock of the timings: seconds as a double; only differences are used.
// liftpar: wall-clock time; liftseq: processor time.
#pragma once

namespace lift {

[[nodiscard]] double realtime();

}  // namespace lift
