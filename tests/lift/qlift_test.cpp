// QLIFT on the programs' random problems: the lifted factors, the output for every NumCores,
// the calls it refuses and the choices of points that all collide.
#include "lift/qlift.hpp"

#include "tests/support/output_lines.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/qlift_reference.hpp"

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

struct LiftRun {
    int result;
    LiftedFactors lifted;
    std::string out;
};

// QLIFT's arguments: A, f0 and g0 as canonical arrays, which QLIFT may overwrite.
struct QliftInput {
    test::SparseTerms A, f0, g0;
    explicit QliftInput(const test::LiftProblem& P)
        : A(test::terms_of(P.A)), f0(test::terms_of(P.f0)), g0(test::terms_of(P.g0)) {}
};

int call_qlift(int cores, QliftInput in, int j, std::int64_t p, LiftedFactors* out, std::string* printed, int nf = -1) {
    testing::internal::CaptureStdout();
    const int result = QLIFT(cores, in.A.coef.data(), in.A.mons.data(), in.A.size(), in.f0.coef.data(),
                             in.f0.mons.data(), nf < 0 ? in.f0.size() : nf, in.g0.coef.data(), in.g0.mons.data(),
                             in.g0.size(), j, test::kLiftAlpha, p, out);
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

// Draws the programs' problem for c from a freshly seeded stream and lifts it, the stream
// going on from the draws as in the programs.
LiftRun lift_problem(const Case& c, int cores, test::LiftProblem* keep = nullptr) {
    test::LiftProblem P = test::drawn_problem(c.n, c.d, c.nf, c.ng, c.p);
    LiftRun r{};
    r.result = call_qlift(cores, QliftInput(P), c.n, c.p, &r.lifted, &r.out);
    if (keep) *keep = std::move(P);
    return r;
}

constexpr Case kCases[] = {
    {4, 3, 20, 20, test::kP31},         {5, 4, 60, 40, test::kP31},
    {6, 3, 100, 100, test::kFourier32},  // transforms in the bivariate lifting
    {7, 2, 80, 120, test::kFourier63},  {8, 3, 200, 150, test::kP63},
    {12, 5, 300, 300, test::kP31},      {9, 3, 1, 50, test::kP31},  // f is x1^d alone
};

TEST(Qlift, LiftedFactorsEqualTheFactorsOfA) {
    for (const Case& c : kCases) {
        for (int cores : {1, 3}) {
            SCOPED_TRACE(describe(c, cores));
            test::LiftProblem P;
            LiftRun r = lift_problem(c, cores, &P);
            ASSERT_EQ(r.result, 2) << r.out;
            EXPECT_EQ(r.lifted.end, QliftEnd::kDone);
            EXPECT_EQ(test::to_map(r.lifted.f.view().coef, r.lifted.f.view().mons, c.p), P.f);
            EXPECT_EQ(test::to_map(r.lifted.g.view().coef, r.lifted.g.view().mons, c.p), P.g);
            EXPECT_TRUE(r.out.ends_with("QLIFT: memory cleanup done\n"));
        }
    }
}

TEST(Qlift, OutputDoesNotDependOnNumCores) {
    const Case c{6, 4, 400, 300, test::kP31};
    auto masked = [](const std::string& out) {
        auto lines = test::lines_of(out);
        for (auto& l : lines) l = test::mask_time_figures(l);
        return lines;
    };
    const auto one = masked(lift_problem(c, 1).out);
    for (int cores : {2, 8})
        test::expect_lines_match(test::lines_of(lift_problem(c, cores).out), test::with_num_cores(one, cores),
                                 "NumCores=" + std::to_string(cores));
}

TEST(Qlift, RejectedCallsPrintNothing) {
    const test::LiftProblem P = test::drawn_problem(5, 3, 30, 30, test::kP31);
    constexpr struct {
        int cores, j;
        std::int64_t p;
    } kRejected[] = {{1, 3, test::kP31}, {1, 32, test::kP31}, {0, 5, test::kP31}, {65, 5, test::kP31}, {1, 5, 2}};
    for (const auto& r : kRejected) {
        SCOPED_TRACE(testing::Message() << "NumCores=" << r.cores << " j=" << r.j << " p=" << r.p);
        std::string out;
        EXPECT_EQ(call_qlift(r.cores, QliftInput(P), r.j, r.p, nullptr, &out), 1);
        EXPECT_EQ(out, "");
        LiftedFactors lifted;
        EXPECT_EQ(call_qlift(r.cores, QliftInput(P), r.j, r.p, &lifted, &out), 1);
        EXPECT_EQ(lifted.end, QliftEnd::kBadArguments);
    }
}

TEST(Qlift, DegreesThatDoNotAddUpAreRejected) {
    const test::LiftProblem P = test::drawn_problem(5, 3, 30, 30, test::kP31);
    // Only the first term of f's image (free of x1): the degrees in x1 no longer add up.
    std::string out;
    LiftedFactors lifted;
    EXPECT_EQ(call_qlift(1, QliftInput(P), 5, test::kP31, &lifted, &out, 1), 1);
    EXPECT_EQ(lifted.end, QliftEnd::kDegreesDiffer);
    EXPECT_EQ(call_qlift(1, QliftInput(P), 5, test::kP31, nullptr, &out, 1), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_EQ(out.rfind("QLIFT:  j=5  n=2  p=2147483647  alpha=3  NumCores=1\ndeg(f,x1)=", 0), 0u) << out;
}

TEST(Qlift, ThreeCollidingChoicesOfPointsFail) {
    // Over Z_5 every ratio is one of four values: a group of five or more terms always collides.
    const LiftRun r = lift_problem(Case{5, 3, 300, 300, test::kP5}, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lifted.end, QliftEnd::kPointsRejected);
    std::size_t beta = 0;
    for (std::size_t pos = 0; (pos = r.out.find(" QLIFT BETA \n", pos)) != std::string::npos; ++pos) ++beta;
    EXPECT_EQ(beta, 3u);
    EXPECT_NE(r.out.find("  supp(f) evals not distinct\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("  supp(f) evals not distinct\nQLIFT  FAILED\n")) << r.out;
}

}  // namespace
}  // namespace lift
