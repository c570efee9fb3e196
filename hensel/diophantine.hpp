// Univariate diophantine equations over Z_p.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// Solves sigma * A + tau * B = E with deg sigma < dB, given S with S * A = 1 (mod B):
// sigma = (E mod B) * S mod B and tau = (E - A * sigma) / B.
//
// A, B, E, S are read only (degrees dA, dB, dE, dS). sigma needs dB words and tau dA
// words; *dsigma and *dtau receive their degrees (-1 for zero). W needs
// max(dE + 1, 2 dB - 1, dA + dB) words (at most dA + 2 dB under the degree conditions).
//
// Returns 0 on success. Returns 1 after printing
//   "poldiosol64s: degrees wrong: ..." when dE >= dA + dB or dS >= dB (nothing written), or
//   "poldiosol64s: division failed" when E - A * sigma is not a multiple of B (a wrong S;
//   sigma and *dsigma are written, tau and *dtau are not).
// Allocates nothing.
int poldiosol64s(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* E, const std::uint64_t* S, int dA,
                 int dB, int dE, int dS, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                 std::uint64_t* W, std::int64_t p);

// The equations sigma * A + tau * B = E of one lifting share A, B and S (S * A = 1 mod B,
// dS < dB, dA >= 0, dB >= 1): both linear maps are set up once, so that a solve costs two
// matrix-vector products and one division by B instead of three divisions and two products.
//   sigma = M (E mod B), column j of M (dB x dB) the residue of x^j S mod B;
//   tau   = (E quo B) - Q sigma, column j of Q (dA x dB) the quotient of x^j A by B.
// Words of the tables for degrees dA, dB.
[[nodiscard]] constexpr long long cofactor_table_words(int dA, int dB) noexcept {
    return static_cast<long long>(dB) * (dA + dB) + dA + 2 * dB + 2;
}

// Fills T (cofactor_table_words(dA, dB) words) for A, B, S.
void cofactor_tables(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* S, int dA, int dB, int dS,
                     std::uint64_t* T, std::int64_t p);

// poldiosol64s with the tables of cofactor_tables: the same sigma, tau, degrees, result and
// "degrees wrong" line (a solve through the tables is exact, so it never fails otherwise). W
// needs dE + 1 words.
int diosol_tables(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* B,
                  const std::uint64_t* T, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                  std::uint64_t* W, std::int64_t p);

}  // namespace lift::inline LIFT_BUILD
