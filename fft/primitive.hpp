// Primitive elements and roots of unity of Z_p.
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>

namespace lift {

// A primitive element of Z_p, and whether it had to be searched for.
struct PrimitiveElement {
    std::int64_t g;
    bool searched;  // false: one of the built-in answers
};

// The smallest primitive element g >= 2 of Z_p for the prime p (2 < p < 2^63) of mod.
// Four Fourier primes (0x280000000000001, 0x5700000000000001, 0x1c000001, 0xc0000001) have the
// answer built in (searched = false). Any other p is handled by factoring p - 1 by trial
// division and trying g = 2, 3, 4, ... in turn; the benchmark prints the element so found as
// "First primitive element for p=P is G" (its callers report it). Reentrant; the search is
// slow only when p - 1 has a large prime factor near its square root.
[[nodiscard]] PrimitiveElement getprimelem64s(const Modulus& mod);

// getprimelem64s(mod).g.
[[nodiscard]] std::int64_t smallest_primitive_element(const Modulus& mod);

// A primitive n-th root of unity mod p: g^((p-1)/n) with g the smallest primitive element.
// Returns 0, without searching for g, when n does not divide p - 1 (or n <= 0).
[[nodiscard]] std::uint64_t getomega64s(const Modulus& mod, int n);

}  // namespace lift
