#include "sparse/sparse.hpp"

#include "base/random.hpp"
#include "sparse/radix_sort.hpp"
#include "sparse/randpoly.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace lift {
namespace {

using test::kTestPrimes;
using test::SparseTerms;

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
    ASSERT_TRUE(std::is_sorted(k.begin(), k.end()));
    auto want = pairs_of(k0, c0), got = pairs_of(k, c);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want);
}

TEST(SparseSort, EmptyAndSingleEntryAreLeftAlone) {
    std::int64_t k[] = {42};
    std::uint64_t c[] = {7};
    sort2vec64s(k, c, 0);
    sort2vec64s(k, c, 1);
    EXPECT_EQ(vec2partition64s(k, c, 0), 0);
    EXPECT_EQ(vec2partition64s(k, c, 1), 0);
    EXPECT_EQ(k[0], 42);
    EXPECT_EQ(c[0], 7u);
    EXPECT_EQ(pol2simp64s(c, k, 0, Modulus(2147483647)), 0);
}

TEST(SparseSort, InsertionAndPartitionSizesKeepCompanionsBesideKeys) {
    // 40 entries go to the insertion sort, 41 are partitioned first; keys are distinct and
    // scrambled, each companion is 1000 + its key.
    for (int t : {2, 3, 39, 40, 41, 42, 100}) {
        SCOPED_TRACE(t);
        std::vector<std::int64_t> k(static_cast<std::size_t>(t));
        std::vector<std::uint64_t> c(k.size());
        for (int i = 0; i < t; ++i) k[static_cast<std::size_t>(i)] = (i * 17 + 5) % t - t / 3;
        for (std::size_t i = 0; i < k.size(); ++i) c[i] = static_cast<std::uint64_t>(1000 + k[i]);
        sort2vec64s(k.data(), c.data(), t);
        for (int i = 0; i < t; ++i) {
            ASSERT_EQ(k[static_cast<std::size_t>(i)], i - t / 3);
            ASSERT_EQ(c[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(1000 + i - t / 3));
        }
    }
}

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
                c[i] = i;
            }
            auto pk = k;
            auto pc = c;
            const std::int64_t pivot = k[static_cast<std::size_t>(t / 2)];
            const auto smaller = std::count_if(k.begin(), k.end(), [&](std::int64_t x) { return x < pivot; });
            const int q = vec2partition64s(k.data(), c.data(), t);
            ASSERT_EQ(q, smaller) << "t=" << t << " range=" << range;
            ASSERT_EQ(k[static_cast<std::size_t>(q)], pivot);
            for (int i = 0; i < t; ++i)
                ASSERT_TRUE(i < q ? k[static_cast<std::size_t>(i)] < pivot : k[static_cast<std::size_t>(i)] >= pivot);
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
        k[static_cast<std::size_t>(i)] = (i % 3 == 0) ? 5 : 9;
        c[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    }
    const auto k0 = k;
    const auto c0 = c;
    sort2vec64s(k.data(), c.data(), t);
    expect_sorted_permutation(k0, c0, k, c);
    EXPECT_EQ(pol2simp64s(c.data(), k.data(), t, Modulus(2147483647)), 2);
}

// The n = 9 packing of the driver's products with degrees up to 14: 4 of every 7 bits vary.
constexpr std::uint64_t kNineFields = 0x0f1e3c78f1e3c78f;

