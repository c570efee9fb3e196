#include "lift/parsort.hpp"

#include "sparse/sparse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

struct Entries {
    std::vector<std::int64_t> keys;
    std::vector<std::uint64_t> comp;
};

// t entries with keys below `range` (many repeats when it is small), companions random.
Entries random_entries(std::mt19937_64& rng, int t, std::uint64_t range) {
    Entries a{std::vector<std::int64_t>(static_cast<std::size_t>(t)),
              std::vector<std::uint64_t>(static_cast<std::size_t>(t))};
    for (int i = 0; i < t; ++i) {
        a.keys[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(rng() % range);
        a.comp[static_cast<std::size_t>(i)] = rng();
    }
    return a;
}

TEST(ParSort, SmallRangesAreSortedInPlace) {
    std::int64_t k[] = {9, -2, 9, 4, 0};
    std::uint64_t c[] = {90, 20, 91, 40, 0};
    EXPECT_EQ(parsort64s(c, k, 0), 1);
    EXPECT_EQ(parsort64s(c, k, 1), 1);
    EXPECT_EQ(k[0], 9);
    EXPECT_EQ(parsort64s(c, k, 5), 1);
    const std::int64_t wk[] = {-2, 0, 4, 9, 9};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k[i], wk[i]);
    EXPECT_EQ(c[0], 20u);
    EXPECT_EQ(c[1], 0u);
    EXPECT_EQ(c[2], 40u);
    EXPECT_EQ(std::min(c[3], c[4]), 90u);
    EXPECT_EQ(std::max(c[3], c[4]), 91u);
}

TEST(ParSort, EqualsTheSerialSortAroundTheSplitSize) {
    // Below the split size the serial sort runs; at and above it the range is partitioned
    // and both parts are sorted as tasks (recursively for the largest size). Both arrays,
    // equal keys included, must come out exactly as from sort2vec64s.
    std::mt19937_64 rng(21);
    for (const int t : {kParSortMin - 1, kParSortMin, kParSortMin + 1, 5 * kParSortMin + 3}) {
        for (const std::uint64_t range : {1ULL << 62, 100000ULL, 7ULL, 1ULL}) {
            Entries a = random_entries(rng, t, range);
            Entries b = a;
            ASSERT_EQ(parsort64s(a.comp.data(), a.keys.data(), t), 1);
            sort2vec64s(b.keys.data(), b.comp.data(), t);
            ASSERT_TRUE(std::is_sorted(a.keys.begin(), a.keys.end())) << "t=" << t << " range=" << range;
            ASSERT_EQ(a.keys, b.keys) << "t=" << t << " range=" << range;
            ASSERT_EQ(a.comp, b.comp) << "t=" << t << " range=" << range;
        }
    }
}

TEST(ParSort, SortedAndReversedInput) {
    const int t = 3 * kParSortMin;
    Entries a{std::vector<std::int64_t>(t), std::vector<std::uint64_t>(t)};
    for (int i = 0; i < t; ++i) {
        a.keys[static_cast<std::size_t>(i)] = (i % 2 == 0) ? i : 3 * t - i;  // ascending and descending halves
        a.comp[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    }
    Entries b = a;
    parsort64s(a.comp.data(), a.keys.data(), t);
    sort2vec64s(b.keys.data(), b.comp.data(), t);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_EQ(a.comp, b.comp);
    EXPECT_TRUE(std::is_sorted(a.keys.begin(), a.keys.end()));
}

}  // namespace
}  // namespace lift
