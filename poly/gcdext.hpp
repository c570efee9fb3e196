// Extended Euclidean algorithm for dense polynomials over Z_p.
#pragma once

#include <cstdint>

namespace lift {

// The monic gcd G of A and B and cofactors with S * A + T * B = G.
//
// A and B (degrees dA, dB >= 0, normalised) are destroyed: the remainder sequence runs in
// place in their own dA + 1 and dB + 1 words. With m = max(dA, dB) + 1, G holds m words
// (it is also scratch during the loop), S and T m words each, and W m words, or 2m when T
// is non-null (the t half starts at W[m]). S and T may be null: a null cofactor is not
// computed and its degree is not written. *dG, and *dS and *dT for the computed
// cofactors, receive the degrees. When G = 1, deg S < dB if dB >= 1 and deg T < dA if
// dA >= 1. A zero input prints "inputs must be non-zero" and ends the process with
// status 1. Allocates nothing.
void polgcdext64s(std::uint64_t* A, std::uint64_t* B, int dA, int dB, std::uint64_t* G, std::uint64_t* S,
                  std::uint64_t* T, int* dG, int* dS, int* dT, std::uint64_t* W, std::int64_t p);

}  // namespace lift
