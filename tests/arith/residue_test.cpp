/*
 * Checks modular arithmetic from the bottom up: the precomputed reciprocal, products through it,
 * sums, negation, inverses and powers, and last the primality test. Expected values are fixed
 * constants, 128-bit remainders, or identities such as a times its inverse being 1. Products are
 * tried on random moduli of up to 64 bits, the other residue operations mainly on the shared table
 * of primes. The tests share constant tables but no mutable state, so their order is free.
 */
#include "arith/residue.hpp"

#include "tests/support/primes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace lift {
namespace {

using u128 = unsigned __int128;

// dn is d shifted left until its top bit is set, shift the distance, and v = floor((2^128 - 1) /
// dn) - 2^64. For d = 7, shift = 61 and dn = 7 * 2^61, so the quotient is floor(2^64 * 8/7) and v
// = floor(2^64 / 7) = 0x2492492492492492.
constexpr struct {
    std::uint64_t d, shift, v, dn;
} kRecip[] = {
    {7, 61, 0x2492492492492492ULL, 0xE000000000000000ULL},
    {2147483647, 33, 0x200000004ULL, 0xFFFFFFFE00000000ULL},
    {0x8000000000000001ULL, 0, 0xFFFFFFFFFFFFFFFCULL, 0x8000000000000001ULL},
    {0xFFFFFFFFFFFFFFFFULL, 0, 1, 0xFFFFFFFFFFFFFFFFULL},
    {1, 63, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL},
};

TEST(Recip, KnownValues) {
    for (const auto& c : kRecip) {
        SCOPED_TRACE(c.d);
        ModRecip r;
        recip1(&r, c.d);
        EXPECT_EQ(r.shift, c.shift);
        EXPECT_EQ(r.v, c.v);
        EXPECT_EQ(r.dn, c.dn);
        EXPECT_EQ(r.dn2, c.dn);
        // The defining identity of the reciprocal.
        EXPECT_EQ(r.v, static_cast<std::uint64_t>(~u128{0} / r.dn - (u128{1} << 64)));
    }
}

// The exact a * b mod d for any modulus between 1 and 2^64 - 1, the product in 128 bits.
TEST(Mulrec, EqualsExactProductForRandomModuli) {
    std::mt19937_64 rng(20261222);
    for (int it = 0; it < 20000; ++it) {
        // Drawing the bit length first gives small moduli as much weight as large ones; a plain
        // 64-bit draw would hardly ever be small. The shift below stays within 0 ... 63, and a
        // draw of 0 becomes 1, since no remainder exists mod 0.
        const int bits = 1 + static_cast<int>(rng() % 64);
        std::uint64_t d = rng() >> (64 - bits);
        if (d == 0) d = 1;
        const ModRecip R = recip1(d);
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t a = rng() % d, b = rng() % d;
            ASSERT_EQ(mulrec64(a, b, R), static_cast<std::uint64_t>(u128{a} * b % d))
                << "d=" << d << " a=" << a << " b=" << b;
        }
        // The largest product two residues can form; for d = 1 it is 0 * 0.
        ASSERT_EQ(mulrec64(d - 1, d - 1, R), static_cast<std::uint64_t>(u128{d - 1} * (d - 1) % d)) << "d=" << d;
        ASSERT_EQ(mulrec64(0, d - 1, R), 0u) << "d=" << d;
        ASSERT_EQ(mul64s(d - 1, d - 1, d), static_cast<std::uint64_t>(u128{d - 1} * (d - 1) % d)) << "d=" << d;
    }
}

using test::kTestPrimes;

TEST(Residue, AddSubNegEdges) {
    for (std::int64_t p : kTestPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        EXPECT_EQ(add64s(P - 1, 1, P), 0u);
        // The sum 2P - 2 needs one subtraction of P: for P = 7, 6 + 6 = 12 gives 5.
        EXPECT_EQ(add64s(P - 1, P - 1, P), P - 2);
        EXPECT_EQ(sub64s(0, 1, P), P - 1);
        EXPECT_EQ(sub64s(P - 1, P - 1, P), 0u);
        // Negating 0 must give 0, not P, which would not be a residue.
        EXPECT_EQ(neg64s(0, P), 0u);
        EXPECT_EQ(neg64s(1, P), P - 1);
        EXPECT_EQ(mulrec64(P - 1, P - 1, recip1(P)), 1u);
    }
}

