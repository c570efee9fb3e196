// Dense univariate polynomials over Z_p.
//
// A polynomial is a word array c[0 ... d] (c[i] the coefficient of x^i, every word in
// [0, p)) and a separate int degree d, -1 for the zero polynomial (its array is not read).
// Operands are normalised (d = -1 or c[d] != 0). The caller sizes every output: it must hold
// the result degree stated below plus one words. Words above the result degree are left as
// they were unless stated. No routine allocates, locks or keeps state.
//
// mod is the context of a prime p with 2 < p < 2^63 (arith/modulus.hpp).
#pragma once

#include "arith/modulus.hpp"
#include "dense/dense_rows.hpp"

#include <cstdint>

namespace lift {

// R = A + B; R may be A or B. Returns dA when dA > dB, dB when dB > dA, and for dA = dB the
// index of the highest non-zero word of R (-1 when there is none).
int poladd64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod);

// R = A - B; R may be A or B. Degrees as poladd64s.
int polsub64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod);

// R = A - s * B; R may be A or B. Returns dA when dA > dB, dB (not lowered) when dA < dB,
// and for dA = dB the index of the highest non-zero word of R, or -1.
int polsubsca64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, std::uint64_t s,
                 const Modulus& mod);

// A := s * A in place over degree dA (the degree is not lowered); nothing for s = 1 or dA < 0.
void polscamul64s(std::uint64_t s, std::uint64_t* A, int dA, const Modulus& mod);

// R[0 ... dA] := A[0 ... dA]; A and R disjoint; nothing for dA < 0.
void polcopy64s(const std::uint64_t* A, int dA, std::uint64_t* R);

// R = A * B, classical, computed from the top word down so that R may be A or B.
// Returns dA + dB, or -1 without writing R when either operand is zero.
int polmul64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod);

// Division with remainder in place: A[0 ... dB-1] := remainder, A[dB ... dA] := quotient
// (q_k at A[dB + k]). Returns the remainder's degree (-1 when zero); dA < dB returns dA and
// changes nothing. A zero divisor (dB < 0) prints "division by zero" and ends the process
// with status 1.
int poldiv64s(std::uint64_t* A, const std::uint64_t* B, int dA, int dB, const Modulus& mod);

// A := A - (s1 * x + s0) * B in place. A must hold max(dA, dB + 1) + 1 words. Returns the
// degree of the result; dB = -1 returns dA and writes nothing.
int polsubmul(std::uint64_t* A, const std::uint64_t* B, std::uint64_t s1, std::uint64_t s0, int dA, int dB,
              const Modulus& mod);

// R[e] := sum_{j<n} s[j] * a.rows[j][e] for e = 0 ... max_j a.degs[j], where row j contributes
// only up to its degree (-1: nothing) and is not read above it; one 128-bit sum and one
// reduction per word (for p < 2^31 in vector lanes: narrow_combine). R needs
// max_j a.degs[j] + 1 words and may be a.rows[0] (each word of every row is read before R's word of
// the same index is written). Returns the degree of R, -1 when it is zero (or n = 0).
int polcombine64s(const std::uint64_t* s, DenseRows a, std::uint64_t* R, const Modulus& mod);

// out[i] := sum_{j<n} M[i * ld + j] * v[j] mod p for i = 0 ... rows - 1 (a matrix of rows
// rows with leading dimension ld times a vector of n words), one 128-bit sum and one
// reduction per word; nothing is read for n <= 0 (out is then zero). out must not overlap
// M or v.
void polmatvec64s(const std::uint64_t* M, int ld, int rows, const std::uint64_t* v, int n, std::uint64_t* out,
                  const Modulus& mod);

// The index of the highest non-zero word of R[0 ... d], or -1: the degree of R normalised.
[[nodiscard]] inline int top_degree(const std::uint64_t* R, int d) noexcept {
    while (d >= 0 && R[d] == 0) --d;
    return d;
}

// V[i] = a^i mod p for i = 0 ... n-1 (a in [0, p)); nothing for n <= 0.
void vecpow64s(int n, std::uint64_t* V, std::uint64_t a, const Modulus& mod);

}  // namespace lift
