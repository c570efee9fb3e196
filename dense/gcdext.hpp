// The extended Euclidean algorithm for dense polynomials over Z_p (dense/dense.hpp layout).
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>

namespace lift {

// Where polgcdext64s leaves the gcd and its cofactors (a null S or T: not wanted).
struct GcdextOut {
    std::uint64_t* G;
    std::uint64_t* S;
    std::uint64_t* T;
};

// The degrees of the gcd and of its cofactors (-1 for a cofactor not wanted, as for zero).
struct GcdextDegrees {
    int g = -1;
    int s = -1;
    int t = -1;
};

// out.G := the monic gcd of A and B, with cofactors out.S and out.T such that S * A + T * B = G
// for A and B as they were on entry; returns their degrees. The bivariate lifting calls it to check that its two images
// are coprime and to get S, the inverse of A modulo B, for the diophantine steps.
//
// A and B (degrees dA, dB >= 0, normalised) are overwritten: the remainders are formed in
// their own words. Room, with m = max(dA, dB) + 1: m words for each of G, S and T, and for W
// m words, or 2m when T is wanted. Each cofactor is built in two arrays that take turns, S
// with W[0 ...] and T with W[m ...]; G serves as scratch for the quotient products until the
// gcd is copied into it. A null S or T skips that cofactor.
// The cofactors are the reduced ones: when G = 1, S has degree below dB and T below dA (when
// those are at least 1), as the diophantine solver needs.
// A zero input cannot come from a lifting that is still sound: the routine prints "inputs
// must be non-zero" and ends the process with status 1. Nothing is allocated; calls on
// disjoint arrays may run at the same time.
GcdextDegrees polgcdext64s(std::uint64_t* A, std::uint64_t* B, int dA, int dB, GcdextOut out, std::uint64_t* W,
                           const Modulus& mod);

}  // namespace lift