TEST(RadixDigit, GathersRunsOfBitsFromTheTop) {
    const RadixDigit three = leading_digit(kNineFields, 12);  // x1, x2, x3
    EXPECT_EQ(three.runs, 3);
    EXPECT_EQ(three.bits, 12);
    EXPECT_EQ(three.read, 0x0f1e3c0000000000u);
    const std::int64_t x = test::pack(std::array<std::int64_t, 9>{9, 14, 3, 7, 0, 0, 0, 0, 1});
    EXPECT_EQ(digit_of<3>(x, three), (9u << 8) | (14u << 4) | 3u);
    EXPECT_EQ(digit_of(x, three), digit_of<3>(x, three));

    const RadixDigit ten = leading_digit(kNineFields, 10);  // x1, x2 and the top half of x3
    EXPECT_EQ(ten.bits, 10);
    EXPECT_EQ(digit_of(x, ten), (9u << 6) | (14u << 2) | (3u >> 2));

    const RadixDigit four = leading_digit(0x5555555555555555, 8);  // one bit a run: four runs
    EXPECT_EQ(four.runs, 4);
    EXPECT_EQ(four.bits, 4);
    EXPECT_EQ(digit_of(static_cast<std::int64_t>(0x4400000000000000), four), 0b1010u);

    const RadixDigit sign = leading_digit(~std::uint64_t{0}, 3);  // the sign bit reads flipped
    EXPECT_EQ(digit_of(std::int64_t{-1}, sign), 0b011u);
    EXPECT_EQ(digit_of(std::int64_t{0}, sign), 0b100u);
    EXPECT_EQ(digit_of(INT64_MAX, sign), 0b111u);

    EXPECT_EQ(leading_digit(0, 8).bits, 0);
    EXPECT_EQ(varying_bits(std::vector<std::int64_t>{0b0110, 0b0100, 0b1100}), 0b1010u);
    EXPECT_EQ(varying_bits(std::vector<std::int64_t>{7}), 0u);
}

TEST(RadixDigit, IsMonotoneAndItsFloorSplitsTheKeys) {
    std::mt19937_64 rng(21);
    const std::uint64_t masks[] = {kNineFields,       0x5555555555555555, 0x7fffffffffffffff,
                                   ~std::uint64_t{0}, 0x8000000000000f0f, 0x00000000000003ff};
    for (const std::uint64_t bits : masks) {
        for (const int width : {1, 3, 8, 11, 16}) {
            const RadixDigit d = leading_digit(bits, width);
            std::vector<std::int64_t> k(2000);
            for (auto& x : k) x = static_cast<std::int64_t>(rng() & bits);
            std::sort(k.begin(), k.end());
            for (std::size_t i = 1; i < k.size(); ++i) ASSERT_LE(digit_of(k[i - 1], d), digit_of(k[i], d));
            for (int trial = 0; trial < 20; ++trial) {
                const auto digit = static_cast<std::uint32_t>(rng() & ((std::uint64_t{1} << d.bits) - 1));
                const std::int64_t floor = digit_floor(d, bits, digit);
                ASSERT_EQ(floor & ~static_cast<std::int64_t>(bits), 0);
                ASSERT_EQ(digit_of(floor, d), digit);
                for (const std::int64_t x : k)
                    ASSERT_EQ(digit_of(x, d) >= digit, x >= floor) << std::hex << bits << " " << width << " " << x;
            }
        }
    }
}

// Keys of the shapes the sort meets, and the awkward ones.
const std::vector<std::pair<const char*, std::function<std::int64_t(std::mt19937_64&)>>> kKeyShapes = {
    {"any 64 bits", [](std::mt19937_64& r) { return static_cast<std::int64_t>(r()); }},
    {"ten values", [](std::mt19937_64& r) { return static_cast<std::int64_t>(r() % 10); }},
    {"two values, far apart", [](std::mt19937_64& r) { return r() % 2 ? INT64_MIN : INT64_MAX; }},
    {"all equal", [](std::mt19937_64&) { return std::int64_t{-12345}; }},
    {"around 0", [](std::mt19937_64& r) { return static_cast<std::int64_t>(r() % 2001) - 1000; }},
    {"top and bottom bits", [](std::mt19937_64& r) { return static_cast<std::int64_t>(r() & 0xc00000000000000f); }},
    {"n = 9 products",
     [](std::mt19937_64& r) {
         std::int64_t m = 0;
         for (int f = 0; f < 9; ++f) m = (m << 7) + static_cast<std::int64_t>(r() % 8 + r() % 8);
         return m;
     }},
    {"every other bit", [](std::mt19937_64& r) { return static_cast<std::int64_t>(r() & 0x5555555555555555); }},
    // Many varying bits that say little: the high ones take two patterns only, so that the
    // groups of equal high bits left after the LSD passes are large.
    {"two high patterns over three low bits",
     [](std::mt19937_64& r) { return static_cast<std::int64_t>((r() % 2) * 0x1ffff0 + (r() & 7)); }},
};

