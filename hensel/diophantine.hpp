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

}  // namespace lift::inline LIFT_BUILD
