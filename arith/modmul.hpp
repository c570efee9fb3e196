// Multiplication by operands prepared once, for the loops that multiply by the same numbers
// again and again: Montgomery's form in 32-bit words (p < 2^32) and in 64-bit words (p < 2^63),
// Shoup's form in 32-bit words (p < 2^31) and in 64-bit words, and Barrett's reduction of a 64-bit word.
//
// With W = 2^32 (or 2^64), the Montgomery form of a residue a is a * W mod p, and
// mul(a, b) = a * b / W mod p. Multiplying a residue in ordinary form by one in Montgomery form
// therefore gives the ordinary product: the evaluation passes keep coefficients ordinary and
// ratios in Montgomery form, one product per term and image, no conversion on the way out.
//
// The product is the "subtractive" reduction: m = (a * b mod W) * p^-1 mod W makes m * p agree
// with a * b in the low word, so (a * b - m * p) / W = hi(a * b) - hi(m * p) lies in (-p, p) and
// one conditional addition of p ends it. Three multiplications, no division; the result is
// reduced for every odd p below W (a, b < p).
#pragma once

#include <cstdint>
#include <type_traits>

namespace lift {

namespace detail {

// The inverse of an odd x modulo 2^bits of U, by Newton's iteration (each step doubles the
// number of correct low bits; x * x == 1 mod 8 starts with three).
template <class U>
[[nodiscard]] constexpr U inverse_mod_word(U x) noexcept {
    U y = x;
    for (int i = 0; i < 5; ++i) y *= static_cast<U>(2 - x * y);
    return y;
}

}  // namespace detail

// Montgomery arithmetic modulo an odd p < 2^32.
struct Mont32 {
    std::uint32_t p = 0;
    std::uint32_t pinv = 0;  // p^-1 mod 2^32
    std::uint32_t r2 = 0;    // 2^64 mod p: mul(a, r2) is the Montgomery form of a

    constexpr Mont32() = default;
    explicit constexpr Mont32(std::uint32_t prime) noexcept
        : p(prime),
          pinv(detail::inverse_mod_word(prime)),
          r2(static_cast<std::uint32_t>((static_cast<unsigned __int128>(1) << 64) % prime)) {}

    // a * b / 2^32 mod p for a, b < p.
    [[nodiscard]] constexpr std::uint32_t mul(std::uint32_t a, std::uint32_t b) const noexcept {
        const std::uint64_t ab = static_cast<std::uint64_t>(a) * b;
        const std::uint32_t m = static_cast<std::uint32_t>(ab) * pinv;
        const std::uint64_t mp = static_cast<std::uint64_t>(m) * p;
        const auto hab = static_cast<std::uint32_t>(ab >> 32), hmp = static_cast<std::uint32_t>(mp >> 32);
        return hab - hmp + (p & (0u - (hab < hmp)));
    }
    [[nodiscard]] constexpr std::uint32_t to_mont(std::uint32_t a) const noexcept { return mul(a, r2); }
    [[nodiscard]] constexpr std::uint32_t from_mont(std::uint32_t a) const noexcept { return mul(a, 1); }
};

// Montgomery arithmetic modulo an odd p < 2^63.
struct Mont64 {
    std::uint64_t p = 0;
    std::uint64_t pinv = 0;  // p^-1 mod 2^64
    std::uint64_t r2 = 0;    // 2^128 mod p

    constexpr Mont64() = default;
    explicit constexpr Mont64(std::uint64_t prime) noexcept
        : p(prime), pinv(detail::inverse_mod_word(prime)), r2(two_128_mod(prime)) {}

    // a * b / 2^64 mod p for a, b < p.
    [[nodiscard]] constexpr std::uint64_t mul(std::uint64_t a, std::uint64_t b) const noexcept {
        const unsigned __int128 ab = static_cast<unsigned __int128>(a) * b;
        const std::uint64_t m = static_cast<std::uint64_t>(ab) * pinv;
        const unsigned __int128 mp = static_cast<unsigned __int128>(m) * p;
        const auto hab = static_cast<std::uint64_t>(ab >> 64), hmp = static_cast<std::uint64_t>(mp >> 64);
        const std::uint64_t d = hab - hmp;
        return hab < hmp ? d + p : d;
    }
    [[nodiscard]] constexpr std::uint64_t to_mont(std::uint64_t a) const noexcept { return mul(a, r2); }
    [[nodiscard]] constexpr std::uint64_t from_mont(std::uint64_t a) const noexcept { return mul(a, 1); }

private:
    // 2^128 mod p: (2^64 mod p)^2 mod p.
    static constexpr std::uint64_t two_128_mod(std::uint64_t prime) noexcept {
        const auto w = static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) % prime);
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(w) * w % prime);
    }
};

