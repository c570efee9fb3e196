/*
 * Checks sorting, partitioning, combining and multiplying of sparse polynomials, each held as two
 * parallel arrays of packed exponent keys and coefficients. The tests build on one another: first
 * the paired sort and its partition step, then the merging of equal keys, then products, whose
 * terms must come out sorted and merged. Results are compared with values worked out by hand or
 * with slow reference versions that work on pairs or maps. The functions work in place or fill a
 * buffer and return the number of terms, so callers must cut both arrays to that count before
 * comparing them. Generators have fixed seeds, so the inputs repeat from run to run.
 */
#include "poly/sparse.hpp"

#include "poly/random.hpp"
#include "poly/randpoly.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace lift {
namespace {

using test::kSparsePrimes;
using test::SparseTerms;

// The key comes first in the pair, so std::sort orders by key and breaks ties by companion. c must
// be at least as long as k.
std::vector<std::pair<std::int64_t, std::uint64_t>> pairs_of(const std::vector<std::int64_t>& k,
                                                             const std::vector<std::uint64_t>& c) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> v;
    for (std::size_t i = 0; i < k.size(); ++i) v.emplace_back(k[i], c[i]);
    return v;
}

// Keys ascending and every (key, companion) pair kept: the sorted input pairs equal the
// output pairs once equal keys are ordered by companion.
void expect_sorted_permutation(const std::vector<std::int64_t>& k0, const std::vector<std::uint64_t>& c0,
                               const std::vector<std::int64_t>& k, const std::vector<std::uint64_t>& c) {
    // The order has to be tested before the pairs are sorted below, since that sorting would hide
    // keys left out of order.
    ASSERT_TRUE(std::is_sorted(k.begin(), k.end()));
    auto want = pairs_of(k0, c0), got = pairs_of(k, c);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want);
}

// The arrays hold a real entry even when the length passed is 0, so a stray write would show in
// the values read back.
TEST(SparseSort, EmptyAndSingleEntryAreLeftAlone) {
    std::int64_t k[] = {42};
    std::uint64_t c[] = {7};
    sort2vec64s(k, c, 0);
    sort2vec64s(k, c, 1);
    EXPECT_EQ(vec2partition64s(k, c, 0), 0);
    EXPECT_EQ(vec2partition64s(k, c, 1), 0);
    EXPECT_EQ(k[0], 42);
    EXPECT_EQ(c[0], 7u);
    EXPECT_EQ(pol2simp64s(c, k, 0, 2147483647), 0);
}

TEST(SparseSort, InsertionAndPartitionSizesKeepCompanionsBesideKeys) {
    // 40 entries go to the insertion sort, 41 are partitioned first; keys are distinct and
    // scrambled, each companion is 1000 + its key.
    for (int t : {2, 3, 39, 40, 41, 42, 100}) {
        SCOPED_TRACE(t);
        std::vector<std::int64_t> k(static_cast<std::size_t>(t));
        std::vector<std::uint64_t> c(k.size());
        // None of the sizes is a multiple of 17, so i * 17 + 5 takes each remainder mod t once.
        // For t = 3 the remainders are 2, 1, 0 and the keys 1, 0, -1, which sort to i - t / 3 =
        // -1, 0, 1.
        for (int i = 0; i < t; ++i) k[static_cast<std::size_t>(i)] = (i * 17 + 5) % t - t / 3;
        for (std::size_t i = 0; i < k.size(); ++i) c[i] = static_cast<std::uint64_t>(1000 + k[i]);
        sort2vec64s(k.data(), c.data(), t);
        for (int i = 0; i < t; ++i) {
            ASSERT_EQ(k[static_cast<std::size_t>(i)], i - t / 3);
            ASSERT_EQ(c[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(1000 + i - t / 3));
        }
    }
}

// An unsigned comparison would put the two negative keys last, giving 0, 3, INT64_MAX, top, -1.
TEST(SparseSort, KeysCompareSigned) {
    const std::int64_t top = INT64_MIN + 5;  // bit 63 set: sorts before 0
    std::int64_t k[] = {3, 0, top, -1, INT64_MAX};
    std::uint64_t c[] = {30, 0, 99, 11, 77};
    sort2vec64s(k, c, 5);
    const std::int64_t wk[] = {top, -1, 0, 3, INT64_MAX};
    const std::uint64_t wc[] = {99, 11, 0, 30, 77};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(k[i], wk[i]) << i;
        EXPECT_EQ(c[i], wc[i]) << i;
    }
}