// radix_sort_pairs on t keys of the shape, with scratch of `room` entries, against std::sort.
void check_radix_sort(std::mt19937_64& rng, const std::function<std::int64_t(std::mt19937_64&)>& draw, std::size_t t,
                      std::size_t room) {
    std::vector<std::int64_t> k(t), sk(room);
    std::vector<std::uint64_t> c(t), sc(room);
    for (std::size_t i = 0; i < t; ++i) {
        k[i] = draw(rng);
        c[i] = rng();
    }
    const auto k0 = k;
    const auto c0 = c;
    radix_sort_pairs(k, c, {sk, sc});
    expect_sorted_permutation(k0, c0, k, c);
}

TEST(RadixSort, MatchesStdSortForEveryShapeSizeAndScratch) {
    std::mt19937_64 rng(22);
    constexpr std::size_t kIns = kRadixInsertionMax;
    for (const auto& [name, draw] : kKeyShapes) {
        for (const std::size_t t :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, kIns - 1, kIns, kIns + 1, std::size_t{100},
              std::size_t{255}, std::size_t{257}, std::size_t{4097}, std::size_t{30000}}) {
            // No scratch (in place only), a quarter (split, then through the scratch), just
            // too little, just enough.
            for (const std::size_t room : {std::size_t{0}, t / 4, t > 0 ? t - 1 : 0, t}) {
                SCOPED_TRACE(testing::Message() << name << " t=" << t << " room=" << room);
                check_radix_sort(rng, draw, t, room);
            }
        }
    }
}

TEST(RadixSort, SplitsLargeRangesInPlaceOverSeveralLevels) {
    std::mt19937_64 rng(23);
    for (const auto& [name, draw] : kKeyShapes) {
        SCOPED_TRACE(name);
        check_radix_sort(rng, draw, 300000, 0);
        check_radix_sort(rng, draw, 300000, 5000);
    }
}

TEST(RadixSort, AgreesWithSort2vec64sOnPairProducts) {
    // The keys and companions of a product's pairs, as the multiplication writes them.
    std::mt19937_64 rng(24);
    const SparseTerms f = test::random_terms(rng, 9, 7, 300, 2147483647),
                      g = test::random_terms(rng, 9, 7, 200, 2147483647);
    std::vector<std::int64_t> k;
    std::vector<std::uint64_t> c;
    for (int i = 0; i < f.size(); ++i)
        for (int j = 0; j < g.size(); ++j) {
            k.push_back(f.mons[static_cast<std::size_t>(i)] + g.mons[static_cast<std::size_t>(j)]);
            c.push_back(k.size());
        }
    auto qk = k, rk = k;
    auto qc = c, rc = c;
    sort2vec64s(qk.data(), qc.data(), static_cast<int>(qk.size()));
    std::vector<std::int64_t> sk(k.size() / 8);
    std::vector<std::uint64_t> sc(sk.size());
    radix_sort_pairs(rk, rc, {sk, sc});
    ASSERT_EQ(rk, qk);
    // Equal keys may carry their companions in another order.
    for (std::size_t i = 0, j; i < rk.size(); i = j) {
        for (j = i; j < rk.size() && rk[j] == rk[i];) ++j;
        std::sort(rc.begin() + static_cast<std::ptrdiff_t>(i), rc.begin() + static_cast<std::ptrdiff_t>(j));
        std::sort(qc.begin() + static_cast<std::ptrdiff_t>(i), qc.begin() + static_cast<std::ptrdiff_t>(j));
    }
    EXPECT_EQ(rc, qc);
}

