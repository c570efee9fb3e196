#include "sparse/monomial.hpp"
#include "base/alloc.hpp"
#include "base/random.hpp"
#include "sparse/randpoly.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace lift {
namespace {

TEST(Monomial, PackedDegreesOfTwelveVariables) {
    // x1^10 * x12^3 with 5-bit fields, and x1^40 grown into the spare bits.
    const std::int64_t mons[] = {(std::int64_t{10} << 55) + 3, std::int64_t{1} << 5};
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 12, 1), 10);
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 12, 12), 3);
    EXPECT_EQ(polnsparsedeg64s(mons, 2, 12, 11), 1);
    int D[12];
    polnsparsevecdeg64s(mons, 2, 12, D);
    EXPECT_EQ(D[0], 3);
    EXPECT_EQ(D[1], 1);
    EXPECT_EQ(D[11], 10);
    for (int j = 2; j < 11; ++j) EXPECT_EQ(D[j], 0);

    const std::int64_t big[] = {std::int64_t{40} << 55};
    EXPECT_EQ(polnsparsedeg64s(big, 1, 12, 1), 40);
    polnsparsevecdeg64s(big, 1, 12, D);
    EXPECT_EQ(D[11], 40);
}

TEST(Monomial, DegreeOutOfRangeArguments) {
    const std::int64_t mons[] = {(std::int64_t{3} << 31) + 5};  // x1^3 x2^5, two variables
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 2, 1), 3);
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 2, 2), 5);
    EXPECT_EQ(polnsparsedeg64s(mons, 0, 2, 1), -1);
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 2, 0), -1);
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 2, 3), -1);
    int D[2] = {7, 7};
    polnsparsevecdeg64s(mons, 0, 2, D);
    EXPECT_EQ(D[0], 0);
    EXPECT_EQ(D[1], 0);
}

TEST(Monomial, OneVariableUsesTheWholeWord) {
    // m = 1: x1 alone in a 63-bit field.
    const std::int64_t mons[] = {7, 1000, 3};
    EXPECT_EQ(polnsparsedeg64s(mons, 3, 1, 1), 1000);
    EXPECT_EQ(polnsparsedeg64s(mons, 1, 1, 1), 7);
    EXPECT_EQ(polnsparsedeg64s(mons, 3, 1, 2), -1);
    int D[1] = {-5};
    polnsparsevecdeg64s(mons, 3, 1, D);
    EXPECT_EQ(D[0], 1000);
}

TEST(Monomial, BinarySearch) {
    const std::uint64_t V[] = {20, 50, 90};
    const std::int64_t K[] = {2, 5, 9};
    constexpr struct {
        std::int64_t key;
        std::uint64_t value;
    } kCases[] = {{2, 20}, {5, 50}, {9, 90}, {4, 0}, {1, 0}, {10, 0}};
    for (const auto& c : kCases) EXPECT_EQ(polbinsearch64s(V, K, 3, c.key), c.value) << c.key;
    EXPECT_EQ(polbinsearch64s(V, K, 0, 5), 0u);
}

TEST(Alloc, TablesShareOneBlockOfRows) {
    auto t = owned_array2(3, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i], t[0] + 4 * i);
        for (int j = 0; j < 4; ++j) t[i][j] = static_cast<std::uint64_t>(10 * i + j);
    }
    EXPECT_EQ(t[2][3], 23u);
    auto owned = owned_array2<int>(2, 0);
    EXPECT_NE(owned.get(), nullptr);
    auto zero = owned_array(0);
    EXPECT_NE(zero.get(), nullptr);
}

TEST(AllocDeathTest, ExhaustedHeapEndsTheProcess) {
    EXPECT_EXIT((void)owned_array2(INT_MAX, INT_MAX), testing::ExitedWithCode(1), "");
    // The message goes to standard output, so check it through a child that prints it.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            std::freopen("/dev/stderr", "w", stdout);
            (void)owned_array2(INT_MAX, INT_MAX);
        },
        testing::ExitedWithCode(1), "^out of memory: [0-9]+ bytes requested\n$");
    EXPECT_EXIT((void)allocate(SIZE_MAX / 2), testing::ExitedWithCode(1), "");
}