TEST(SparsePartition, SplitsAtPivotAsTheExchangeSchemeDoes) {
    std::mt19937_64 rng(11);
    for (int t : {2, 3, 4, 7, 41, 1000, 4097}) {
        for (std::int64_t range : {3, 1000000}) {  // many repeats, and few
            std::vector<std::int64_t> k(static_cast<std::size_t>(t));
            std::vector<std::uint64_t> c(k.size());
            for (std::size_t i = 0; i < k.size(); ++i) {
                k[i] = static_cast<std::int64_t>(rng() % range);
                // The companion is the entry's starting position, so two equal keys that were
                // placed differently can still be told apart.
                c[i] = i;
            }
            // Copied before the call, which rearranges k and c in place, so that the plain version
            // starts from the same order.
            auto pk = k;
            auto pc = c;
            // The pivot is the middle entry, index 3 for t = 7. It is read now because the
            // partition moves it.
            const std::int64_t pivot = k[static_cast<std::size_t>(t / 2)];
            // Counts strictly smaller keys: repeats of the pivot belong to the right part, so this
            // count is also the index where the pivot must land.
            const auto smaller = std::count_if(k.begin(), k.end(), [&](std::int64_t x) { return x < pivot; });
            const int q = vec2partition64s(k.data(), c.data(), t);
            ASSERT_EQ(q, smaller) << "t=" << t << " range=" << range;
            ASSERT_EQ(k[static_cast<std::size_t>(q)], pivot);
            for (int i = 0; i < t; ++i)
                ASSERT_TRUE(i < q ? k[static_cast<std::size_t>(i)] < pivot : k[static_cast<std::size_t>(i)] >= pivot);
            // Equality with the plain version asks for the same arrangement of both arrays, which
            // is stronger than a valid split around q.
            ASSERT_EQ(test::plain_partition(pk.data(), pc.data(), t), q);
            ASSERT_EQ(k, pk) << "t=" << t << " range=" << range;
            ASSERT_EQ(c, pc) << "t=" << t << " range=" << range;
        }
    }
}

TEST(SparseSort, RandomKeysOfManySizesAndRepeats) {
    std::mt19937_64 rng(12);
    for (int t : {5, 40, 41, 97, 1000, 30000}) {
        for (std::uint64_t range : {1ULL, 2ULL, 50ULL, 1ULL << 62}) {
            std::vector<std::int64_t> k(static_cast<std::size_t>(t));
            std::vector<std::uint64_t> c(k.size());
            for (std::size_t i = 0; i < k.size(); ++i) {
                // Shifting by half the range mixes signs: range 2 gives keys -1 and 0, range 1
                // makes every key 0, and 1 << 62 makes repeats very unlikely.
                k[i] = static_cast<std::int64_t>(rng() % range) - static_cast<std::int64_t>(range / 2);
                c[i] = rng();
            }
            const auto k0 = k;
            const auto c0 = c;
            sort2vec64s(k.data(), c.data(), t);
            SCOPED_TRACE(testing::Message() << "t=" << t << " range=" << range);
            expect_sorted_permutation(k0, c0, k, c);
        }
    }
}