TEST(SparseCombine, CancellingAndZeroTermsAreDropped) {
    for (const std::int64_t p : kTestPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        std::int64_t mons[] = {7, 3, 7, 5};
        std::uint64_t coef[] = {4 % P, 1, (P - 4 % P) % P, 0};
        ASSERT_EQ(pol2simp64s(coef, mons, 4, Modulus(p)), 1);
        EXPECT_EQ(mons[0], 3);
        EXPECT_EQ(coef[0], 1u);
    }
}

TEST(SparseCombine, RandomTermsGiveTheCanonicalFormOfTheSamePolynomial) {
    std::mt19937_64 rng(13);
    for (const std::int64_t p : kTestPrimes) {
        for (const auto& [n, maxdeg, t] : {std::tuple{2, 3, 50}, {3, 2, 500}, {5, 7, 3000}, {12, 15, 2000}}) {
            SparseTerms a = test::random_terms(rng, n, maxdeg, t, p);
            const auto want = test::to_map(a.coef, a.mons, p);
            const int r = pol2simp64s(a.coef.data(), a.mons.data(), t, Modulus(p));
            const std::span<const std::uint64_t> c(a.coef.data(), static_cast<std::size_t>(r));
            const std::span<const std::int64_t> m(a.mons.data(), static_cast<std::size_t>(r));
            ASSERT_TRUE(test::is_canonical(c, m)) << "p=" << p << " n=" << n << " t=" << t;
            ASSERT_EQ(test::to_map(c, m, p), want) << "p=" << p << " n=" << n << " t=" << t;
        }
    }
}

