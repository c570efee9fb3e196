#include "lift/qlift.hpp"

#include "driver/args.hpp"
#include "driver/problem.hpp"
#include "poly/random.hpp"
#include "poly/sparse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lift {
namespace {

struct Case {
    int n, d, nf, ng;
    std::int64_t p;
};

std::string describe(const Case& c, int cores) {
    return "n=" + std::to_string(c.n) + " d=" + std::to_string(c.d) + " #f=" + std::to_string(c.nf) +
           " #g=" + std::to_string(c.ng) + " p=" + std::to_string(c.p) + " NumCores=" + std::to_string(cores);
}

// The terms of a sparse polynomial, sorted and combined.
std::vector<std::pair<std::int64_t, std::uint64_t>> canonical(const std::uint64_t* c, const std::int64_t* m, int t,
                                                              std::int64_t p) {
    std::vector<std::uint64_t> cc(c, c + t);
    std::vector<std::int64_t> mm(m, m + t);
    const int k = pol2simp64s(cc.data(), mm.data(), t, p);
    std::vector<std::pair<std::int64_t, std::uint64_t>> terms;
    for (int i = 0; i < k; ++i) terms.emplace_back(mm[i], cc[i]);
    return terms;
}

struct LiftRun {
    int result;
    LiftedFactors lifted;
    std::string out;
};

// Builds the driver's problem for c from a fresh random stream and lifts it.
LiftRun lift_problem(const Case& c, int cores, TestProblem* keep = nullptr) {
    seed_random();
    TestProblem prob = build_test_problem(Params{cores, c.n, c.d, c.nf, c.ng, c.p});
    LiftRun r{};
    testing::internal::CaptureStdout();
    r.result = QLIFT(cores, prob.A.coef.get(), prob.A.mons.get(), prob.A.t, prob.fi.coef.get(), prob.fi.mons.get(),
                     prob.fi.t, prob.gi.coef.get(), prob.gi.mons.get(), prob.gi.t, c.n, 3, c.p, &r.lifted);
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    if (keep) *keep = std::move(prob);
    return r;
}

constexpr Case kCases[] = {
    {4, 3, 20, 20, 2147483647},          {5, 4, 60, 40, 2147483647},
    {6, 3, 100, 100, 0xc0000001},  // transforms in the bivariate lifting
    {7, 2, 80, 120, 0x5700000000000001}, {8, 3, 200, 150, 9223372036854775783},
    {12, 5, 300, 300, 2147483647},       {9, 3, 1, 50, 2147483647},  // f is x1^d alone
};

TEST(Qlift, LiftedFactorsEqualTheFactorsOfA) {
    for (const Case& c : kCases) {
        for (int cores : {1, 3}) {
            SCOPED_TRACE(describe(c, cores));
            TestProblem prob;
            LiftRun r = lift_problem(c, cores, &prob);
            ASSERT_EQ(r.result, 2) << r.out;
            EXPECT_EQ(r.lifted.end, QliftEnd::kDone);
            EXPECT_EQ(canonical(r.lifted.f.coef.get(), r.lifted.f.mons.get(), r.lifted.f.t, c.p),
                      canonical(prob.f.coef.get(), prob.f.mons.get(), prob.f.t, c.p));
            EXPECT_EQ(canonical(r.lifted.g.coef.get(), r.lifted.g.mons.get(), r.lifted.g.t, c.p),
                      canonical(prob.g.coef.get(), prob.g.mons.get(), prob.g.t, c.p));
            EXPECT_NE(r.out.find("QLIFT: memory cleanup done\n"), std::string::npos);
        }
    }
}

TEST(Qlift, OutputDoesNotDependOnNumCores) {
    const Case c{6, 4, 400, 300, 2147483647};
    auto strip = [](std::string s) {
        // Drop the header (it names NumCores) and the timing figures.
        std::string kept;
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t end = s.find('\n', pos);
            if (end == std::string::npos) end = s.size();
            const std::string line = s.substr(pos, end - pos);
            pos = end + 1;
            if (line.rfind("QLIFT:  j=", 0) == 0 || line.find("TIME=") != std::string::npos ||
                line.rfind("QLIFT(s=", 0) == 0)
                continue;
            kept += line + "\n";
        }
        return kept;
    };
    const std::string one = strip(lift_problem(c, 1).out);
    for (int cores : {2, 8}) EXPECT_EQ(strip(lift_problem(c, cores).out), one) << "NumCores=" << cores;
}

TEST(Qlift, RejectedCallsPrintNothing) {
    seed_random();
    TestProblem prob = build_test_problem(Params{1, 5, 3, 30, 30, 2147483647});
    constexpr struct {
        int cores, j;
        std::int64_t p;
    } kRejected[] = {{1, 3, 2147483647}, {1, 32, 2147483647}, {0, 5, 2147483647}, {65, 5, 2147483647}, {1, 5, 2}};
    for (const auto& r : kRejected) {
        testing::internal::CaptureStdout();
        LiftedFactors lifted;
        const int result =
            QLIFT(r.cores, prob.A.coef.get(), prob.A.mons.get(), prob.A.t, prob.fi.coef.get(), prob.fi.mons.get(),
                  prob.fi.t, prob.gi.coef.get(), prob.gi.mons.get(), prob.gi.t, r.j, 3, r.p, &lifted);
        std::fflush(stdout);
        EXPECT_EQ(result, 1) << "NumCores=" << r.cores << " j=" << r.j << " p=" << r.p;
        EXPECT_EQ(lifted.end, QliftEnd::kBadArguments);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(Qlift, DegreesThatDoNotAddUpAreRejected) {
    seed_random();
    TestProblem prob = build_test_problem(Params{1, 5, 3, 30, 30, 2147483647});
    testing::internal::CaptureStdout();
    // Only the first term of f's image (free of x1): the degrees in x1 no longer add up.
    LiftedFactors lifted;
    const int result = QLIFT(1, prob.A.coef.get(), prob.A.mons.get(), prob.A.t, prob.fi.coef.get(), prob.fi.mons.get(),
                             1, prob.gi.coef.get(), prob.gi.mons.get(), prob.gi.t, 5, 3, 2147483647, &lifted);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lifted.end, QliftEnd::kDegreesDiffer);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_EQ(out.rfind("QLIFT:  j=5  n=2  p=2147483647  alpha=3  NumCores=1\ndeg(f,x1)=", 0), 0u) << out;
}

TEST(Qlift, ThreeCollidingChoicesOfPointsFail) {
    // Over Z_5 every ratio is one of four values: a group of five or more terms always collides.
    const LiftRun r = lift_problem(Case{5, 3, 300, 300, 5}, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lifted.end, QliftEnd::kPointsRejected);
    std::size_t beta = 0;
    for (std::size_t pos = 0; (pos = r.out.find(" QLIFT BETA \n", pos)) != std::string::npos; ++pos) ++beta;
    EXPECT_EQ(beta, 3u);
    EXPECT_NE(r.out.find("  supp(f) evals not distinct\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("  supp(f) evals not distinct\nQLIFT  FAILED\n")) << r.out;
}

// The driver's comparison of lifted and built factors, on both outcomes.
TEST(Qlift, SamePolynomialComparesCanonicalForms) {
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
    for (auto& c : cases) EXPECT_EQ(same_polynomial(c.x, a.view(), p), c.same) << c.what;
}

}  // namespace
}  // namespace lift