// Shoup's multiplication by a fixed r modulo p < 2^31: with rq = floor(r * 2^32 / p),
// q = floor(a * rq / 2^32) is floor(a * r / p) or one less, so a * r - q * p, computed in 32-bit
// words, lies in [0, 2p) and one conditional subtraction ends it. Two multiplications, the
// quotient rq stored beside r.
struct Shoup32 {
    std::uint32_t p = 0;

    constexpr Shoup32() = default;
    explicit constexpr Shoup32(std::uint32_t prime) noexcept : p(prime) {}

    [[nodiscard]] constexpr std::uint32_t quotient(std::uint32_t r) const noexcept {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) << 32) / p);
    }
    // a * r mod p for a, r < p, rq = quotient(r).
    [[nodiscard]] constexpr std::uint32_t mul(std::uint32_t a, std::uint32_t r, std::uint32_t rq) const noexcept {
        const auto q = static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * rq) >> 32);
        const std::uint32_t x = a * r - q * p;
        return x >= p ? x - p : x;
    }
};

// Shoup's multiplication in 64-bit words, for p < 2^63: rq = floor(r * 2^64 / p).
struct Shoup64 {
    std::uint64_t p = 0;

    constexpr Shoup64() = default;
    explicit constexpr Shoup64(std::uint64_t prime) noexcept : p(prime) {}

    // floor(r * 2^64 / p) for r < p: one hardware 128-by-64 division (a library call for the
    // 128-bit quotient would cost several times more). Volatile: a division that traps (p = 0,
    // r >= p) must not be moved ahead of the test that rules it out, as GCC did where one branch
    // of a test of the word width called it (RunTerms::Filler, under the tsan preset).
    [[nodiscard]] constexpr std::uint64_t quotient(std::uint64_t r) const noexcept {
        if (std::is_constant_evaluated())
            return static_cast<std::uint64_t>((static_cast<unsigned __int128>(r) << 64) / p);
        std::uint64_t q, rem;
        asm volatile("divq %4" : "=a"(q), "=d"(rem) : "a"(std::uint64_t{0}), "d"(r), "rm"(p));
        return q;
    }
    [[nodiscard]] constexpr std::uint64_t mul(std::uint64_t a, std::uint64_t r, std::uint64_t rq) const noexcept {
        const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * rq) >> 64);
        const std::uint64_t x = a * r - q * p;  // in [0, 2p)
        return x >= p ? x - p : x;
    }
};

// Barrett reduction of any 64-bit x modulo p (2 < p < 2^63, or p < 2^32): mu = floor(2^64 / p)
// gives a quotient at most one short.
struct Barrett64 {
    std::uint64_t p = 0;
    std::uint64_t mu = 0;

    constexpr Barrett64() = default;
    explicit constexpr Barrett64(std::uint64_t prime) noexcept
        : p(prime), mu(static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) / prime)) {}

    [[nodiscard]] constexpr std::uint64_t reduce(std::uint64_t x) const noexcept {
        const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * mu) >> 64);
        const std::uint64_t r = x - q * p;
        return r >= p ? r - p : r;
    }
    // floor(x / p).
    [[nodiscard]] constexpr std::uint64_t divide(std::uint64_t x) const noexcept {
        const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * mu) >> 64);
        return x - q * p >= p ? q + 1 : q;
    }
};

static_assert(Mont32(7).mul(Mont32(7).to_mont(3), 5) == 1 && Mont32(7).from_mont(Mont32(7).to_mont(6)) == 6);
static_assert(Mont32(4294967291u).mul(Mont32(4294967291u).to_mont(4294967290u), 4294967290u) == 1);
static_assert(Mont64(9223372036854775783ULL).mul(Mont64(9223372036854775783ULL).to_mont(2), 3) == 6);
static_assert(Shoup32(2147483647).mul(2147483646, 2147483646, Shoup32(2147483647).quotient(2147483646)) == 1);
static_assert(Shoup64(9223372036854775783ULL).mul(2, 3, Shoup64(9223372036854775783ULL).quotient(3)) == 6);
static_assert(Barrett64(7).reduce(~std::uint64_t{0}) == ~std::uint64_t{0} % 7);
static_assert(Barrett64(2147483647).divide(std::uint64_t{2147483646} << 32) ==
              Shoup32(2147483647).quotient(2147483646));

}  // namespace lift
