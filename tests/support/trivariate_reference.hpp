// Naive trivariate polynomials over Z_p for the tests of trivariate lifting: a map from
// exponents to coefficients, schoolbook products, and the packed forms the lifting reads and
// writes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace lift::test {

// Exponents of x, y, z.
using TriExps = std::array<int, 3>;

// A polynomial in x, y, z: exponents to non-zero residues.
using Trivar = std::map<TriExps, std::uint64_t>;

// A sparse polynomial in packed form: coefficients and monomials, strictly increasing.
struct Packed {
    std::vector<std::uint64_t> c;
    std::vector<std::int64_t> m;
    int terms() const { return static_cast<int>(c.size()); }
};

// A random polynomial monic in x of degree dx >= 1 whose degrees in y and z are exactly dy
// and dz: x^dx, one term of y-degree dy, one of z-degree dz, and `terms` random terms, all
// with x-degree below dx.
Trivar random_monic_trivariate(std::mt19937_64& rng, int dx, int dy, int dz, int terms, std::int64_t p);

// f + c (c a residue).
Trivar plus_constant(const Trivar& f, std::uint64_t c, std::int64_t p);

// f minus the polynomial in z of degree below points.size() that agrees with f(0, alpha, z)
// at the given distinct points: the result, at y = alpha and z = any of the points, vanishes
// at x = 0.
Trivar with_root_at_zero(const Trivar& f, std::uint64_t alpha, const std::vector<std::uint64_t>& points,
                         std::int64_t p);

// f * g.
Trivar naive_trivariate_mul(const Trivar& f, const Trivar& g, std::int64_t p);

// The value of f at (x, y, z).
std::uint64_t naive_trivariate_eval(const Trivar& f, std::uint64_t x, std::uint64_t y, std::uint64_t z, std::int64_t p);

// The degree of f in variable v (0 = x, 1 = y, 2 = z); -1 for the zero polynomial.
int trivariate_degree(const Trivar& f, int v);

// f with monomials of three 21-bit fields: (x << 42) | (y << 21) | z.
Packed pack_trivariate(const Trivar& f);

// f(x, alpha, z) with monomials of two 31-bit fields: (x << 31) | z.
Packed image_at_y(const Trivar& f, std::uint64_t alpha, std::int64_t p);

// The polynomial sum_k y^k * (row k), k = 0 ... dy, with row k given as N[k] terms with
// coefficients C[k] and monomials (z << 31) | x in M[k].
Trivar trivariate_from_rows(int dy, const int* N, const std::uint64_t* const* C, const std::int64_t* const* M);

}  // namespace lift::test
