// The product on tasks (driver/product_tasks.hpp): the counts of pairs below a bound, the
// gathering of pieces formed side by side, and the product in pieces against polsparsemul64s,
// term for term. Built twice: in the serial build (driver_tests) and on oneTBB
// (driver_par_tests), where the pieces run at once.
#include "driver/product_tasks.hpp"

#include "base/random.hpp"
#include "driver/args.hpp"
#include "driver/problem.hpp"
#include "sparse/monomial.hpp"
#include "sparse/sparse.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::SparseTerms;

SparseView view_of(const SparseTerms& a) { return SparseView{a.coef, a.mons}; }

// A canonical random polynomial of at most t terms (random_terms with like terms combined).
SparseTerms canonical_random(std::mt19937_64& rng, int n, int maxdeg, int t, std::int64_t p) {
    const SparseTerms a = test::random_terms(rng, n, maxdeg, t, p, false);
    return test::terms_of(test::to_map(a.coef, a.mons, p));
}

// Ascending words with repeats, some of them negative.
std::vector<std::int64_t> ascending(std::mt19937_64& rng, int t, std::int64_t spread) {
    std::vector<std::int64_t> a(static_cast<std::size_t>(t));
    for (auto& x : a) x = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(spread)) - spread / 4;
    std::sort(a.begin(), a.end());
    return a;
}

TEST(PairsBelow, CountsThePairsAndTheBisectionFindsTheLeastBound) {
    std::mt19937_64 rng(3);
    for (const auto& [ta, tb, spread] : {std::tuple{0, 5, 10}, {1, 1, 3}, {7, 9, 5}, {40, 30, 1000}, {25, 60, 40}}) {
        const auto a = ascending(rng, ta, spread), b = ascending(rng, tb, spread);
        std::vector<std::int64_t> sums;
        for (const auto u : a)
            for (const auto v : b) sums.push_back(u + v);
        std::sort(sums.begin(), sums.end());
        const std::int64_t lo = -spread, hi = 2 * spread;
        for (std::int64_t x = lo; x <= hi; ++x) {
            const auto want = std::lower_bound(sums.begin(), sums.end(), x) - sums.begin();
            ASSERT_EQ(pairs_below(a, b, x), want) << "x=" << x;
        }
        for (std::int64_t target = 0; target <= static_cast<std::int64_t>(sums.size()); ++target) {
            const std::int64_t x = least_with(a, b, target, lo, hi);
            EXPECT_GE(pairs_below(a, b, x), target);
            if (x > lo) {
                EXPECT_LT(pairs_below(a, b, x - 1), target);
            }
        }
    }
}

// Pieces of random sizes side by side, each declared formed in a random order (on tasks in
// the oneTBB build), gathered, against their terms one after another. The layouts reach every
// way of moving: none (no room to spare before any piece with terms), a stash of the terms the
// others overwrite, and a piece moved whole (its stash beyond a quarter of its room, or all of
// its terms).
TEST(PieceGathering, ThePiecesEndOneAfterAnotherInOrder) {
    std::mt19937_64 rng(5);
    struct Layout {
        const char* what;
        std::vector<std::int64_t> room, n;
    };
    std::vector<Layout> layouts = {
        {"full rooms", {4, 3, 5}, {4, 3, 5}},
        {"spare room at the end only", {4, 3, 5}, {4, 3, 2}},
        {"empty pieces", {0, 3, 0, 5, 0}, {0, 3, 0, 4, 0}},
        {"a little spare room in every piece", {100, 100, 100, 100}, {99, 98, 100, 97}},
        {"the first piece combined away", {50, 50, 50}, {1, 50, 50}},
        {"pieces smaller than their shift", {30, 10, 10, 10, 10}, {2, 3, 1, 4, 2}},
        {"one piece", {9}, {6}},
    };
    for (int r = 0; r < 40; ++r) {
        Layout l{"random", {}, {}};
        const int P = 1 + static_cast<int>(rng() % 64);
        for (int k = 0; k < P; ++k) {
            const auto room = static_cast<std::int64_t>(rng() % 200);
            l.room.push_back(room);
            l.n.push_back(room == 0 ? 0 : room - static_cast<std::int64_t>(rng() % (room / (1 + rng() % 20) + 1)));
        }
        layouts.push_back(l);
    }
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        const int P = static_cast<int>(l.room.size());
        std::vector<std::int64_t> at(l.room.size() + 1, 0);
        for (int k = 0; k < P; ++k) at[k + 1] = at[k] + l.room[k];
        const auto N = static_cast<std::size_t>(at.back());
        std::vector<std::uint64_t> coef(N, 0);
        std::vector<std::int64_t> mons(N, -1);
        std::vector<std::uint64_t> want_c;
        std::vector<std::int64_t> want_m;
        for (int k = 0; k < P; ++k)
            for (std::int64_t i = 0; i < l.n[k]; ++i) {
                const auto at_i = static_cast<std::size_t>(at[k] + i);
                coef[at_i] = rng();
                mons[at_i] = k * 1000 + i;
                want_c.push_back(coef[at_i]);
                want_m.push_back(mons[at_i]);
            }
        std::vector<int> order(l.room.size());
        for (int k = 0; k < P; ++k) order[k] = k;
        std::shuffle(order.begin(), order.end(), rng);
        PieceGathering gathering(at, coef.data(), mons.data());
        {
            TaskGroup tg;
            for (const int k : order) tg.spawn([&, k] { gathering.formed(k, l.n[k], tg); });
            tg.wait();
        }
        ASSERT_EQ(gathering.terms(), static_cast<std::int64_t>(want_c.size()));
        EXPECT_TRUE(std::equal(want_c.begin(), want_c.end(), coef.begin()));
        EXPECT_TRUE(std::equal(want_m.begin(), want_m.end(), mons.begin()));
    }
}

