// The driver's test problem built in this process: f, g, A = f*g and the images against naive
// computations, the first draws of the stream, and the comparison of lifted with built factors.
// (Both programs' printed runs are compared with stored outputs in reference_runs_test.cpp.)
#include "driver/problem.hpp"

#include "base/random.hpp"
#include "sparse/monomial.hpp"
#include "sparse/sparse.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace lift {
namespace {

// The problem the driver hands to the lifting: f and g drawn from the stream as every run
// starts it, A = f*g and the images of f and g at x_n = 3.
TEST(TestProblemBuild, FactorsProductAndImages) {
    const struct {
        int n, d, nf, ng;
        std::int64_t p;
    } kCases[] = {{2, 5, 3, 3, test::kP31},
                  {3, 4, 60, 40, test::kFourier32},
                  {5, 3, 200, 300, test::kFourier63},
                  {9, 7, 150, 100, test::kP31},
                  {12, 5, 1000, 1000, test::kP31}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "n=" << k.n << " d=" << k.d << " #f=" << k.nf << " #g=" << k.ng
                                        << " p=" << k.p);
        const Params prm{1, k.n, k.d, k.nf, k.ng, k.p};
        seed_random();
        const TestProblem prob = build_test_problem(prm);
        auto span_of = [](const SparsePoly& a) { return std::pair{a.view().coef, a.view().mons}; };
        const auto [fc, fm] = span_of(prob.f);
        const auto [gc, gm] = span_of(prob.g);
        const auto [ac, am] = span_of(prob.A);
        const auto [fic, fim] = span_of(prob.fi);
        const auto [gic, gim] = span_of(prob.gi);
        for (const auto& [c, m] :
             {span_of(prob.f), span_of(prob.g), span_of(prob.A), span_of(prob.fi), span_of(prob.gi)})
            ASSERT_TRUE(test::is_canonical(c, m));
        ASSERT_LE(prob.f.t, k.nf);
        ASSERT_LE(prob.g.t, k.ng);
        // Monic in x1 of degree d: the largest monomial is x1^d with coefficient 1.
        const int top = field_width(k.n) * (k.n - 1);
        EXPECT_EQ(fm.back(), std::int64_t{k.d} << top);
        EXPECT_EQ(fc.back(), 1u);
        EXPECT_EQ(gm.back(), std::int64_t{k.d} << top);
        const auto f = test::to_map(fc, fm, k.p), g = test::to_map(gc, gm, k.p);
        EXPECT_EQ(test::to_map(ac, am, k.p), test::naive_mul(f, g, k.p));
        EXPECT_EQ(test::to_map(fic, fim, k.p), test::naive_eval_last(f, k.n, kAlpha, k.p));
        EXPECT_EQ(test::to_map(gic, gim, k.p), test::naive_eval_last(g, k.n, kAlpha, k.p));
        int deg[kDegreeTable];
        polnsparsevecdeg64s(prob.A.mons.get(), prob.A.t, k.n, deg);
        for (int i = 0; i < k.n; ++i) EXPECT_EQ(prob.degA[i], deg[i]) << i;
        EXPECT_EQ(prob.degA[k.n - 1], 2 * k.d);

        // The same stream state gives the same problem.
        seed_random();
        const TestProblem again = build_test_problem(prm);
        ASSERT_EQ(again.A.t, prob.A.t);
        EXPECT_TRUE(std::equal(am.begin(), am.end(), again.A.mons.get()));
        EXPECT_TRUE(std::equal(ac.begin(), ac.end(), again.A.coef.get()));
        EXPECT_TRUE(std::equal(fic.begin(), fic.end(), again.fi.coef.get()));
        EXPECT_TRUE(std::equal(gim.begin(), gim.end(), again.gi.mons.get()));
    }
}

TEST(TestProblemBuild, TheFirstDrawsOfTheStream) {
    // n = 2, d = 5, three terms: 1600764953 x2, 1058107891 x1^4 x2^4 and x1^5, sorted.
    seed_random();
    const TestProblem prob = build_test_problem(Params{1, 2, 5, 3, 3, test::kP31});
    ASSERT_EQ(prob.f.t, 3);
    const std::int64_t wm[] = {1, (std::int64_t{4} << 31) + 4, std::int64_t{5} << 31};
    const std::uint64_t wc[] = {1600764953, 1058107891, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prob.f.mons[i], wm[i]) << i;
        EXPECT_EQ(prob.f.coef[i], wc[i]) << i;
    }
}

// The driver's comparison of lifted and built factors, on both outcomes.
TEST(TestProblemCheck, SamePolynomialComparesCanonicalForms) {
    constexpr std::int64_t p = 101;
    SparsePoly a = SparsePoly::with_room(3);
    a.t = 3;
    const std::uint64_t ac[] = {4, 7, 9};
    const std::int64_t am[] = {1, 5, 8};
    for (int i = 0; i < 3; ++i) {
        a.coef[i] = ac[i];
        a.mons[i] = am[i];
    }
    auto lifted = [](std::initializer_list<std::uint64_t> c, std::initializer_list<std::int64_t> m) {
        SparsePoly x = SparsePoly::with_room(static_cast<int>(c.size()));
        std::copy(c.begin(), c.end(), x.coef.get());
        std::copy(m.begin(), m.end(), x.mons.get());
        x.t = static_cast<int>(c.size());
        return x;
    };
    struct Comparison {
        const char* what;
        SparsePoly x;
        bool same;
    } cases[] = {
        {"the same terms, shuffled, one split in two", lifted({9, 3, 7, 1}, {8, 1, 5, 1}), true},
        {"a coefficient differs", lifted({4, 7, 10}, {1, 5, 8}), false},
        {"a term missing", lifted({4, 7}, {1, 5}), false},
        {"a monomial differs", lifted({4, 7, 9}, {1, 6, 8}), false},
    };
    const Modulus mod(static_cast<std::uint64_t>(p));
    for (auto& c : cases) EXPECT_EQ(same_polynomial(c.x, a.view(), mod), c.same) << c.what;
}

}  // namespace
}  // namespace lift