TEST(Residue, InverseAndPowerEdges) {
    for (std::int64_t p : kTestPrimes) {
        SCOPED_TRACE(p);
        EXPECT_EQ(modinv64s(0, p), 0);
        EXPECT_EQ(modinv64s(1, p), 1);
        EXPECT_EQ(modinv64s(p - 1, p), p - 1);
        EXPECT_EQ(powmod64s(0, 0, p), 1);
        // A negative exponent gives 1, as exponent 0 does; no inverse is taken.
        EXPECT_EQ(powmod64s(2, -3, p), 1);
        // A negative base is accepted and counts as its residue, here p - 1.
        EXPECT_EQ(powmod64s(-1, 1, p), p - 1);
        EXPECT_EQ(powmod64s(p - 2, p - 1, p), 1);  // Fermat
    }
    // 3 * 5 = 15 = 2 * 7 + 1. The next line has gcd(4, 8) = 4, so no inverse exists and the result
    // is 0.
    EXPECT_EQ(modinv64s(3, 7), 5);
    EXPECT_EQ(modinv64s(4, 8), 0);
    // Modulus 0 is accepted too: 1 is its own inverse, and 2 has none, reported as 0.
    EXPECT_EQ(modinv64s(1, 0), 1);
    EXPECT_EQ(modinv64s(2, 0), 0);
    EXPECT_EQ(powmod64s(3, 6, 7), 1);
}

TEST(Residue, InverseTimesValueIsOne) {
    std::mt19937_64 rng(7);
    for (std::int64_t p : kTestPrimes) {
        const auto P = static_cast<std::uint64_t>(p);
        for (int it = 0; it < 2000; ++it) {
            // The range is 1 ... P - 1: zero is left out because it has no inverse, while every
            // other residue of a prime has one.
            const std::uint64_t a = 1 + rng() % (P - 1);
            const auto inv = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(a), p));
            ASSERT_EQ(mul64s(a, inv, P), 1u) << "p=" << p << " a=" << a;
        }
    }
}

TEST(Primality, KnownNumbers) {
    // Covers the non-primes 0 and 1, small cases, and composites that pass strong tests to several
    // bases. The last product stays below 2^64, so it does not wrap, and it has no small factor to
    // give it away.
    constexpr struct {
        std::uint64_t n;
        bool prime;
    } kCases[] = {
        {0, false},
        {1, false},
        {2, true},
        {3, true},
        {4, false},
        {15, false},
        {37, true},
        {41, true},
        {2147483647, true},
        {2147483649, false},
        {0xc0000001, true},
        {0x5700000000000001, true},
        {0x280000000000001, true},
        {0x1c000001, true},
        {9223372036854775783ULL, true},   // 2^63 - 25
        {9223372036854775807ULL, false},  // 2^63 - 1
        {3215031751ULL, false},           // strong pseudoprime to bases 2, 3, 5, 7
        {3825123056546413051ULL, false},  // strong pseudoprime to bases 2 ... 23
        {18446744073709551557ULL, true},  // 2^64 - 59
        {4294967291ULL * 4294967279ULL, false},
    };
    for (const auto& c : kCases) EXPECT_EQ(is_prime64(c.n), c.prime) << c.n;
}

// The tests' table of primes holds primes only.
TEST(Primality, TheTestPrimes) {
    // Fermat's identity and the existence of inverses need a prime modulus, so a composite in the
    // table would make correct arithmetic look wrong.
    for (const std::int64_t p : {test::kP5, test::kP7, test::kP11, test::kP101, test::kP31, test::kPast31,
                                 test::kBelow32, test::kPast32, test::kP61, test::kP63, test::kFourier29,
                                 test::kFourier30, test::kFourier32, test::kFourier58, test::kFourier63})
        EXPECT_TRUE(is_prime64(static_cast<std::uint64_t>(p))) << p;
    // The neighbours that make them the last below or the first past a power of two.
    for (std::uint64_t n = (std::uint64_t{1} << 31) + 1; n < static_cast<std::uint64_t>(test::kPast31); ++n)
        EXPECT_FALSE(is_prime64(n)) << n;
    // Starts just above one tabled prime and stops before the next, so the two are shown to be
    // consecutive.
    for (std::uint64_t n = static_cast<std::uint64_t>(test::kBelow32) + 1;
         n < static_cast<std::uint64_t>(test::kPast32); ++n)
        EXPECT_FALSE(is_prime64(n)) << n;
    for (std::uint64_t n = static_cast<std::uint64_t>(test::kP63) + 1; n < (std::uint64_t{1} << 63); ++n)
        EXPECT_FALSE(is_prime64(n)) << n;
}

}  // namespace
}  // namespace lift
