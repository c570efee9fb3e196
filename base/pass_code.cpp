/*
 * Caches one environment lookup at the first call and derives the kernels' default from it.
 */
#include "base/pass_code.hpp"

#include <cstdlib>
#include <cstring>

namespace lift {

bool portable_forced() noexcept {
    static const bool forced = [] {
        const char* v = std::getenv("LIFT_EVAL_PORTABLE");
        // The whole string is compared, so "false" or "00" also forces portable.
        return v != nullptr && std::strcmp(v, "0") != 0;
    }();
    return forced;
}

PassCode default_pass_code() noexcept { return portable_forced() ? PassCode::portable : PassCode::best; }

}  // namespace lift