// Runs polsparsemul64s on f, g and returns the product's terms.
SparseTerms multiply(const SparseTerms& f, const SparseTerms& g, std::int64_t p) {
    const std::size_t room = std::max<std::size_t>(1, f.coef.size() * g.coef.size());
    SparseTerms h{std::vector<std::uint64_t>(room), std::vector<std::int64_t>(room)};
    const int r =
        polsparsemul64s(sparse_view(f.coef.data(), f.mons.data(), f.size()),
                        sparse_view(g.coef.data(), g.mons.data(), g.size()), Modulus(p), h.coef.data(), h.mons.data());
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
    for (const std::int64_t p : kTestPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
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
    want.coef.resize(
        static_cast<std::size_t>(pol2simp64s(want.coef.data(), want.mons.data(), want.size(), Modulus(p))));
    want.mons.resize(want.coef.size());
    for (const SparseTerms& h : {multiply(f, one, p), multiply(one, f, p)}) {
        EXPECT_EQ(h.coef, want.coef);
        EXPECT_EQ(h.mons, want.mons);
    }
}

TEST(SparseMul, RandomProductsEqualTheTermByTermProduct) {
    std::mt19937_64 rng(15);
    for (const std::int64_t p : kTestPrimes) {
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
    randpoly64s(n, D, t, f.coef.data(), f.mons.data(), Modulus(p));
    randpoly64s(n, D, t, g.coef.data(), g.mons.data(), Modulus(p));
    f.coef.resize(static_cast<std::size_t>(pol2simp64s(f.coef.data(), f.mons.data(), t, Modulus(p))));
    g.coef.resize(static_cast<std::size_t>(pol2simp64s(g.coef.data(), g.mons.data(), t, Modulus(p))));
    f.mons.resize(f.coef.size());
    g.mons.resize(g.coef.size());
    const SparseTerms h = multiply(f, g, p);
    ASSERT_GT(h.size(), 0);
    EXPECT_EQ(h.mons.back(), std::int64_t{2 * d} << 55);
    EXPECT_EQ(h.coef.back(), 1u);
    EXPECT_TRUE(test::is_canonical(h.coef, h.mons));
}

// The product as the plain method forms it: every pair product (with 128-bit products), then
// the comparison sort and the combining of pol2simp64s.
SparseTerms plain_product(const SparseTerms& f, const SparseTerms& g, std::int64_t p) {
    SparseTerms h;
    for (int i = 0; i < f.size(); ++i)
        for (int j = 0; j < g.size(); ++j) {
            h.mons.push_back(f.mons[static_cast<std::size_t>(i)] + g.mons[static_cast<std::size_t>(j)]);
            h.coef.push_back(
                static_cast<std::uint64_t>(static_cast<unsigned __int128>(f.coef[static_cast<std::size_t>(i)]) *
                                           g.coef[static_cast<std::size_t>(j)] % static_cast<std::uint64_t>(p)));
        }
    h.coef.resize(static_cast<std::size_t>(pol2simp64s(h.coef.data(), h.mons.data(), h.size(), Modulus(p))));
    h.mons.resize(h.coef.size());
    return h;
}

// t random terms, canonical (ascending monomials) or in random order with repeats.
SparseTerms factor_terms(std::mt19937_64& rng, int n, int maxdeg, int t, std::int64_t p, bool canonical) {
    SparseTerms a = test::random_terms(rng, n, maxdeg, t, p);
    if (canonical) {
        a.coef.resize(static_cast<std::size_t>(pol2simp64s(a.coef.data(), a.mons.data(), a.size(), Modulus(p))));
        a.mons.resize(a.coef.size());
    }
    return a;
}

TEST(SparseMul, LargeProductsEqualThePlainProduct) {
    // Large enough for the bucketed form (2^17 pairs and more): sorted g gives the block
    // writer, unsorted g the writer of single pairs; the shapes of the benchmark's problems,
    // x1 beyond its field (n = 12, degree 100), one variable (carries reach every bit, so
    // the leading digit cannot be split off the sums: single pairs again), and p = 5, where
    // many sums cancel.
    std::mt19937_64 rng(25);
    struct Case {
        int n, maxdeg, tf, tg;
    };
    for (const Case c : {Case{9, 7, 450, 450},
                         {12, 5, 600, 350},
                         {16, 3, 800, 220},
                         {4, 20, 450, 450},
                         {2, 1000, 700, 300},
                         {12, 100, 450, 450},
                         {1, 1 << 20, 450, 450}}) {
        for (const std::int64_t p : {std::int64_t{5}, std::int64_t{2147483647}, std::int64_t{0x7fffffffffffffe7}}) {
            for (const bool canonical : {true, false}) {
                int n = c.n, maxdeg = c.maxdeg;
                std::int64_t x1 = 0;
                if (n > 1 && maxdeg >= (std::int64_t{1} << (63 / n)) / 2) {  // x1 alone: the others stay small
                    x1 = maxdeg;
                    maxdeg = 3;
                }
                SparseTerms f = factor_terms(rng, n, maxdeg, c.tf, p, canonical);
                SparseTerms g = factor_terms(rng, n, maxdeg, c.tg, p, canonical);
                if (x1 != 0) {
                    const int shift = (n - 1) * (63 / n);
                    for (auto& m : f.mons)
                        m += static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(x1)) << shift;
                    for (auto& m : g.mons)
                        m += static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(x1)) << shift;
                    if (canonical) {
                        std::ignore = pol2simp64s(f.coef.data(), f.mons.data(), f.size(), Modulus(p));
                        std::ignore = pol2simp64s(g.coef.data(), g.mons.data(), g.size(), Modulus(p));
                    }
                }
                SCOPED_TRACE(testing::Message() << "n=" << n << " p=" << p << " canonical=" << canonical);
                const SparseTerms h = multiply(f, g, p), want = plain_product(f, g, p);
                ASSERT_EQ(h.mons, want.mons);
                ASSERT_EQ(h.coef, want.coef);
            }
        }
    }
}

TEST(SparseMul, ProductsAroundTheBucketedSizeEqualThePlainProduct) {
    // 2^17 pairs and one row fewer: the sizes on either side of the bucketed form.
    std::mt19937_64 rng(28);
    const std::int64_t p = 2147483647;
    for (const int tg : {511, 512}) {
        SparseTerms f, g;
        for (std::int64_t i = 0; i < 256; ++i) {  // distinct x1: canonical as drawn
            f.mons.push_back(i << 31 | static_cast<std::int64_t>(rng() % 1000));
            f.coef.push_back(1 + rng() % static_cast<std::uint64_t>(p - 1));
        }
        for (std::int64_t j = 0; j < tg; ++j) {
            g.mons.push_back(j << 31 | static_cast<std::int64_t>(rng() % 1000));
            g.coef.push_back(1 + rng() % static_cast<std::uint64_t>(p - 1));
        }
        SCOPED_TRACE(tg);
        const SparseTerms h = multiply(f, g, p), want = plain_product(f, g, p);
        ASSERT_EQ(h.mons, want.mons);
        ASSERT_EQ(h.coef, want.coef);
    }
}

