// Residues modulo a prime p with 2 < p < 2^63.
//
// A residue is a 64-bit word in [0, p). Because p < 2^63, a + b - p and a - b of two
// residues fit a signed 64-bit word, and the sign bit says whether p must be added back:
// addition, subtraction and negation are branch-free.
//
// Multiplication comes in two forms: mul64s, a 128-bit product and one hardware 128-by-64
// division, and mulrec64, division by an invariant integer (Moller and Granlund, "Improved
// division by invariant integers", 2011) with the ModRecip computed once by recip1.
// mulrec64 is the multiplication of the inner loops.
#pragma once

#include <cstdint>
#include <type_traits>

namespace lift {

// Precomputed data of a modulus d: shift s (leading zero bits of d), reciprocal
// v = floor((2^128 - 1) / dn) - 2^64 and the normalised modulus dn = d * 2^s (twice).
// A plain value: compute it at entry of a routine or receive it by value.
struct ModRecip {
    std::uint64_t shift;
    std::uint64_t v;
    std::uint64_t dn;
    std::uint64_t dn2;
};

// (a + b) mod p for residues a, b.
[[nodiscard]] constexpr std::uint64_t add64s(std::uint64_t a, std::uint64_t b, std::uint64_t p) noexcept {
    const auto x = static_cast<std::int64_t>(a - p + b);  // in (-p, p): fits, no overflow
    return static_cast<std::uint64_t>(x + ((x >> 63) & static_cast<std::int64_t>(p)));
}

// (a - b) mod p for residues a, b.
[[nodiscard]] constexpr std::uint64_t sub64s(std::uint64_t a, std::uint64_t b, std::uint64_t p) noexcept {
    const auto x = static_cast<std::int64_t>(a - b);
    return static_cast<std::uint64_t>(x + ((x >> 63) & static_cast<std::int64_t>(p)));
}

// (-a) mod p for a residue a: 0 stays 0, any other a gives p - a.
[[nodiscard]] constexpr std::uint64_t neg64s(std::uint64_t a, std::uint64_t p) noexcept {
    const auto y = -static_cast<std::int64_t>(a);
    return static_cast<std::uint64_t>(y + ((y >> 63) & static_cast<std::int64_t>(p)));
}

// a * b mod p by one 128-by-64 division. Needs a * b < p * 2^64 (true for residues).
[[nodiscard]] constexpr std::uint64_t mul64s(std::uint64_t a, std::uint64_t b, std::uint64_t p) noexcept {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    if (std::is_constant_evaluated()) return static_cast<std::uint64_t>(t % p);
    std::uint64_t q, r;
    asm("divq %4"
        : "=a"(q), "=d"(r)
        : "a"(static_cast<std::uint64_t>(t)), "d"(static_cast<std::uint64_t>(t >> 64)), "rm"(p));
    return r;
}

// (h * 2^64 + l) mod p by one 128-by-64 division. Needs h < p.
[[nodiscard]] inline std::uint64_t mod128(std::uint64_t h, std::uint64_t l, std::uint64_t p) noexcept {
    std::uint64_t q, r;
    asm("divq %4" : "=a"(q), "=d"(r) : "a"(l), "d"(h), "rm"(p));
    return r;
}

// The ModRecip of a modulus d != 0.
[[nodiscard]] constexpr ModRecip recip1(std::uint64_t d) noexcept {
    std::uint64_t s = 0;
    std::uint64_t dn = d;
    while (!(dn >> 63)) {
        dn <<= 1;
        ++s;
    }
    const unsigned __int128 num = (static_cast<unsigned __int128>(~dn) << 64) | ~std::uint64_t{0};
    const auto v = static_cast<std::uint64_t>(num / dn);
    return ModRecip{s, v, dn, dn};
}

// Fills *R with the ModRecip of d != 0 (the record-filling form).
inline void recip1(ModRecip* R, std::uint64_t d) noexcept { *R = recip1(d); }

// a * b mod d for 0 <= a, b < d, with R the ModRecip of d: the two-by-one remainder step
// of Moller and Granlund applied to a * b * 2^s and dn; no division instruction.
[[nodiscard]] constexpr std::uint64_t mulrec64(std::uint64_t a, std::uint64_t b, ModRecip R) noexcept {
    const unsigned __int128 u = static_cast<unsigned __int128>(a) * (b << R.shift);
    const auto u1 = static_cast<std::uint64_t>(u >> 64);
    const auto u0 = static_cast<std::uint64_t>(u);
    const unsigned __int128 q = static_cast<unsigned __int128>(R.v) * u1 + u;
    auto q1 = static_cast<std::uint64_t>(q >> 64);
    const auto q0 = static_cast<std::uint64_t>(q);
    ++q1;
    std::uint64_t r = u0 - q1 * R.dn;
    if (std::is_constant_evaluated()) {
        if (r > q0) r += R.dn;
    } else {  // taken unpredictably for most moduli: a conditional move, no branch
        const std::uint64_t t = r + R.dn;
        asm("cmpq %2, %1\n\tcmova %3, %0" : "+r"(r) : "r"(r), "r"(q0), "r"(t) : "cc");
    }
    if (r >= R.dn) r -= R.dn;  // rare
    return r >> R.shift;
}

// A 128-bit sum held in two words: (h, l) += a * b. For residues a, b < p < 2^63 the product
// is below 2^126, so h grows by less than p / 2 per call: callers that sum many products bring h
// back below p (one conditional subtraction every two products) and reduce once at the end
// with mod128.
constexpr void mac128(std::uint64_t& h, std::uint64_t& l, std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    const auto lo = static_cast<std::uint64_t>(t);
    l += lo;
    h += static_cast<std::uint64_t>(t >> 64) + (l < lo);
}

// The inverse of a mod p in [1, p), or 0 when there is none (a = 0 included).
// Extended Euclid on signed words; p = 0 gives 1 for a = 1, else 0.
[[nodiscard]] std::int64_t modinv64s(std::int64_t a, std::int64_t p) noexcept;

// a^n mod p for -p < a < p; n = 0 gives 1 (also for a = 0), n < 0 gives 1.
[[nodiscard]] std::int64_t powmod64s(std::int64_t a, std::int64_t n, std::int64_t p) noexcept;

// Deterministic primality test for every 64-bit n.
[[nodiscard]] bool is_prime64(std::uint64_t n) noexcept;

static_assert(add64s(6, 1, 7) == 0 && sub64s(0, 1, 7) == 6 && neg64s(0, 7) == 0 && neg64s(1, 7) == 6);
static_assert(mul64s(6, 6, 7) == 1);
static_assert(mulrec64(6, 6, recip1(7)) == 1 && mulrec64(0, 5, recip1(7)) == 0);

}  // namespace lift
