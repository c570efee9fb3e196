// The division of the pair products of f * g among ranks by kept monomial (x1, x_n, x2).
#include "mpi/product_split.hpp"
#include "base/random.hpp"
#include "driver/problem.hpp"
#include "sparse/sparse.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::SparseMap;
using test::SparseTerms;

SparseView view_of(const SparseTerms& a) { return SparseView{a.coef, a.mons}; }

// The kept exponents (x1, x_n, x2) of a monomial of n variables, written out plainly.
std::vector<std::int64_t> kept_exponents(std::int64_t mon, int n) {
    const auto e = test::unpack(mon, n);
    if (n == 2) return {e[0], e[1]};
    return {e[0], e[n - 1], e[1]};
}

TEST(KeptKey, OrdersLikeTheKeptExponentsAndAddsUp) {
    std::mt19937_64 rng(7);
    for (const int n : {2, 3, 4, 5, 9, 16}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        const int w = 63 / n;
        const int maxdeg = std::min(40, (1 << (w - 1)) - 1);  // sums stay in their fields
        const SparseTerms a = test::random_terms(rng, n, maxdeg, 60, 101, false);
        for (int i = 0; i < a.size(); ++i) {
            for (int k = 0; k < a.size(); ++k) {
                const std::int64_t x = a.mons[i], y = a.mons[k];
                EXPECT_EQ(kept_key(x + y, n), kept_key(x, n) + kept_key(y, n));
                EXPECT_EQ(kept_key(x, n) < kept_key(y, n), kept_exponents(x, n) < kept_exponents(y, n));
                EXPECT_EQ(kept_key(x, n) == kept_key(y, n), kept_exponents(x, n) == kept_exponents(y, n));
            }
        }
    }
}

struct SplitCase {
    int n, maxdeg, tf, tg;
    std::uint64_t seed;
};

// Small f and g over many shapes: few and many kept monomials, one factor of one term, and
// exponent ranges so small that some ranks own nothing.
const SplitCase kCases[] = {
    {2, 3, 7, 5, 1},    {3, 2, 20, 30, 2}, {4, 1, 3, 4, 3},      {4, 3, 40, 25, 4},
    {5, 0, 6, 6, 5},    {6, 2, 50, 60, 6}, {9, 3, 80, 70, 7},    {12, 2, 30, 1, 8},
    {16, 1, 25, 40, 9}, {4, 7, 1, 1, 10},  {7, 5, 200, 150, 11},
};

TEST(ProductSplit, EveryProductIsFormedByExactlyOneRank) {
    constexpr std::int64_t p = 2147483647;
    for (const SplitCase& k : kCases) {
        std::mt19937_64 rng(k.seed);
        const SparseTerms f = test::random_terms(rng, k.n, k.maxdeg, k.tf, p, false);
        const SparseTerms g = test::random_terms(rng, k.n, k.maxdeg, k.tg, p, false);
        const std::int64_t N = static_cast<std::int64_t>(k.tf) * k.tg;

        // The weight of every kept monomial: its number of pair products.
        std::map<std::int64_t, std::int64_t> weight;
        for (int i = 0; i < k.tf; ++i)
            for (int j = 0; j < k.tg; ++j) ++weight[kept_key(f.mons[i] + g.mons[j], k.n)];
        std::int64_t heaviest = 0;
        for (const auto& [key, w] : weight) heaviest = std::max(heaviest, w);

        for (const int R : {1, 2, 3, 4, 7, 16}) {
            SCOPED_TRACE("n=" + std::to_string(k.n) + " maxdeg=" + std::to_string(k.maxdeg) +
                         " #f=" + std::to_string(k.tf) + " #g=" + std::to_string(k.tg) + " ranks=" + std::to_string(R));
            const ProductSplit split(view_of(f), view_of(g), k.n, R);
            ASSERT_EQ(split.ranks(), R);
            std::vector<int> formed(N, 0);
            std::int64_t total = 0;
            for (int r = 0; r < R; ++r) {
                EXPECT_LE(split.first_key(r), split.first_key(r + 1));
                std::int64_t count = 0;
                split.for_each_pair(r, [&](int i, int j) {
                    ++formed[static_cast<std::int64_t>(i) * k.tg + j];
                    ++count;
                    const std::int64_t key = kept_key(f.mons[i] + g.mons[j], k.n);
                    EXPECT_GE(key, split.first_key(r));
                    EXPECT_LT(key, split.first_key(r + 1));
                });
                EXPECT_EQ(count, split.products_of(r));
                // About the same share for every rank: never more than one kept monomial over it.
                EXPECT_LE(count, (N + R - 1) / R + heaviest);
                total += count;
            }
            EXPECT_EQ(total, N);
            EXPECT_TRUE(std::all_of(formed.begin(), formed.end(), [](int c) { return c == 1; }));
            // The bounds count what lies below them.
            for (int r = 0; r <= R; ++r) {
                std::int64_t below = 0;
                for (const auto& [key, w] : weight)
                    if (key < split.first_key(r)) below += w;
                EXPECT_EQ(split.products_below(split.first_key(r)), below);
            }
        }
    }
}

