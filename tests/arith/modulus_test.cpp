/*
 * Holds a modulus context to plain remainder arithmetic, widened to 128 bits where a sum or
 * product needs it. One context is built per test prime, then 2000 rounds of random operands run,
 * then a few fixed identities. The prepared forms are compared with m.mul, which the same round
 * has already matched to the exact product.
 */
#include "arith/modulus.hpp"

#include "tests/support/primes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace lift {
namespace {

using u128 = unsigned __int128;

// Every operation of the context against the exact 128-bit arithmetic, on random residues of
// every size of prime, the edges 0 and p - 1 included; and its prepared forms agree with it.
TEST(ModulusContext, OperationsEqualExactArithmetic) {
    std::mt19937_64 rng(11);
    for (const std::int64_t sp : test::kTestPrimes) {
        const auto p = static_cast<std::uint64_t>(sp);
        const Modulus m(p);
        SCOPED_TRACE(p);
        EXPECT_EQ(m.p(), p);
        EXPECT_EQ(m.sp(), sp);
        EXPECT_EQ(m.narrow(), p < (std::uint64_t{1} << 32));
        for (int it = 0; it < 2000; ++it) {
            // Round 0 pairs 0 with p - 1 and round 1 sets a = p - 1, so the edges don't depend on
            // the random draw.
            const std::uint64_t a = it == 0 ? 0 : it == 1 ? p - 1 : rng() % p;
            const std::uint64_t b = it == 0 ? p - 1 : rng() % p;
            const std::uint64_t x = rng();
            ASSERT_EQ(m.add(a, b), static_cast<std::uint64_t>((u128{a} + b) % p));
            ASSERT_EQ(m.sub(a, b), static_cast<std::uint64_t>((u128{a} + p - b) % p));
            ASSERT_EQ(m.neg(a), (p - a) % p);
            ASSERT_EQ(m.mul(a, b), static_cast<std::uint64_t>(u128{a} * b % p));
            ASSERT_EQ(m.reduce(x), x % p);
            ASSERT_EQ(m.shoup().mul(a, b, m.shoup().quotient(b)), m.mul(a, b));
            // Only a is converted: the Montgomery factor it gains cancels in the multiplication,
            // leaving a plain residue.
            ASSERT_EQ(m.mont().mul(m.mont().to_mont(a), b), m.mul(a, b));
            if (m.narrow()) {
                const auto a32 = static_cast<std::uint32_t>(a), b32 = static_cast<std::uint32_t>(b);
                ASSERT_EQ(m.mont32().mul(m.mont32().to_mont(a32), b32), m.mul(a, b));
            }
            if (a != 0) {
                ASSERT_EQ(m.mul(a, m.inv(a)), 1u);
            }
        }
        // Zero has no inverse; the context returns 0 for it.
        EXPECT_EQ(m.inv(0), 0u);
        EXPECT_EQ(m.pow(3, 0), 1u);
        EXPECT_EQ(m.pow(p - 1, 2), 1u);
        EXPECT_EQ(m.pow(2, sp - 1), 1u);  // Fermat
    }
}

}  // namespace
}  // namespace lift
