/*
 * Packs random exponents into words, x1 in the highest field, then overwrites two entries.
 */
#include "sparse/randpoly.hpp"

#include "base/random.hpp"
#include "sparse/monomial.hpp"

namespace lift {

void randpoly64s(int n, const int* D, int t, std::uint64_t* coef, std::int64_t* mons, const Modulus& mod) {
    const std::int64_t p = mod.sp();
    const int e = field_width(n);
    for (int i = 0; i < t; ++i) {
        std::int64_t c;
        do c = rand64s(p);
        while (c == 0);
        coef[i] = static_cast<std::uint64_t>(c);
        // Stays below D[0], so no drawn term can merge with the final x1^D[0] and change its
        // coefficient 1.
        std::int64_t m = rand64s(D[0]);
        for (int k = 1; k < n; ++k) m = (m << e) | rand64s(D[k] + 1);
        mons[i] = m;
    }
    // The n - 1 other fields lie below x1's.
    const int low = e * (n - 1);
    coef[t - 1] = 1;
    mons[t - 1] = static_cast<std::int64_t>(D[0]) << low;
    mons[0] &= (std::int64_t{1} << low) - 1;
}

}  // namespace lift
