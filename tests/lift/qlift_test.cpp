// QLIFT on the programs' random problems: the lifted factors, the events for every NumCores,
// the calls it refuses and the choices of points that all collide.
#include "lift/qlift.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/qlift_reference.hpp"
#include "tests/support/recorded_qlift_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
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
    test::RecordedQliftEvents events;
};

// QLIFT's problem: A, f0 and g0 as canonical arrays of their own, which QLIFT may overwrite.
struct Terms {
    test::SparseTerms A, f0, g0;
    explicit Terms(const test::LiftProblem& P)
        : A(test::terms_of(P.A)), f0(test::terms_of(P.f0)), g0(test::terms_of(P.g0)) {}
};

// QLIFT at x_j = 3 on the terms (the first nf of f0 when nf >= 0), its points from `stream`
// (nullptr: the run's stream).
LiftedFactors call_qlift(int cores, Terms in, int j, std::int64_t p, QliftEvents* events, int nf = -1,
                         RandomStream* stream = nullptr) {
    const Modulus mod(static_cast<std::uint64_t>(p));
    const auto nf0 = static_cast<std::size_t>(nf < 0 ? in.f0.size() : nf);
    const QliftProblem pr{{in.A.coef, in.A.mons},
                          {std::span(in.f0.coef).first(nf0), std::span(in.f0.mons).first(nf0)},
                          {in.g0.coef, in.g0.mons},
                          j,
                          mod};
    QliftOptions options;
    options.NumCores = cores;
    options.events = events;
    options.stream = stream;
    return QLIFT(pr, test::kLiftAlpha, options);
}

// Draws the programs' problem for c from a freshly seeded stream and lifts it, the stream
// going on from the draws as in the programs.
LiftRun lift_problem(const Case& c, int cores, test::LiftProblem* keep = nullptr) {
    test::LiftProblem P = test::drawn_problem(c.n, c.d, c.nf, c.ng, c.p);
    LiftRun r{};
    r.lifted = call_qlift(cores, Terms(P), c.n, c.p, &r.events);
    r.result = qlift_result(r.lifted.end);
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
            ASSERT_EQ(r.result, 2);
            EXPECT_EQ(r.lifted.end, QliftEnd::kDone);
            EXPECT_EQ(test::to_map(r.lifted.f.view().coef, r.lifted.f.view().mons, c.p), P.f);
            EXPECT_EQ(test::to_map(r.lifted.g.view().coef, r.lifted.g.view().mons, c.p), P.g);
            ASSERT_FALSE(r.events.events.empty());
            EXPECT_EQ(r.events.events.back(), "finished()");
            // The figures reported are those handed back.
            EXPECT_EQ(r.events.timings, 1);
            EXPECT_EQ(r.events.figures.s, r.lifted.figures.s);
            EXPECT_EQ(r.events.figures.time, r.lifted.figures.time);
            EXPECT_EQ(r.events.sort, r.lifted.figures.sort);
            EXPECT_EQ(r.events.init, r.lifted.figures.init);
            EXPECT_EQ(r.lifted.figures.wait, -1);  // QLIFT's own images wait for no part
        }
    }
}

// The events but the first, which names NumCores.
std::vector<std::string> after_start(const test::RecordedQliftEvents& r) {
    EXPECT_FALSE(r.events.empty());
    return r.events.empty() ? r.events : std::vector<std::string>(r.events.begin() + 1, r.events.end());
}

TEST(Qlift, EventsDoNotDependOnNumCores) {
    const Case c{6, 4, 400, 300, test::kP31};
    const LiftRun one = lift_problem(c, 1);
    for (int cores : {2, 8}) {
        SCOPED_TRACE(cores);
        const LiftRun r = lift_problem(c, cores);
        EXPECT_EQ(r.events.events.front(), "started(6, 2147483647, 3, " + std::to_string(cores) + ")");
        EXPECT_EQ(after_start(r.events), after_start(one.events));
    }
}

TEST(Qlift, RejectedCallsPrintNothing) {
    const test::LiftProblem P = test::drawn_problem(5, 3, 30, 30, test::kP31);
    constexpr struct {
        int cores, j;
        std::int64_t p;
    } kRejected[] = {{1, 3, test::kP31}, {1, 32, test::kP31}, {0, 5, test::kP31}, {65, 5, test::kP31}, {1, 5, 2}};
    for (const auto& r : kRejected) {
        SCOPED_TRACE(testing::Message() << "NumCores=" << r.cores << " j=" << r.j << " p=" << r.p);
        test::RecordedQliftEvents events;
        const LiftedFactors lifted = call_qlift(r.cores, Terms(P), r.j, r.p, &events);
        EXPECT_EQ(lifted.end, QliftEnd::kBadArguments);
        EXPECT_EQ(qlift_result(lifted.end), 1);
        EXPECT_TRUE(events.events.empty());
    }
}

