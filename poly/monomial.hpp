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

// The largest exponent of x_k (k = 1 ... m) over t monomials; -1 when t <= 0, k <= 0 or k > m.
[[nodiscard]] int polnsparsedeg64s(const std::int64_t* mons, int t, int m, int k) noexcept;

// D[j] = the largest exponent in field j counted from the least significant end, for
// j = 0 ... m-1 (D[0] is the degree in x_m, D[m-1] the degree in x1); all 0 when t <= 0.
void polnsparsevecdeg64s(const std::int64_t* mons, int t, int m, int* D) noexcept;

// V at the position where the ascending keys K[0 ... t-1] hold key; 0 when key is absent.
[[nodiscard]] std::uint64_t polbinsearch64s(const std::uint64_t* V, const std::int64_t* K, int t,
                                            std::int64_t key) noexcept;

// Prints "[v0, v1, ...]" on standard output, no newline.
void vecprint32s(const int* v, int n);

}  // namespace lift
