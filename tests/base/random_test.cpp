/*
 * Pins the random stream to fixed values, so a change to the generator or to how a draw is cut to
 * its bound shows up. The tests reseed the run's stream before they use it, because its state is
 * shared and a draw moves it on.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

namespace lift {
namespace {

TEST(Random, FirstValuesOfTheStream) {
    seed_random();
    EXPECT_EQ(rand64s(INT64_MAX), 0x2c28fa168717c7ecLL);
    EXPECT_EQ(run_stream.state(), 0x0717c7eccf39b139ULL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x5e4f23e561e1b8b2LL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x266af9899eeee55bLL);
}

TEST(Random, FirstValuesBelowTheDefaultPrime) {
    seed_random();
    // The draw is taken modulo the bound: 0x2c28fa168717c7ec mod 2^31 - 1 = 0x5851f42d +
    // 0x0717c7ec = 1600764953.
    EXPECT_EQ(rand64s(2147483647), 1600764953);
    EXPECT_EQ(rand64s(2147483647), 511705214);
    EXPECT_EQ(rand64s(2147483647), 1808062574);
}

TEST(Random, BoundOneStillAdvances) {
    seed_random();
    EXPECT_EQ(rand64s(1), 0);
    EXPECT_EQ(run_stream.state(), 0x0717c7eccf39b139ULL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x5e4f23e561e1b8b2LL);
}

// A stream of its own draws what the run's stream draws from the same state, and leaves the
// run's stream alone; seeded(S) is the stream of seed_random(S).
TEST(Random, AStreamOfItsOwnIsTheRunsStreamFromTheSameState) {
    seed_random();
    RandomStream own;
    EXPECT_EQ(own.below(INT64_MAX), 0x2c28fa168717c7ecLL);
    // Still the state seed_random() set: the draw from own did not move it.
    EXPECT_EQ(run_stream.state(), 1u);
    for (const std::uint64_t S : {0ull, 5ull, 0xfedcba9876543210ull}) {
        seed_random(S);
        RandomStream seeded = RandomStream::seeded(S);
        EXPECT_EQ(seeded.state(), seeded_state(S));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(seeded.below(1000003), rand64s(1000003)) << S;
    }
    static_assert(RandomStream().draw63() == 0x2c28fa168717c7ecLL);
}

TEST(Random, NegativeBoundGivesResultBelowItsMagnitude) {
    seed_random();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t r = rand64s(-10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
    }
}

}  // namespace
}  // namespace lift
