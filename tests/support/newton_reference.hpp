// Naive references for the images at points of z and for Newton interpolation: direct
// substitution with powers computed from scratch, one division per product, no deferred
// reduction and no in-place work.
#pragma once

#include "tests/support/dense_reference.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lift::test {

// a * b mod p and a^e mod p, by 128-bit products and the % operator.
std::uint64_t naive_mulmod(std::uint64_t a, std::uint64_t b, std::int64_t p);
std::uint64_t naive_pow(std::uint64_t a, int e, std::int64_t p);

// Packed monomials: three 21-bit fields (x, y, z) and two 31-bit fields (high, low).
constexpr std::int64_t trivar_monomial(std::int64_t x, std::int64_t y, std::int64_t z) {
    return (x << 42) | (y << 21) | z;
}
constexpr std::int64_t bivar_monomial(std::int64_t high, std::int64_t low) { return (high << 31) | low; }

struct Term {
    std::int64_t mon;
    std::uint64_t coef;
    bool operator==(const Term&) const = default;
};

// A(x, y, zeta) for A with trivariate monomials: one term per (x, y) part, in the order in
// which the parts first occur, with monomial (x << 31) | y; zero sums are left out.
std::vector<Term> naive_trivar_at(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mon,
                                  std::uint64_t zeta, std::int64_t p);

// A(x, zeta) for A with bivariate monomials (x in the high field, z in the low one), as the
// d + 1 words of a dense polynomial in x; every x-degree of A is at most d.
std::vector<std::uint64_t> naive_bivar_at(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mon,
                                          std::uint64_t zeta, int d, std::int64_t p);

// sum_m c[m] * prod_{j<m} (zeta - z[j]) for m = 0 ... c.size() - 1.
Dense naive_newton_value(std::span<const Dense> c, std::span<const std::uint64_t> z, std::uint64_t zeta,
                         std::int64_t p);

// sum_m c[m] * zeta^m.
Dense naive_power_value(std::span<const Dense> c, std::uint64_t zeta, std::int64_t p);

}  // namespace lift::test