// Monomials with the kept part on top: the kept word on top, and sums kept.
TEST(KeptMajor, PutsTheKeptWordOnTopAndTurnsBack) {
    std::mt19937_64 rng(8);
    for (const int n : {2, 3, 4, 5, 9, 16}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        const int w = 63 / n;
        const int maxdeg = std::min(40, (1 << (w - 1)) - 1);
        const SparseTerms a = test::random_terms(rng, n, maxdeg, 60, 101, false);
        const int shift = n >= 3 ? (n - 3) * w : 0;
        for (int i = 0; i < a.size(); ++i) {
            const std::int64_t x = a.mons[i];
            EXPECT_EQ(from_kept_major(kept_major(x, n), n), x);
            EXPECT_EQ(kept_major(x, n) >> shift, kept_key(x, n));
            for (int k = 0; k < a.size(); ++k) {
                const std::int64_t y = a.mons[k];
                EXPECT_EQ(kept_major(x + y, n), kept_major(x, n) + kept_major(y, n));
                // The order: kept exponents, then x3 ... x_(n-1).
                auto ex = test::unpack(x, n), ey = test::unpack(y, n);
                if (n >= 3) {
                    std::rotate(ex.begin() + 1, ex.end() - 1, ex.end());
                    std::rotate(ey.begin() + 1, ey.end() - 1, ey.end());
                }
                EXPECT_EQ(kept_major(x, n) < kept_major(y, n), ex < ey);
            }
        }
    }
}

// The ranks' parts, each formed on its own in any number of pieces, are A term for term, each
// in increasing order of the monomials with the kept part on top.
TEST(ProductSplit, PartsAreTheProductByKeptMonomial) {
    for (const std::int64_t p : test::kTestPrimes) {
        const Modulus mod(static_cast<std::uint64_t>(p));
        std::mt19937_64 rng(static_cast<std::uint64_t>(p));
        for (const SplitCase& k : kCases) {
            const SparseTerms f = test::random_terms(rng, k.n, k.maxdeg, k.tf, p, true);
            const SparseTerms g = test::random_terms(rng, k.n, k.maxdeg, k.tg, p, true);
            const SparseMap want = test::naive_mul(test::to_map(f.coef, f.mons, p), test::to_map(g.coef, g.mons, p), p);
            for (const auto& [R, pieces] : {std::pair{1, 1}, {1, 4}, {3, 1}, {3, 7}, {5, 2}}) {
                SCOPED_TRACE("p=" + std::to_string(p) + " n=" + std::to_string(k.n) + " ranks=" + std::to_string(R) +
                             " pieces=" + std::to_string(pieces));
                const ProductSplit split(view_of(f), view_of(g), k.n, R);
                SparseMap got;
                for (int r = 0; r < R; ++r) {
                    const auto room = static_cast<int>(split.products_of(r));
                    std::vector<std::uint64_t> coef(room + 1);
                    std::vector<std::int64_t> mons(room + 1);
                    const int t = split.multiply(r, mod, pieces, {coef.data(), mons.data()});
                    ASSERT_LE(t, room);
                    for (int i = 0; i < t; ++i) {
                        EXPECT_NE(coef[i], 0u);
                        if (i > 0) {
                            EXPECT_LT(kept_major(mons[i - 1], k.n), kept_major(mons[i], k.n));
                        }
                        const std::int64_t key = kept_key(mons[i], k.n);
                        EXPECT_TRUE(key >= split.first_key(r) && key < split.first_key(r + 1));
                        EXPECT_TRUE(got.emplace(mons[i], coef[i]).second) << "a monomial in two parts";
                    }
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}

// A single kept monomial cannot be shared: all but one rank own nothing.
TEST(ProductSplit, OneKeptMonomialGoesToOneRank) {
    const std::vector<std::uint64_t> fc = {1, 2}, gc = {3};
    // n = 4 with fields of 15 bits: x1^2 and x1^2 * x3 share their kept part (x1, x4, x2).
    const std::vector<std::int64_t> fm = {std::int64_t{2} << 45, (std::int64_t{2} << 45) | (std::int64_t{1} << 15)};
    const std::vector<std::int64_t> gm = {std::int64_t{1} << 45};
    const ProductSplit split(SparseView{fc, fm}, SparseView{gc, gm}, 4, 3);
    int owners = 0;
    for (int r = 0; r < 3; ++r) owners += split.products_of(r) > 0;
    EXPECT_EQ(owners, 1);
    EXPECT_EQ(split.products_of(0) + split.products_of(1) + split.products_of(2), 2);
}

// The problems of the runs under mpirun where a rank owns nothing (tests/mpi/liftmpi_test.cpp).
TEST(ProductSplit, DrawnProblemsWhereARankOwnsNothing) {
    const struct {
        Params prm;
        std::vector<std::int64_t> shares;  // pair products of ranks 0, 1, 2
    } kDrawn[] = {
        {{2, 4, 1, 2, 1, 2147483647}, {0, 1, 1}},
        {{2, 5, 2, 4, 1, 2147483647}, {2, 0, 2}},
    };
    for (const auto& c : kDrawn) {
        seed_random();
        const TestFactors fg = draw_factors(c.prm);
        const ProductSplit split(fg.f.view(), fg.g.view(), c.prm.n, 3);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(split.products_of(r), c.shares[r]) << "n=" << c.prm.n << " rank " << r;
    }
}

}  // namespace
}  // namespace lift
