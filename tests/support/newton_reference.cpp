/*
 * Evaluates polynomials mod p straight from their definitions, to give values to compare against.
 * The two sparse functions unpack each monomial, fold the power of zeta into its coefficient and
 * add the result to the sum kept for the rest of the monomial. The two dense ones add up scaled
 * coefficient polynomials. No state outlives a call.
 */
#include "tests/support/newton_reference.hpp"

#include <algorithm>

namespace lift::test {

std::uint64_t naive_mulmod(std::uint64_t a, std::uint64_t b, std::int64_t p) {
    // The cast widens a before the multiplication; a 64-bit product would wrap before the
    // remainder is taken.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % static_cast<std::uint64_t>(p));
}

std::uint64_t naive_pow(std::uint64_t a, int e, std::int64_t p) {
    std::uint64_t r = 1 % static_cast<std::uint64_t>(p);
    for (int i = 0; i < e; ++i) r = naive_mulmod(r, a, p);
    return r;
}

std::vector<Term> naive_trivar_at(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mon,
                                  std::uint64_t zeta, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    constexpr std::int64_t mask = (std::int64_t{1} << 21) - 1;
    std::vector<Term> sums;
    for (std::size_t i = 0; i < coef.size(); ++i) {
        // With p = 101 and zeta = 2, the term 4 at (2, 3, 5) adds 4 * 32 % 101 = 27 to the key (2,
        // 3).
        const std::int64_t x = mon[i] >> 42, y = (mon[i] >> 21) & mask;
        const auto z = static_cast<int>(mon[i] & mask);
        const std::int64_t key = bivar_monomial(x, y);
        const std::uint64_t v = naive_mulmod(coef[i], naive_pow(zeta, z, p), p);
        auto it = std::find_if(sums.begin(), sums.end(), [&](const Term& t) { return t.mon == key; });
        if (it == sums.end())
            sums.push_back({key, v});
        else
            it->coef = (it->coef + v) % P;
    }
    // Dropped only after the loop, so a sum that passes through zero on the way keeps its place.
    std::erase_if(sums, [](const Term& t) { return t.coef == 0; });
    return sums;
}

std::vector<std::uint64_t> naive_bivar_at(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mon,
                                          std::uint64_t zeta, int d, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    constexpr std::int64_t mask = (std::int64_t{1} << 31) - 1;
    std::vector<std::uint64_t> out(static_cast<std::size_t>(d + 1), 0);
    for (std::size_t i = 0; i < coef.size(); ++i) {
        // at() throws when an x-degree exceeds d.
        auto& w = out.at(static_cast<std::size_t>(mon[i] >> 31));
        w = (w + naive_mulmod(coef[i], naive_pow(zeta, static_cast<int>(mon[i] & mask), p), p)) % P;
    }
    return out;
}

Dense naive_newton_value(std::span<const Dense> c, std::span<const std::uint64_t> z, std::uint64_t zeta,
                         std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    Dense sum;
    for (std::size_t m = 0; m < c.size(); ++m) {
        std::uint64_t q = 1;
        // P is added first so that the unsigned difference cannot go below zero; z[j] must be
        // reduced.
        for (std::size_t j = 0; j < m; ++j) q = naive_mulmod(q, (zeta + P - z[j]) % P, p);
        sum = naive_add(sum, naive_scale(q, c[m], p), p);
    }
    return sum;
}

Dense naive_power_value(std::span<const Dense> c, std::uint64_t zeta, std::int64_t p) {
    Dense sum;
    for (std::size_t m = 0; m < c.size(); ++m)
        sum = naive_add(sum, naive_scale(naive_pow(zeta, static_cast<int>(m), p), c[m], p), p);
    return sum;
}

}  // namespace lift::test
