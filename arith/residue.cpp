/*
 * Computes modular inverses by extended Euclid and powers by repeated squaring, and decides
 * primality by Miller-Rabin. The primality test has an unsigned power helper of its own, because
 * its n may exceed the signed words of the public power function. No state is kept between calls.
 */
#include "arith/residue.hpp"

namespace lift {

std::int64_t modinv64s(std::int64_t a, std::int64_t p) noexcept {
    if (p == 0) return a == 1 ? 1 : 0;
    std::int64_t r0 = a, r1 = p, s0 = 1, s1 = 0;
    // Each round keeps r0 = s0 * a and r1 = s1 * a modulo p, so a final r1 of 1 makes s1 the
    // inverse. For a = 3, p = 7, s1 runs 0, 1, -2, and -2 + 7 = 5.
    for (;;) {
        const std::int64_t q = r0 / r1;
        const std::int64_t t = r0 - q * r1;
        if (t == 0) break;
        r0 = r1;
        r1 = t;
        const std::int64_t s = s0 - q * s1;
        s0 = s1;
        s1 = s;
    }
    if (r1 != 1) return 0;
    return s1 < 0 ? s1 + p : s1;
}

std::int64_t powmod64s(std::int64_t a, std::int64_t n, std::int64_t p) noexcept {
    if (n == 0) return 1;
    if (a < 0) a += p;
    if (n == 1) return a;
    if (n < 0) return 1;
    auto x = static_cast<std::uint64_t>(a);
    const auto P = static_cast<std::uint64_t>(p);
    std::uint64_t r = 1;
    do {
        if (n & 1) r = mul64s(r, x, P);
        x = mul64s(x, x, P);
        n >>= 1;
    } while (n > 0);
    return static_cast<std::int64_t>(r);
}

namespace {

// x^e mod n for any odd n < 2^64 (x < n).
std::uint64_t powmod_u64(std::uint64_t x, std::uint64_t e, std::uint64_t n) noexcept {
    std::uint64_t r = 1;
    while (e) {
        if (e & 1) r = mul64s(r, x, n);
        x = mul64s(x, x, n);
        e >>= 1;
    }
    return r;
}

}  // namespace

bool is_prime64(std::uint64_t n) noexcept {
    if (n < 2) return false;
    // The first twelve primes as Miller-Rabin bases decide every n < 3.3 * 10^24.
    constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (std::uint64_t b : bases) {
        if (n == b) return true;
        if (n % b == 0) return false;
    }
    // n is now odd and above 37, so each base is below n as powmod_u64 needs. Write n - 1 = d *
    // 2^r: 40 = 5 * 2^3.
    std::uint64_t d = n - 1;
    int r = 0;
    while (!(d & 1)) {
        d >>= 1;
        ++r;
    }
    for (std::uint64_t b : bases) {
        std::uint64_t x = powmod_u64(b, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < r; ++i) {
            x = mul64s(x, x, n);
            if (x == n - 1) {
                composite = false;
                break;
            }
        }
        if (composite) return false;
    }
    return true;
}

}  // namespace lift
