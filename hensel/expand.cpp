/*
 * Widens packed monomials from nv to nv + 1 fields by shifts and masks, row by row, appending each
 * row to one flat output with its index in the freed lowest field.
 */
#include "hensel/expand.hpp"

namespace lift {
inline namespace LIFT_BUILD {

int Expand(int d, int nv, const int* N, const std::uint64_t* const* Co, std::int64_t** Mo, std::uint64_t* outcoef,
           std::int64_t* outmon) {
    const int w = 63 / nv;
    const int w1 = 63 / (nv + 1);
    const std::uint64_t mask = (std::uint64_t{1} << w) - 1;  // w <= 63
    int o = 0;
    for (int k = 0; k <= d; ++k) {
        const int nk = N[k];
        const std::uint64_t* co = Co[k];
        std::int64_t* mo = Mo[k];
        for (int t = 0; t < nk; ++t) {
            const auto m = static_cast<std::uint64_t>(mo[t]);
            std::uint64_t r = 0;
            // For nv = 2, w = 31 and w1 = 21, so field 1 moves from bit 31 to bit 42.
            for (int f = 0; f < nv; ++f) r |= ((m >> (f * w)) & mask) << ((f + 1) * w1);
            mo[t] = static_cast<std::int64_t>(r);
            outcoef[o + t] = co[t];
            outmon[o + t] = static_cast<std::int64_t>(r) + k;
        }
        // A negative count writes no terms and must not move o back over earlier rows.
        if (nk > 0) o += nk;
    }
    return o;
}

}  // namespace LIFT_BUILD
}  // namespace lift
