#include "runtime/realtime.hpp"

#include "runtime/task.hpp"

#include <sys/time.h>
#include <cstdint>
#include <ctime>

namespace lift::inline LIFT_BUILD {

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

}  // namespace lift::inline LIFT_BUILD