TEST(SparseMul, LargeProductEqualsTheTermByTermProduct) {
    std::mt19937_64 rng(26);
    const std::int64_t p = 2147483647;
    const SparseTerms f = factor_terms(rng, 9, 7, 450, p, true), g = factor_terms(rng, 9, 7, 350, p, true);
    const SparseTerms h = multiply(f, g, p);
    ASSERT_TRUE(test::is_canonical(h.coef, h.mons));
    EXPECT_EQ(test::to_map(h.coef, h.mons, p),
              test::naive_mul(test::to_map(f.coef, f.mons, p), test::to_map(g.coef, g.mons, p), p));
}

// Terms in x1, x2 (fields of 31 bits) with the given x1 exponents and random x2 below 2^20,
// ascending.
SparseTerms terms_in_x2(std::mt19937_64& rng, const std::vector<std::int64_t>& x1, std::int64_t p) {
    SparseTerms a;
    for (const std::int64_t e : x1) {
        a.mons.push_back(e << 31 | static_cast<std::int64_t>(rng() % (1 << 20)));
        a.coef.push_back(1 + rng() % static_cast<std::uint64_t>(p - 1));
    }
    a.coef.resize(static_cast<std::size_t>(pol2simp64s(a.coef.data(), a.mons.data(), a.size(), Modulus(p))));
    a.mons.resize(a.coef.size());
    return a;
}

TEST(SparseMul, SkewedProductsSortTheirHeavyBucketsInPlace) {
    // The leading digit reads x1 only (g has none): with x1 = 1000 in one term of f, almost
    // every pair falls in the bucket of x1 = 0, which ends in the tail and is sorted in place.
    // With x1 = 1000 in 170 of 400 terms, the bucket of x1 = 0 comes first and is too large
    // for the room left to sort it, so it is split first.
    std::mt19937_64 rng(27);
    const std::int64_t p = 2147483647;
    const SparseTerms g = terms_in_x2(rng, std::vector<std::int64_t>(400, 0), p);
    std::vector<std::int64_t> one(400, 0), many(400, 0);
    one.back() = 1000;
    std::fill(many.begin() + 230, many.end(), 1000);
    for (const auto& x1 : {one, many}) {
        const SparseTerms f = terms_in_x2(rng, x1, p);
        const SparseTerms h = multiply(f, g, p), want = plain_product(f, g, p);
        ASSERT_EQ(h.mons, want.mons);
        ASSERT_EQ(h.coef, want.coef);
    }
}

