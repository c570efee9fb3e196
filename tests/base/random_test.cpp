#include "base/random.hpp"

#include <gtest/gtest.h>

namespace lift {
namespace {

TEST(Random, FirstValuesOfTheStream) {
    seed_random();
    EXPECT_EQ(rand64s(INT64_MAX), 0x2c28fa168717c7ecLL);
    EXPECT_EQ(seed, 0x0717c7eccf39b139ULL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x5e4f23e561e1b8b2LL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x266af9899eeee55bLL);
}

TEST(Random, FirstValuesBelowTheDefaultPrime) {
    seed_random();
    EXPECT_EQ(rand64s(2147483647), 1600764953);
    EXPECT_EQ(rand64s(2147483647), 511705214);
    EXPECT_EQ(rand64s(2147483647), 1808062574);
}

TEST(Random, BoundOneStillAdvances) {
    seed_random();
    EXPECT_EQ(rand64s(1), 0);
    EXPECT_EQ(seed, 0x0717c7eccf39b139ULL);
    EXPECT_EQ(rand64s(INT64_MAX), 0x5e4f23e561e1b8b2LL);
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