TEST(Qlift, DegreesThatDoNotAddUpAreRejected) {
    const test::LiftProblem P = test::drawn_problem(5, 3, 30, 30, test::kP31);
    // Only the first term of f's image (free of x1): the degrees in x1 no longer add up.
    EXPECT_EQ(call_qlift(1, Terms(P), 5, test::kP31, nullptr, 1).end, QliftEnd::kDegreesDiffer);
    test::RecordedQliftEvents events;
    const LiftedFactors lifted = call_qlift(1, Terms(P), 5, test::kP31, &events, 1);
    EXPECT_EQ(lifted.end, QliftEnd::kDegreesDiffer);
    EXPECT_EQ(qlift_result(lifted.end), 1);
    // The degrees, and no more.
    const test::SparseMap f0{*P.f0.begin()};
    const auto deg = [](const test::SparseMap& X, int nv, int v) {
        return static_cast<long long>(test::degree(X, nv, v));
    };
    const std::vector<std::string> want{"started(5, 2147483647, 3, 1)",
                                        test::entry("degrees", deg(f0, 4, 1), deg(f0, 4, 2), deg(P.g0, 4, 1),
                                                    deg(P.g0, 4, 2), deg(P.A, 5, 1), deg(P.A, 5, 2), deg(P.A, 5, 5))};
    EXPECT_EQ(events.events, want);
}

TEST(Qlift, ThreeCollidingChoicesOfPointsFail) {
    // Over Z_5 every ratio is one of four values: a group of five or more terms always collides.
    const LiftRun r = lift_problem(Case{5, 3, 300, 300, test::kP5}, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lifted.end, QliftEnd::kPointsRejected);
    // After the degrees and the groups, each of the three draws is rejected (f's groups are
    // checked first and already collide), and then the call.
    const auto& e = r.events.events;
    ASSERT_EQ(e.size(), 11u);
    EXPECT_TRUE(e[3].starts_with("support_groups("));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(e[4 + 2 * k].starts_with("points_drawn([")) << e[4 + 2 * k];
        EXPECT_EQ(e[5 + 2 * k], "points_collide_f()");
    }
    EXPECT_EQ(e.back(), "points_rejected()");
}

// The points_drawn events of a call.
std::vector<std::string> drawn_points(const test::RecordedQliftEvents& r) {
    std::vector<std::string> out;
    for (const std::string& e : r.events)
        if (e.starts_with("points_drawn(")) out.push_back(e);
    return out;
}

// QLIFT and its trivariate liftings draw from the stream they are given, and from no other.
TEST(Qlift, DrawsItsPointsFromTheStreamItIsGiven) {
    const Case c{7, 3, 80, 60, test::kP31};
    const test::LiftProblem P = test::drawn_problem(c.n, c.d, c.nf, c.ng, c.p);
    constexpr std::uint64_t kSeed = 12345;
    // The run's stream from the seed's state, and a stream of the caller's from the same state.
    seed_random(kSeed);
    test::RecordedQliftEvents from_run;
    ASSERT_EQ(call_qlift(1, Terms(P), c.n, c.p, &from_run).end, QliftEnd::kDone);
    RandomStream own = RandomStream::seeded(kSeed);
    const std::uint64_t run_state = run_stream.state();
    test::RecordedQliftEvents from_own;
    const LiftedFactors lifted = call_qlift(1, Terms(P), c.n, c.p, &from_own, -1, &own);
    EXPECT_EQ(run_stream.state(), run_state);  // neither QLIFT nor its liftings drew from it
    ASSERT_EQ(lifted.end, QliftEnd::kDone);
    EXPECT_EQ(test::to_map(lifted.f.view().coef, lifted.f.view().mons, c.p), P.f);
    ASSERT_FALSE(drawn_points(from_own).empty());
    EXPECT_EQ(drawn_points(from_own), drawn_points(from_run));
    EXPECT_NE(own.state(), RandomStream::seeded(kSeed).state());
    // Another state, other points.
    RandomStream other = RandomStream::seeded(kSeed + 1);
    test::RecordedQliftEvents from_other;
    ASSERT_EQ(call_qlift(1, Terms(P), c.n, c.p, &from_other, -1, &other).end, QliftEnd::kDone);
    EXPECT_NE(drawn_points(from_other), drawn_points(from_own));
}

}  // namespace
}  // namespace lift