// The polynomial sum of c * x2^e over the (c, e) given, in n variables.
SparseTerms in_x2(int n, std::initializer_list<std::pair<std::uint64_t, int>> terms) {
    SparseTerms a;
    const int shift = field_width(n) * (n - 2);
    for (const auto& [c, e] : terms) {
        a.coef.push_back(c);
        a.mons.push_back(std::int64_t{e} << shift);
    }
    return a;
}

// A product in pieces equals polsparsemul64s term for term.
void expect_same_product(const SparseTerms& f, const SparseTerms& g, std::int64_t p, const std::string& what) {
    const auto room = static_cast<std::size_t>(f.size()) * static_cast<std::size_t>(g.size());
    std::vector<std::uint64_t> wc(room + 1), ac(room + 1);
    std::vector<std::int64_t> wm(room + 1), am(room + 1);
    const Modulus mod(static_cast<std::uint64_t>(p));
    const int want = polsparsemul64s(sparse_view(f.coef.data(), f.mons.data(), f.size()),
                                     sparse_view(g.coef.data(), g.mons.data(), g.size()), mod, wc.data(), wm.data());
    for (const int pieces : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(what + " p=" + std::to_string(p) + " pieces=" + std::to_string(pieces));
        const int t = multiply_on_tasks(view_of(f), view_of(g), mod, pieces, {ac.data(), am.data()});
        ASSERT_EQ(t, want);
        EXPECT_TRUE(std::equal(wm.begin(), wm.begin() + want, am.begin()));
        EXPECT_TRUE(std::equal(wc.begin(), wc.begin() + want, ac.begin()));
    }
}

TEST(MultiplyOnTasks, EqualsTheSerialProductTermForTerm) {
    const struct {
        int n, d, tf, tg;
    } kShapes[] = {{2, 5, 6, 6}, {3, 4, 60, 40}, {5, 3, 200, 300}, {9, 7, 700, 700}, {12, 5, 500, 400}, {16, 3, 90, 1}};
    for (const std::int64_t p : {test::kP5, test::kP31, test::kBelow32, test::kP63}) {
        std::mt19937_64 rng(static_cast<std::uint64_t>(p));
        for (const auto& k : kShapes) {
            const SparseTerms f = canonical_random(rng, k.n, k.d, k.tf, p);
            const SparseTerms g = canonical_random(rng, k.n, k.d, k.tg, p);
            expect_same_product(f, g, p, "n=" + std::to_string(k.n) + " d=" + std::to_string(k.d));
        }
    }
}

// Monomials that hold more pairs than a piece's share leave pieces with nothing to form, and
// sums that cancel leave pieces with no terms.
TEST(MultiplyOnTasks, PiecesThatOwnNothing) {
    constexpr std::int64_t p = test::kP31;
    // (x2 + 2 x2^3)(5 x2^2 + 7): x2^3 holds two of the four pairs.
    expect_same_product(in_x2(4, {{1, 1}, {2, 3}}), in_x2(4, {{7, 0}, {5, 2}}), p, "half the pairs in x2^3");
    // (sum x2^i)(sum x2^(20-i)): x2^20 holds 21 of the 441 pairs, more than 441/64.
    SparseTerms f, g;
    const int shift = field_width(3);
    for (int i = 0; i <= 20; ++i) {
        f.coef.push_back(static_cast<std::uint64_t>(i + 1));
        f.mons.push_back(std::int64_t{i} << shift);
        g.coef.push_back(static_cast<std::uint64_t>(3 * i + 2));
        g.mons.push_back(std::int64_t{20 - i} << shift);
    }
    std::reverse(g.coef.begin(), g.coef.end());
    std::reverse(g.mons.begin(), g.mons.end());
    expect_same_product(f, g, p, "x2^20 in 21 pairs");
    // (x2 - 1)(x2^20 + ... + x2 + 1) = x2^21 - 1: every pair below x2^21 but one cancels.
    SparseTerms h;
    for (int i = 0; i <= 20; ++i) {
        h.coef.push_back(1);
        h.mons.push_back(std::int64_t{i} << shift);
    }
    expect_same_product(in_x2(3, {{p - 1, 0}, {1, 1}}), h, p, "x2^21 - 1");
}

// The test problem of both programs for NumCores 1 ... 64: the same A, whatever the pieces.
TEST(MultiplyOnTasks, TheTestProblemsProductForEveryNumCores) {
    for (const auto& [n, d, t] : {std::tuple{9, 7, 600}, {4, 12, 400}, {6, 6, 300}}) {
        seed_random();
        const TestProblem one = build_test_problem(Params{1, n, d, t, t, test::kP31});
        for (const int cores : {2, 3, 7, 64}) {
            seed_random();
            const TestProblem many = build_test_problem(Params{cores, n, d, t, t, test::kP31});
            ASSERT_EQ(many.A.t, one.A.t);
            EXPECT_TRUE(std::equal(one.A.mons.get(), one.A.mons.get() + one.A.t, many.A.mons.get()));
            EXPECT_TRUE(std::equal(one.A.coef.get(), one.A.coef.get() + one.A.t, many.A.coef.get()));
        }
    }
}

}  // namespace
}  // namespace lift
