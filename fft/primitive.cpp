#include "fft/primitive.hpp"

#include "arith/residue.hpp"

namespace lift {

namespace {

struct KnownPrimitive {
    std::int64_t p;
    std::int64_t g;
};

// Fourier primes whose smallest primitive element is known; the search gives the same values.
constexpr KnownPrimitive kKnown[] = {
    {0x280000000000001LL, 6},   // 5 * 2^55 + 1
    {0x5700000000000001LL, 5},  // 87 * 2^56 + 1
    {0x1c000001LL, 3},          // 7 * 2^26 + 1
    {0xc0000001LL, 5},          // 3 * 2^30 + 1
};

// Room for the distinct prime factors of a number below 2^63 (at most 15 of them).
constexpr int kMaxFactors = 30;

// The distinct prime factors of m in increasing order into q; returns their count. Trial
// division by 2 and then by every odd number, stopping when the square of the next divisor
// exceeds the cofactor; nothing is factored for m <= 1.
int distinct_factors(std::int64_t m, std::int64_t* q) {
    int nq = 0;
    if (m <= 1) return 0;
    for (std::int64_t d = 2; m >= 2; d += (d == 2 ? 1 : 2)) {
        if (d > m / d) {  // d * d > m without overflow
            q[nq++] = m;
            break;
        }
        if (m % d == 0) {
            q[nq++] = d;
            do m /= d;
            while (m % d == 0);
        }
    }
    return nq;
}

}  // namespace

PrimitiveElement getprimelem64s(const Modulus& mod) {
    const std::int64_t p = mod.sp();
    for (const auto& k : kKnown)
        if (k.p == p) return {k.g, false};
    std::int64_t q[kMaxFactors];
    const int nq = distinct_factors(p - 1, q);
    for (std::int64_t g = 2;; ++g) {
        int i = 0;
        while (i < nq && powmod64s(g, (p - 1) / q[i], p) != 1) ++i;
        if (i == nq) return {g, true};
    }
}

std::int64_t smallest_primitive_element(const Modulus& mod) { return getprimelem64s(mod).g; }

std::uint64_t getomega64s(const Modulus& mod, int n) {
    const std::int64_t p = mod.sp();
    if (n <= 0 || (p - 1) % n != 0) return 0;
    const std::int64_t g = smallest_primitive_element(mod);
    return mod.pow(static_cast<std::uint64_t>(g), (p - 1) / n);
}

}  // namespace lift
