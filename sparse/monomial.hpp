// Packed monomials and the sparse polynomial layout.
//
// The exponent vector of m variables x1 ... xm is one non-negative 64-bit word with
// e = 63 / m bits per variable, x1 in the most significant field and xm in bits 0 ... e-1.
// The product of two monomials is the sum of their words and their lexicographic order
// (x1 most significant) is the signed order of the words. The x1 exponent may grow into the
// spare bits above the fields; the degree routines read the top field unmasked.
//
// A sparse polynomial travels as three arguments: coefficients (residues), packed
// monomials (std::int64_t, compared signed) and a term count. Canonical form: strictly
// increasing monomials, no zero coefficient.
#pragma once

#include <cstdint>

namespace lift {

// Field width of a packed monomial in m variables.
[[nodiscard]] constexpr int field_width(int m) noexcept { return 63 / m; }

// The two fixed forms of the lifting's images.
//
// Three variables, 21 bits each: (x << 42) | (y << 21) | z, the images of A in the trivariate
// lifting (x = x1, y = the lifted variable, z = x2).
inline constexpr int kTriWidth = field_width(3);
inline constexpr std::int64_t kTriMask = (std::int64_t{1} << kTriWidth) - 1;
[[nodiscard]] constexpr std::int64_t pack3(std::int64_t x, std::int64_t y, std::int64_t z) noexcept {
    return (x << (2 * kTriWidth)) | (y << kTriWidth) | z;
}
// The x exponent of a trivariate monomial.
[[nodiscard]] constexpr std::int64_t tri_x(std::int64_t m) noexcept { return m >> (2 * kTriWidth); }
// The (x, y) part of a trivariate monomial, (x << 21) | y, and its z exponent.
[[nodiscard]] constexpr std::int64_t tri_xy(std::int64_t m) noexcept { return m >> kTriWidth; }
[[nodiscard]] constexpr std::int64_t tri_z(std::int64_t m) noexcept { return m & kTriMask; }

// Two variables, 31 bits each: (high << 31) | low, high read unmasked. The images of f and g
// (x1 high, x2 low), the bivariate images of A (x high, y low) and the keys of the lifted
// images (x2 high, x1 low).
inline constexpr int kBiWidth = field_width(2);
inline constexpr std::int64_t kBiMask = (std::int64_t{1} << kBiWidth) - 1;
[[nodiscard]] constexpr std::int64_t pack2(std::int64_t high, std::int64_t low) noexcept {
    return (high << kBiWidth) | low;
}
[[nodiscard]] constexpr std::int64_t bi_high(std::int64_t m) noexcept { return m >> kBiWidth; }
[[nodiscard]] constexpr std::int64_t bi_low(std::int64_t m) noexcept { return m & kBiMask; }
// A trivariate (x, y, z) monomial without its z, as the bivariate (x, y) monomial.
[[nodiscard]] constexpr std::int64_t tri_xy_as_bi(std::int64_t m) noexcept {
    return pack2(tri_xy(m) >> kTriWidth, tri_xy(m) & kTriMask);
}

static_assert(pack3(1, 2, 3) == (std::int64_t{1} << 42) + (std::int64_t{2} << 21) + 3);
static_assert(tri_xy_as_bi(pack3(5, 7, 9)) == pack2(5, 7) && tri_z(pack3(5, 7, 9)) == 9);
static_assert(tri_x(pack3(5, 7, 9)) == 5);
static_assert(bi_high(pack2(40, 3)) == 40 && bi_low(pack2(40, 3)) == 3);

// The largest exponent of x_k (k = 1 ... m) over t monomials; -1 when t <= 0, k <= 0 or k > m.
[[nodiscard]] int polnsparsedeg64s(const std::int64_t* mons, int t, int m, int k) noexcept;

// D[j] = the largest exponent in field j counted from the least significant end, for
// j = 0 ... m-1 (D[0] is the degree in x_m, D[m-1] the degree in x1); all 0 when t <= 0.
void polnsparsevecdeg64s(const std::int64_t* mons, int t, int m, int* D) noexcept;

// V at the position where the ascending keys K[0 ... t-1] hold key; 0 when key is absent.
[[nodiscard]] std::uint64_t polbinsearch64s(const std::uint64_t* V, const std::int64_t* K, int t,
                                            std::int64_t key) noexcept;

}  // namespace lift
