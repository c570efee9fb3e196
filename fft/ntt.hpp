// Number-theoretic transforms of power-of-two length over Z_p, their twiddle tables and a
// vector scaling.
//
// Twiddle table of length n and root omega (order n): max(1, n - 1) words in levels. Level 0
// holds omega^0 ... omega^(n/2 - 1); each following level holds the even entries of the one
// before (n/4, n/8, ... entries) and starts right after it; for n <= 2 the table is the
// single word 1. A transform of length h >= 4 reads entries 0 ... h/2 - 1 of its level and
// hands T + h/2 (the next level) to its two half-length transforms.
//
// Transform order: for n = 2^m, FFT64s1 leaves at position r the value of the input
// polynomial V[0] + V[1] x + ... at omega^sigma(r), with sigma(r) = r for n <= 4 and
// sigma(r) = (r mod 4) * (n/4) + rev(floor(r/4)) for n >= 8, rev reversing the low m - 2 bits
// (n = 8: exponents 0, 2, 4, 6, 1, 3, 5, 7). FFT64s2 takes this order and the table of
// omega^-1 and returns n times the coefficients in natural order, so
// FFT64s2(FFT64s1(V)) = n * V. Pointwise products in between give cyclic products.
//
// Vectors hold residues in [0, p), p the prime (2 < p < 2^63) of the context mod. Everything is
// in place, allocates nothing and writes only the vector it is given; one pair of tables
// serves any number of concurrent transforms. Nothing checks that n is a power of two or that
// the table matches n and p.
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>

namespace lift {

// Fills the twiddle table T (max(1, n - 1) words) of length n, a power of two, for the root
// omega of order n.
void MakeW64(int n, std::uint64_t omega, std::uint64_t* T, const Modulus& mod);

// Forward transform of V[0 ... n-1] in place (radix 2, decimation in frequency), result in
// transform order; T is the table of omega.
void FFT64s1(int n, std::uint64_t* V, const std::uint64_t* T, const Modulus& mod);

// Inverse transform of V[0 ... n-1] in transform order, in place (radix 2, decimation in
// time), without the division by n; Tinv is the table of omega^-1.
void FFT64s2(int n, std::uint64_t* V, const std::uint64_t* Tinv, const Modulus& mod);

// V[i] := s * V[i] mod p for i = 0 ... n-1 (s a residue); nothing for n <= 0.
void VECSMULREC64s(std::uint64_t* V, int n, std::uint64_t s, const Modulus& mod);

}  // namespace lift