// The product cut into ranges of monomials, each range made on its own: the ranges' terms are
// the product's, in order, and each range counts its own pairs. Cuts fall on the product's
// monomials and between them; the ranges are large enough for the bucketed form (a few) or
// below it (many), with f in any order and repeats; one variable (carries everywhere: the
// writer of single pairs) and p = 5, where many sums cancel.
TEST(SparseMulRange, RangesOfTheProductAreItsTermsInThoseRanges) {
    std::mt19937_64 rng(29);
    struct Case {
        int n, maxdeg, tf, tg, ranges;
        bool f_canonical;
    };
    for (const Case c : {Case{9, 7, 1000, 900, 3, true},
                         {9, 7, 1000, 900, 40, false},
                         {12, 5, 700, 600, 2, true},
                         {4, 20, 600, 700, 5, false},
                         {16, 3, 300, 100, 7, true},
                         {1, 1 << 20, 600, 500, 3, true},
                         {2, 1000, 40, 30, 9, false}}) {
        for (const std::int64_t p : {std::int64_t{5}, std::int64_t{2147483647}}) {
            SCOPED_TRACE(testing::Message() << "n=" << c.n << " ranges=" << c.ranges << " p=" << p);
            const SparseTerms f = factor_terms(rng, c.n, c.maxdeg, c.tf, p, c.f_canonical);
            const SparseTerms g = factor_terms(rng, c.n, c.maxdeg, c.tg, p, true);
            const SparseTerms whole = multiply(f, g, p);
            // Cuts: 0, monomials of the product and their successors, and past the last one.
            std::vector<std::int64_t> cuts = {0, whole.mons.back() + 1};
            for (int k = 1; k < c.ranges; ++k) {
                const std::int64_t m = whole.mons[rng() % whole.mons.size()];
                cuts.push_back(m + static_cast<std::int64_t>(rng() % 2));
            }
            std::sort(cuts.begin(), cuts.end());
            SparseTerms joined;
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                const std::int64_t lo = cuts[k], hi = cuts[k + 1];
                std::int64_t pairs = 0;
                for (const std::int64_t a : f.mons)
                    for (const std::int64_t b : g.mons) pairs += a + b >= lo && a + b < hi;
                ASSERT_EQ(polsparsepairs64s(f.mons.data(), f.size(), g.mons.data(), g.size(), lo, hi), pairs);
                SparseTerms h{std::vector<std::uint64_t>(static_cast<std::size_t>(pairs) + 1),
                              std::vector<std::int64_t>(static_cast<std::size_t>(pairs) + 1)};
                const int t = polsparsemulrange64s(sparse_view(f.coef.data(), f.mons.data(), f.size()),
                                                   sparse_view(g.coef.data(), g.mons.data(), g.size()), lo, hi,
                                                   Modulus(p), h.coef.data(), h.mons.data());
                h.coef.resize(static_cast<std::size_t>(t));
                h.mons.resize(static_cast<std::size_t>(t));
                ASSERT_TRUE(test::is_canonical(h.coef, h.mons));
                if (t > 0) {
                    EXPECT_TRUE(h.mons.front() >= lo && h.mons.back() < hi);
                }
                joined.coef.insert(joined.coef.end(), h.coef.begin(), h.coef.end());
                joined.mons.insert(joined.mons.end(), h.mons.begin(), h.mons.end());
            }
            ASSERT_EQ(joined.mons, whole.mons);
            ASSERT_EQ(joined.coef, whole.coef);
        }
    }
}

// Empty ranges, and a range inside one row's pairs only.
TEST(SparseMulRange, EmptyAndNarrowRanges) {
    const std::int64_t p = 2147483647;
    const SparseTerms f{{2, 3}, {0, 100}}, g{{5, 7, 11}, {1, 2, 3}};
    std::vector<std::uint64_t> c(8);
    std::vector<std::int64_t> m(8);
    EXPECT_EQ(polsparsepairs64s(f.mons.data(), 2, g.mons.data(), 3, 4, 101), 0);
    EXPECT_EQ(
        polsparsemulrange64s(sparse_view(f.coef.data(), f.mons.data(), 2), sparse_view(g.coef.data(), g.mons.data(), 3),
                             4, 101, Modulus(p), c.data(), m.data()),
        0);
    EXPECT_EQ(polsparsepairs64s(f.mons.data(), 2, g.mons.data(), 3, 7, 7), 0);
    ASSERT_EQ(polsparsepairs64s(f.mons.data(), 2, g.mons.data(), 3, 102, 104), 2);
    ASSERT_EQ(
        polsparsemulrange64s(sparse_view(f.coef.data(), f.mons.data(), 2), sparse_view(g.coef.data(), g.mons.data(), 3),
                             102, 104, Modulus(p), c.data(), m.data()),
        2);
    EXPECT_EQ(m[0], 102);
    EXPECT_EQ(c[0], 21u);
    EXPECT_EQ(m[1], 103);
    EXPECT_EQ(c[1], 33u);
}

}  // namespace
}  // namespace lift