TEST(SparseSort, LongRunsOfEqualKeysStayFast) {
    // Without gathering the pivot's equals, every partition step would peel off one entry.
    const int t = 400000;
    std::vector<std::int64_t> k(t);
    std::vector<std::uint64_t> c(t);
    for (int i = 0; i < t; ++i) {
        // Only two distinct keys: 133334 entries of 5 and 266666 of 9, interleaved.
        k[static_cast<std::size_t>(i)] = (i % 3 == 0) ? 5 : 9;
        c[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    }
    const auto k0 = k;
    const auto c0 = c;
    sort2vec64s(k.data(), c.data(), t);
    expect_sorted_permutation(k0, c0, k, c);
    // The companions now act as coefficients. Those beside 5 add up to 26666733333 and those
    // beside 9 to 53333066667; neither is a multiple of 2147483647, so both keys keep a term.
    EXPECT_EQ(pol2simp64s(c.data(), k.data(), t, 2147483647), 2);
}

TEST(SparseCombine, CancellingAndZeroTermsAreDropped) {
    for (const std::int64_t p : kSparsePrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        std::int64_t mons[] = {7, 3, 7, 5};
        // The two entries at key 7 add up to 0 mod p, for p = 3 as 1 + 2. The outer remainder
        // turns P into 0 when p divides 4. Key 5 starts with a zero coefficient, so only the term
        // at key 3 is left.
        std::uint64_t coef[] = {4 % P, 1, (P - 4 % P) % P, 0};
        ASSERT_EQ(pol2simp64s(coef, mons, 4, p), 1);
        EXPECT_EQ(mons[0], 3);
        EXPECT_EQ(coef[0], 1u);
    }
}

TEST(SparseCombine, RandomTermsGiveTheCanonicalFormOfTheSamePolynomial) {
    std::mt19937_64 rng(13);
    for (const std::int64_t p : kSparsePrimes) {
        // The small shapes force merging: exponents up to 2 in 3 variables give at most 27
        // monomials for 500 terms.
        for (const auto& [n, maxdeg, t] : {std::tuple{2, 3, 50}, {3, 2, 500}, {5, 7, 3000}, {12, 15, 2000}}) {
            SparseTerms a = test::random_terms(rng, n, maxdeg, t, p);
            // Taken before the call, which overwrites the terms in place.
            const auto want = test::to_map(a.coef, a.mons, p);
            const int r = pol2simp64s(a.coef.data(), a.mons.data(), t, p);
            const std::span<const std::uint64_t> c(a.coef.data(), static_cast<std::size_t>(r));
            const std::span<const std::int64_t> m(a.mons.data(), static_cast<std::size_t>(r));
            // Both checks are needed: a map does not show the order in which the terms stood.
            ASSERT_TRUE(test::is_canonical(c, m)) << "p=" << p << " n=" << n << " t=" << t;
            ASSERT_EQ(test::to_map(c, m, p), want) << "p=" << p << " n=" << n << " t=" << t;
        }
    }
}

// Runs polsparsemul64s on f, g and returns the product's terms.
SparseTerms multiply(const SparseTerms& f, const SparseTerms& g, std::int64_t p) {
    // One slot for each pair of terms, the most a product can have before merging. At least one
    // slot is kept so that an empty factor still gets real output arrays.
    const std::size_t room = std::max<std::size_t>(1, f.coef.size() * g.coef.size());
    SparseTerms h{std::vector<std::uint64_t>(room), std::vector<std::int64_t>(room)};
    const int r = polsparsemul64s(f.coef.data(), f.mons.data(), f.size(), g.coef.data(), g.mons.data(), g.size(), p,
                                  h.coef.data(), h.mons.data());
    h.coef.resize(static_cast<std::size_t>(r));
    h.mons.resize(static_cast<std::size_t>(r));
    return h;
}

TEST(SparseMul, EmptyFactorGivesNoTerms) {
    const SparseTerms one{{1}, {0}}, none{};
    EXPECT_EQ(multiply(one, none, 2147483647).size(), 0);
    EXPECT_EQ(multiply(none, one, 2147483647).size(), 0);
}

TEST(SparseMul, DifferenceOfSquaresInTwoVariables) {
    for (const std::int64_t p : kSparsePrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        // Multiplying monomials adds their keys: x1 * x1 is 2^32 and x2 * x2 is 2, so the x2 term
        // comes first. The cross terms meet at 2^31 + 1 with coefficients P - 1 and 1, which
        // cancel.
        const std::int64_t x1 = std::int64_t{1} << 31, x2 = 1;
        const SparseTerms plus{{1, 1}, {x1, x2}}, minus{{1, P - 1}, {x1, x2}};
        const SparseTerms h = multiply(plus, minus, p);
        ASSERT_EQ(h.size(), 2);
        EXPECT_EQ(h.mons[0], 2);
        EXPECT_EQ(h.coef[0], P - 1);
        EXPECT_EQ(h.mons[1], std::int64_t{1} << 32);
        EXPECT_EQ(h.coef[1], 1u);
    }
}

TEST(SparseMul, TimesOneIsTheCanonicalFactor) {
    std::mt19937_64 rng(14);
    const std::int64_t p = 0x5700000000000001;
    const SparseTerms one{{1}, {0}};
    const SparseTerms f = test::random_terms(rng, 4, 3, 300, p);
    SparseTerms want = f;
    // The inner call simplifies want in place before its returned count cuts coef; mons then takes
    // its length from coef.
    want.coef.resize(static_cast<std::size_t>(pol2simp64s(want.coef.data(), want.mons.data(), want.size(), p)));
    want.mons.resize(want.coef.size());
    // The factor one has key 0 and coefficient 1, so it changes no term, and the product is f
    // sorted and merged, on whichever side one stands.
    for (const SparseTerms& h : {multiply(f, one, p), multiply(one, f, p)}) {
        EXPECT_EQ(h.coef, want.coef);
        EXPECT_EQ(h.mons, want.mons);
    }
}

TEST(SparseMul, RandomProductsEqualTheTermByTermProduct) {
    std::mt19937_64 rng(15);
    for (const std::int64_t p : kSparsePrimes) {
        // With 12 variables the fields have 5 bits, and the largest exponent of a product is 7 + 7
        // = 14, below 32.
        for (const auto& [n, maxdeg, tf, tg] :
             {std::tuple{2, 4, 30, 40}, {3, 10, 200, 150}, {5, 6, 400, 300}, {12, 7, 100, 250}, {1, 1000, 300, 2}}) {
            // Unsorted factors with repeats and zero coefficients; exponents of the product
            // stay inside their fields.
            const SparseTerms f = test::random_terms(rng, n, maxdeg, tf, p);
            const SparseTerms g = test::random_terms(rng, n, maxdeg, tg, p);
            const SparseTerms h = multiply(f, g, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " tf=" << tf << " tg=" << tg);
            ASSERT_TRUE(test::is_canonical(h.coef, h.mons));
            ASSERT_EQ(test::to_map(h.coef, h.mons, p),
                      test::naive_mul(test::to_map(f.coef, f.mons, p), test::to_map(g.coef, g.mons, p), p));
        }
    }
}

TEST(SparseMul, ProductOfTheDefaultFactorsEndsWithTheMonicTerm) {
    // n = 12, d = 5, 1000 terms each, from the stream as every run starts it.
    const int n = 12, d = 5, t = 1000;
    const std::int64_t p = 2147483647;
    const int D[12] = {d, d, d, d, d, d, d, d, d, d, d, d};
    seed_random();
    SparseTerms f{std::vector<std::uint64_t>(t), std::vector<std::int64_t>(t)}, g = f;
    // Both factors draw from the same stream, so f has to be drawn before g to get the same terms
    // each run.
    randpoly64s(n, D, t, f.coef.data(), f.mons.data(), p);
    randpoly64s(n, D, t, g.coef.data(), g.mons.data(), p);
    f.coef.resize(static_cast<std::size_t>(pol2simp64s(f.coef.data(), f.mons.data(), t, p)));
    g.coef.resize(static_cast<std::size_t>(pol2simp64s(g.coef.data(), g.mons.data(), t, p)));
    f.mons.resize(f.coef.size());
    g.mons.resize(g.coef.size());
    const SparseTerms h = multiply(f, g, p);
    ASSERT_GT(h.size(), 0);
    // x1 lies above eleven 5-bit fields, at bit 55. The last term of each factor is x1^5 with
    // coefficient 1, so the product ends with x1^10.
    EXPECT_EQ(h.mons.back(), std::int64_t{2 * d} << 55);
    EXPECT_EQ(h.coef.back(), 1u);
    EXPECT_TRUE(test::is_canonical(h.coef, h.mons));
}

}  // namespace
}  // namespace lift
