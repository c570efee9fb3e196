/*
 * Draws nodes and coefficients, forms their power sums by repeated multiplication, and passes
 * nodes and values to the solver, so the solution can be compared with the coefficients behind the
 * sums.
 */
#include "tests/support/vandermonde_reference.hpp"

#include "arith/residue.hpp"
#include "dense/vandermonde.hpp"
#include "tests/support/sentinel.hpp"

#include <set>

namespace lift::test {

using Vec = std::vector<std::uint64_t>;

Vec power_sums(const Vec& m, const Vec& c, int shift, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    Vec v(m.size(), 0);
    for (std::size_t i = 0; i < m.size(); ++i) {
        std::uint64_t t = c[i];
        for (int s = 0; s < shift; ++s) t = mul64s(t, m[i], P);
        // On reaching v[k], t is c[i] * m[i]^(k + shift): with p = 7, m[i] = 3, c[i] = 2 and shift
        // = 1 it runs 6, 4, 5.
        for (auto& vk : v) {
            vk = add64s(vk, t, P);
            t = mul64s(t, m[i], P);
        }
    }
    return v;
}

Vec distinct_nodes(std::mt19937_64& rng, int n, std::int64_t p) {
    std::uniform_int_distribution<std::uint64_t> draw(1, static_cast<std::uint64_t>(p) - 1);
    std::set<std::uint64_t> seen;
    Vec m;
    // Repeats are redrawn, so n must be at most p - 1, the number of non-zero residues, or the
    // loop never ends.
    while (static_cast<int>(m.size()) < n) {
        const std::uint64_t r = draw(rng);
        if (seen.insert(r).second) m.push_back(r);
    }
    return m;
}

Vec random_coefficients(std::mt19937_64& rng, int n, std::int64_t p) {
    std::uniform_int_distribution<std::uint64_t> draw(0, static_cast<std::uint64_t>(p) - 1);
    Vec c(static_cast<std::size_t>(n));
    for (auto& e : c) e = rng() % 5 == 0 ? 0 : draw(rng);
    return c;
}

Vec solve_group(const Vec& m, const Vec& v, std::int64_t p) {
    const int n = static_cast<int>(m.size());
    Vec M(static_cast<std::size_t>(n) + 1, kSentinel), x(static_cast<std::size_t>(n), kSentinel);
    VandermondeSolver(m.data(), n, M.data(), x.data(), v.data(), Modulus(p));
    return x;
}

}  // namespace lift::test
