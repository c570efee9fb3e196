// Images of the trivariate lifting problem at a point of z.
//
// Variables: x is kept dense, y is lifted, z is evaluated. Residues are words in [0, p), p a
// prime with 2 < p < 2^63.
//
// Monomial forms:
//   trivariate: x-degree in bits 42-62, y-degree in bits 21-41, z-degree in bits 0-20;
//   bivariate:  high field in bits 31-62 (read unmasked), low field in bits 0-30.
// A power table of a point zeta holds zeta^e mod p for e = 0 ... deg_z and is indexed by
// the z-degree of a term.
//
// Nothing here allocates, spawns or keeps state: the trivariate lifting evaluates its images
// at several points at once, one task per point.
#pragma once

#include "arith/modulus.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// B, Y := A(x, y, zeta) for A of trivariate monomials and n = A.size() terms, with Z the power table of zeta (at least
// deg_z(A) + 1 words). The terms sharing an (x, y) part must be adjacent (any order sorted by the packed monomial is);
// each such run is summed, zero sums are dropped, and the surviving terms go out in input order with the bivariate
// monomial (x-degree << 31) | y-degree. B and Y need n words; only the returned number of entries is written (none when
// n = 0). B may be A.coef and Y may be A.mons. Returns the number of terms written.
int poltrivar3eval64s(SparseView A, const std::uint64_t* Z, std::uint64_t* B, std::int64_t* Y, const Modulus& mod);

// out := A(x, zeta) as a dense polynomial in x, for A of bivariate monomials (x-degree in the
// high field, z-degree in the low field), with Z the power table of zeta. The terms need not be sorted; d must be at
// least every x-degree present, and out needs d + 1 words, all of which are written (none when d < 0). Each run of
// terms with one x-degree is accumulated in 128 bits and reduced by a single division.
// Returns the degree of the output, -1 when it is zero.
int polbivareval64s(SparseView A, const std::uint64_t* Z, std::uint64_t* out, int d, const Modulus& mod);

}  // namespace LIFT_BUILD
}  // namespace lift
