#include "runtime/realtime.hpp"

#include "runtime/task.hpp"

#include <sys/time.h>
#include <cstdint>
#include <ctime>

namespace lift {
inline namespace LIFT_BUILD {

// Only differences of two calls are used. liftpar reads the wall clock; it counts from a fixed
// second, 1387584000 (2013-12-21 00:00 UTC), so that the seconds since then, in microseconds,
// stay exact in a double (they need about 49 bits); the + 1 keeps the origin itself from
// reading as zero. liftseq reads the processor time of the process: clock() counts
// microseconds (CLOCKS_PER_SEC is 10^6 on every POSIX system).
double realtime() {
    if constexpr (kParallel) {
        timeval tv;
        gettimeofday(&tv, nullptr);
        const std::int64_t us = (static_cast<std::int64_t>(tv.tv_sec) - 1387584000) * 1000000 + tv.tv_usec + 1;
        return static_cast<double>(us) / 1000000.0;
    } else {
        return static_cast<double>(std::clock()) / 1000000.0;
    }
}

}  // namespace LIFT_BUILD
}  // namespace lift
