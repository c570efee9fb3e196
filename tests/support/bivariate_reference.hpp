// Naive bivariate polynomials over Z_p, the reference for the lifting tests: a polynomial in x
// and y is a list of rows by powers of y, each row a dense polynomial in x.
#pragma once

#include "tests/support/dense_reference.hpp"

#include <cstdint>
#include <random>
#include <vector>

namespace lift::test {

// rows[j] is the coefficient of y^j; no zero row at the top (the zero polynomial has no rows).
struct Bivar {
    std::vector<Dense> rows;
    bool operator==(const Bivar&) const = default;
};

// The polynomial of the rows, zero top rows dropped.
Bivar bivar_of(std::vector<Dense> rows);

// The polynomial held by a row table and its degree array (D[0] the highest row, D[i + 1] the
// x-degree of row i).
Bivar bivar_of(const std::uint64_t* const* rows, const int* D);

int degree_x(const Bivar& f);  // -1 for zero
int degree_y(const Bivar& f);  // -1 for zero

// x^dx + sum_{i < dx} c_i(y) x^i with every c_i of y-degree at most dy, and the y-degree of
// the whole exactly dy (dx >= 1 when dy > 0). Each coefficient of c_i is nonzero with
// probability density.
Bivar random_monic_bivar(std::mt19937_64& rng, int dx, int dy, double density, std::int64_t p);

Bivar naive_mul(const Bivar& f, const Bivar& g, std::int64_t p);

// f(x, a).
Dense eval_y(const Bivar& f, std::uint64_t a, std::int64_t p);

// The value of a at x.
std::uint64_t eval_dense(const Dense& a, std::uint64_t x, std::int64_t p);

// The Taylor coefficients of f at y = a: f = sum_k result[k] (y - a)^k, result[k] =
// sum_j binom(j, k) a^(j - k) f_j. One entry per row of f (zero ones included).
std::vector<Dense> taylor_coefficients(const Bivar& f, std::uint64_t a, std::int64_t p);

// A in sparse form with two 31-bit fields: monomials (x-exponent << 31) | y-exponent,
// strictly increasing, no zero coefficient.
struct SparseBivar {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    int terms() const { return static_cast<int>(coef.size()); }
};
SparseBivar sparse_of(const Bivar& f);

// The exponent of the root of unity whose value sits at position r of the transform order
// of length n (a power of two).
int transform_exponent(int r, int n);

}  // namespace lift::test