TEST(RandPoly, TwoVariableExampleDrawnFirst) {
    seed_random();
    const int D[] = {5, 5};
    std::uint64_t c[3];
    std::int64_t m[3];
    randpoly64s(2, D, 3, c, m, Modulus(2147483647));
    EXPECT_EQ(c[0], 1600764953u);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(c[1], 1058107891u);
    EXPECT_EQ(m[1], (std::int64_t{4} << 31) + 4);
    EXPECT_EQ(c[2], 1u);
    EXPECT_EQ(m[2], std::int64_t{5} << 31);
}

// Draws replayed from the generator's definition, with p = 3 so that a third of the
// coefficient draws are 0 and redrawn: the terms and the state after the last draw pin the
// order and number of draws (one per coefficient attempt, one per variable).
TEST(RandPoly, RedrawnZeroCoefficientsAndPerVariableBounds) {
    const struct {
        int n;
        std::vector<int> D;
        std::vector<std::uint64_t> coef;
        std::vector<std::int64_t> mons;
        std::uint64_t seed_after;
    } kCases[] = {
        // d1 = 1: every term but the last is free of x1.
        {2, {1, 3}, {1, 1, 1, 2, 1, 1, 1, 1}, {3, 0, 3, 3, 0, 0, 3, std::int64_t{1} << 31}, 0x1dddbf7400ac30a1ULL},
        // Bounds 2, 1, 4 for x1, x2, x3 (21-bit fields).
        {3,
         {2, 1, 4},
         {1, 1, 2, 1, 2, 1},
         {(1 << 21) + 2, 0, (std::int64_t{1} << 42) + 1, (1 << 21) + 1, 2, std::int64_t{2} << 42},
         0x09003f5e6aa1d179ULL},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "n=" << k.n << " t=" << k.coef.size());
        seed_random();
        const int t = static_cast<int>(k.coef.size());
        std::vector<std::uint64_t> c(k.coef.size());
        std::vector<std::int64_t> m(k.coef.size());
        randpoly64s(k.n, k.D.data(), t, c.data(), m.data(), Modulus(3));
        EXPECT_EQ(c, k.coef);
        EXPECT_EQ(m, k.mons);
        EXPECT_EQ(run_stream.state(), k.seed_after);
    }
}

TEST(RandPoly, ShapeOfTheDraws) {
    seed_random();
    constexpr int n = 12, t = 500;
    const std::vector<int> D(n, 5);
    std::vector<std::uint64_t> c(t);
    std::vector<std::int64_t> m(t);
    randpoly64s(n, D.data(), t, c.data(), m.data(), Modulus(101));
    for (int i = 0; i < t; ++i) {
        ASSERT_GT(c[i], 0u);
        ASSERT_LT(c[i], 101u);
        const int x1 = polnsparsedeg64s(&m[i], 1, n, 1);
        if (i == 0) {
            EXPECT_EQ(x1, 0);
        }
        if (i < t - 1) {
            ASSERT_LT(x1, 5);
        }
        for (int k = 2; k <= n; ++k) ASSERT_LE(polnsparsedeg64s(&m[i], 1, n, k), 5);
    }
    EXPECT_EQ(c[t - 1], 1u);
    EXPECT_EQ(m[t - 1], std::int64_t{5} << 55);

    // One term: x1^d with its x1 field cleared, the constant 1.
    randpoly64s(n, D.data(), 1, c.data(), m.data(), Modulus(101));
    EXPECT_EQ(c[0], 1u);
    EXPECT_EQ(m[0], 0);
}

}  // namespace
}  // namespace lift
