#include "hensel/trivariate.hpp"

#include "arith/residue.hpp"
#include "base/random.hpp"
#include "fft/primitive.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/recorded_events.hpp"
#include "tests/support/trivariate_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lift {
namespace {

using test::Packed;
using test::Trivar;

// The word-size primes: 3 * 2^30 + 1 and 87 * 2^56 + 1 with transforms, the others (2^31 - 1
// among them) without, for x-degrees above 1.
using test::kWordPrimes;

// A lifting problem: A = f * g and the images of f and g at y = alpha.
struct Problem {
    Trivar f, g;
    Packed a, fa, ga;
    std::uint64_t alpha;
    std::int64_t p;
};

SparseView view(const Packed& a) { return {a.c, a.m}; }

Problem make_problem(Trivar f, Trivar g, std::uint64_t alpha, std::int64_t p) {
    Problem P{std::move(f), std::move(g), {}, {}, {}, alpha, p};
    P.a = test::pack_trivariate(test::naive_trivariate_mul(P.f, P.g, p));
    P.fa = test::image_at_y(P.f, alpha, p);
    P.ga = test::image_at_y(P.g, alpha, p);
    return P;
}

// Factor shapes: degrees in x, y, z and the number of random terms.
struct Shape {
    int dx, dy, dz, terms;
};

Problem random_problem(std::uint64_t rng_seed, Shape fs, Shape gs, std::int64_t p) {
    std::mt19937_64 rng(rng_seed);
    Trivar f = test::random_monic_trivariate(rng, fs.dx, fs.dy, fs.dz, fs.terms, p);
    Trivar g = test::random_monic_trivariate(rng, gs.dx, gs.dy, gs.dz, gs.terms, p);
    const auto alpha = std::uniform_int_distribution<std::uint64_t>(1, static_cast<std::uint64_t>(p) - 1)(rng);
    return make_problem(std::move(f), std::move(g), alpha, p);
}

// One term of an output row.
struct Term {
    std::int64_t mon;
    std::uint64_t coef;
    bool operator==(const Term&) const = default;
};
using Rows = std::vector<std::vector<Term>>;

struct Outcome {
    Lift2End end = Lift2End::kLifted;
    std::vector<std::string> events;  // the events of the call, recorded
    std::string out;                  // the events, one a line (for messages)
    int dF = -7, dG = -7;             // -7: not written
    Rows frows, grows;
    std::uint64_t seed_after = 0;
};

constexpr std::uint64_t kStartSeed = 0x243f6a8885a308d3ULL;

// Reads the output rows of one factor, checking that every row is strictly increasing and
// holds no zero coefficient, and that the rows above the factor's y-degree, up to the
// problem's, are empty.
Rows read_rows(const LiftedTrivar& L, int dy) {
    Rows rows;
    for (int k = 0; k <= dy; ++k) {
        std::vector<Term> row;
        for (int t = 0; t < L.terms[k]; ++t) {
            row.push_back(Term{L.mons[k][t], L.coef[k][t]});
            EXPECT_NE(L.coef[k][t], 0u) << "row " << k << " term " << t;
            if (t > 0) {
                EXPECT_LT(L.mons[k][t - 1], L.mons[k][t]) << "row " << k << " term " << t;
            }
        }
        if (k > L.dy) {
            EXPECT_TRUE(row.empty()) << "row " << k << " above the y-degree " << L.dy;
        } else {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Calls the lifting with slot tables sized exactly for the problem (or with `room` more in
// every dimension), drawing from a stream of its own from the state kStartSeed: the run's
// stream is left as it was.
Outcome run_lift(const Problem& P, int cores, int room = 0) {
    const Trivar A = test::naive_trivariate_mul(P.f, P.g, P.p);
    const int dx = test::trivariate_degree(A, 0), dy = test::trivariate_degree(A, 1),
              dz = test::trivariate_degree(A, 2);
    SlotTable Sf(dz + 1 + room, dy + room, dx + room), Sg(dz + 1 + room, dy + room, dx + room);
    LiftedTrivar F, G;

    Outcome o;
    seed_random();
    RandomStream stream(kStartSeed);
    test::Recording<> events;
    const Modulus mod(static_cast<std::uint64_t>(P.p));
    o.end = HenselLift2({view(P.a), view(P.fa), view(P.ga), P.alpha, mod, cores}, stream, Sf, Sg, F, G, &events);
    EXPECT_EQ(run_stream.state(), RandomStream{}.state()) << "a draw from the run's stream";
    o.events = events.events;
    for (const auto& e : o.events) o.out += e + "\n";
    o.seed_after = stream.state();
    if (o.end == Lift2End::kLifted) {
        o.dF = F.dy;
        o.dG = G.dy;
        o.frows = read_rows(F, Sf.max_dy());
        o.grows = read_rows(G, Sg.max_dy());
    } else {
        EXPECT_EQ(F.terms, nullptr) << "f written on failure";
        EXPECT_EQ(G.terms, nullptr) << "g written on failure";
    }
    return o;
}

Trivar as_trivariate(const Rows& rows) {
    Trivar r;
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (const Term& t : rows[k])
            r[test::TriExps{static_cast<int>(t.mon & 0x7fffffff), static_cast<int>(k), static_cast<int>(t.mon >> 31)}] =
                t.coef;
    return r;
}

// The first `count` points the lifting draws from kStartSeed: non-zero and pairwise
// distinct; *after receives the random state once they are drawn.
std::vector<std::uint64_t> points_from_start(int count, std::int64_t p, std::uint64_t* after = nullptr) {
    seed_random();
    run_stream = RandomStream(kStartSeed);
    std::vector<std::uint64_t> z;
    while (static_cast<int>(z.size()) < count) {
        const auto v = static_cast<std::uint64_t>(rand64s(p));
        if (v != 0 && std::find(z.begin(), z.end(), v) == z.end()) z.push_back(v);
    }
    if (after) *after = run_stream.state();
    return z;
}

int occurrences(const std::vector<std::string>& events, const std::string& what) {
    return static_cast<int>(std::count(events.begin(), events.end(), what));
}

const std::string kCommonFactor = "hensel1_common_factor()";

struct Case {
    const char* name;
    Shape f, g;
    int cores;
};

constexpr Case kCases[] = {
    {"small", {2, 2, 3, 6}, {2, 1, 2, 4}, 2},
    {"z-degrees 5 and 1", {3, 2, 5, 8}, {2, 2, 1, 5}, 3},
    {"g free of z", {3, 2, 4, 8}, {2, 2, 0, 4}, 4},
    {"A free of z", {2, 2, 0, 4}, {3, 1, 0, 4}, 4},
    {"A free of y", {2, 0, 3, 4}, {2, 0, 2, 4}, 2},
    {"equal z-degrees", {2, 1, 4, 6}, {2, 2, 4, 6}, 8},
    {"f of z-degree 22", {2, 2, 22, 20}, {2, 1, 3, 5}, 4},
    {"g of z-degree 21", {1, 1, 2, 3}, {2, 2, 21, 20}, 3},
    {"x-degree 11", {6, 3, 3, 15}, {5, 2, 2, 10}, 3},
    {"dense", {4, 3, 4, 90}, {3, 3, 3, 60}, 4},  // below 2^31: images from the table of A
};

TEST(HenselLift2, LiftedFactorsAreTheFactors) {
    for (const Case& c : kCases)
        for (std::int64_t p : kWordPrimes)
            for (std::uint64_t s = 1; s <= 2; ++s) {
                const Problem P = random_problem(s, c.f, c.g, p);
                SCOPED_TRACE(::testing::Message() << c.name << " p=" << p << " seed=" << s << " cores=" << c.cores);
                const Outcome o = run_lift(P, c.cores);
                ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
                EXPECT_EQ(o.dF, test::trivariate_degree(P.f, 1));
                EXPECT_EQ(o.dG, test::trivariate_degree(P.g, 1));
                EXPECT_EQ(as_trivariate(o.frows), P.f);
                EXPECT_EQ(as_trivariate(o.grows), P.g);
                EXPECT_TRUE(o.events.empty()) << o.out;
            }
}

// Tables with room to spare give the same factors, with empty rows up to the tables' room.
TEST(HenselLift2, RoomierSlotTablesGiveTheSameRows) {
    for (std::int64_t p : kWordPrimes) {
        const Problem P = random_problem(5, {3, 2, 5, 8}, {2, 2, 1, 5}, p);
        SCOPED_TRACE(::testing::Message() << "p=" << p);
        const Outcome exact = run_lift(P, 2);
        const Outcome roomy = run_lift(P, 2, 3);
        ASSERT_EQ(roomy.end, Lift2End::kLifted) << roomy.out;
        EXPECT_EQ(roomy.frows, exact.frows);
        EXPECT_EQ(roomy.grows, exact.grows);
        EXPECT_EQ(roomy.seed_after, exact.seed_after);
    }
}

// Tables too small for the problem: its event and end, nothing drawn.
TEST(HenselLift2, SlotTablesTooSmall) {
    const Problem P = random_problem(5, {3, 2, 5, 8}, {2, 2, 1, 5}, test::kP31);
    SlotTable Sf(6, 4, 5), Sg(6, 4, 5);  // A has z-degree 6: seven slots needed
    LiftedTrivar F, G;
    run_stream = RandomStream(kStartSeed);
    test::Recording<> events;
    const Modulus mod(static_cast<std::uint64_t>(P.p));
    const Lift2End r =
        HenselLift2({view(P.a), view(P.fa), view(P.ga), P.alpha, mod, 1}, run_stream, Sf, Sg, F, G, &events);
    EXPECT_EQ(events.events, std::vector<std::string>{"hensel2_slot_tables_too_small(5, 4, 6)"});
    EXPECT_EQ(r, Lift2End::kSlotTablesTooSmall);
    EXPECT_EQ(run_stream.state(), kStartSeed);
    EXPECT_EQ(F.terms, nullptr);
}

TEST(HenselLift2, EveryNumCoresGivesTheSameRowsAndPoints) {
    constexpr Case kShapes[] = {{"z-degrees 5 and 1", {3, 2, 5, 8}, {2, 2, 1, 5}, 0},
                                {"f of z-degree 22", {2, 2, 22, 20}, {2, 1, 3, 5}, 0},
                                {"g of z-degree 21", {1, 1, 2, 3}, {2, 2, 21, 20}, 0}};
    for (const Case& c : kShapes)
        for (std::int64_t p : kWordPrimes) {
            const Problem P = random_problem(7, c.f, c.g, p);
            SCOPED_TRACE(::testing::Message() << c.name << " p=" << p);
            const Outcome one = run_lift(P, 1);
            ASSERT_EQ(one.end, Lift2End::kLifted) << one.out;
            for (int cores : {2, 3, 8, 0, -3}) {
                const Outcome o = run_lift(P, cores);
                ASSERT_EQ(o.end, Lift2End::kLifted) << "cores=" << cores << "\n" << o.out;
                EXPECT_EQ(o.frows, one.frows) << "cores=" << cores;
                EXPECT_EQ(o.grows, one.grows) << "cores=" << cores;
                EXPECT_EQ(o.seed_after, one.seed_after) << "cores=" << cores;
            }
        }
}

// Batches never hold an image the interpolation does not use: with z-degrees a and b,
// max(a, b) + 1 points are drawn whatever the batch size (for 5 and 1 with 3 or more cores
// the batches are of 3, 2 and 1 images).
TEST(HenselLift2, DrawsOnePointPerImageUsed) {
    constexpr struct {
        Shape f, g;
        int images;
    } kDraws[] = {
        {{3, 2, 5, 8}, {2, 2, 1, 5}, 6}, {{2, 1, 3, 6}, {2, 2, 3, 6}, 4},    {{2, 2, 1, 4}, {2, 1, 0, 4}, 2},
        {{2, 2, 0, 4}, {3, 1, 0, 4}, 1}, {{2, 2, 22, 20}, {2, 1, 3, 5}, 23},
    };
    for (const auto& c : kDraws)
        for (std::int64_t p : kWordPrimes)
            for (int cores : {1, 2, 3, 8}) {
                const Problem P = random_problem(3, c.f, c.g, p);
                SCOPED_TRACE(::testing::Message() << "p=" << p << " cores=" << cores << " images=" << c.images);
                std::uint64_t expected = 0;
                points_from_start(c.images, p, &expected);
                const Outcome o = run_lift(P, cores);
                ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
                EXPECT_EQ(o.seed_after, expected);
            }
}

// A problem whose images at the points drawn at the given positions are not coprime (both
// factors vanish at x = 0 there); every other image lifts.
Problem failing_at(std::uint64_t rng_seed, Shape fs, Shape gs, std::int64_t p, const std::vector<int>& positions) {
    const Problem base = random_problem(rng_seed, fs, gs, p);
    int last = 0;
    for (int q : positions) last = std::max(last, q);
    const std::vector<std::uint64_t> z = points_from_start(last + 1, p);
    std::vector<std::uint64_t> bad;
    for (int q : positions) bad.push_back(z[q]);
    return make_problem(test::with_root_at_zero(base.f, base.alpha, bad, p),
                        test::with_root_at_zero(base.g, base.alpha, bad, p), base.alpha, p);
}

TEST(HenselLift2, FailedImagesAreReplacedByFreshPoints) {
    constexpr Shape kF{3, 2, 5, 8}, kG{2, 2, 1, 5};  // 6 images
    const std::vector<std::vector<int>> kPositions = {{0}, {1}, {2}, {1, 2}, {0, 5}};
    for (std::int64_t p : kWordPrimes)
        for (const auto& positions : kPositions) {
            const Problem P = failing_at(11, kF, kG, p, positions);
            const int failures = static_cast<int>(positions.size());
            std::uint64_t expected = 0;
            points_from_start(6 + failures, p, &expected);
            Rows frows, grows;
            for (int cores : {1, 3, 8}) {
                SCOPED_TRACE(::testing::Message() << "p=" << p << " cores=" << cores << " failing at "
                                                  << ::testing::PrintToString(positions));
                const Outcome o = run_lift(P, cores);
                ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
                EXPECT_EQ(as_trivariate(o.frows), P.f);
                EXPECT_EQ(as_trivariate(o.grows), P.g);
                // One event per failed image, and no other.
                EXPECT_EQ(o.events, std::vector<std::string>(static_cast<std::size_t>(failures), kCommonFactor))
                    << o.out;
                EXPECT_EQ(o.seed_after, expected);
                if (frows.empty()) {
                    frows = o.frows;
                    grows = o.grows;
                } else {
                    EXPECT_EQ(o.frows, frows);
                    EXPECT_EQ(o.grows, grows);
                }
            }
        }
}

TEST(HenselLift2, ZeroCoefficientOfAPowerOfYHasNoTerms) {
    for (std::int64_t p : kWordPrimes) {
        SCOPED_TRACE(::testing::Message() << "p=" << p);
        std::mt19937_64 rng(4);
        Trivar f = test::random_monic_trivariate(rng, 3, 3, 3, 12, p);
        std::erase_if(f, [](const auto& term) { return term.first[1] == 1; });
        const Trivar g = test::random_monic_trivariate(rng, 2, 1, 2, 5, p);
        const Outcome o = run_lift(make_problem(f, g, 99, p), 2);
        ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
        ASSERT_EQ(o.frows.size(), 4u);
        EXPECT_TRUE(o.frows[1].empty());
        EXPECT_EQ(as_trivariate(o.frows), f);
        EXPECT_EQ(as_trivariate(o.grows), g);
    }
}

// x-degrees 0 and 1 of A give transform lengths 1 and 2, which every odd prime admits; the
// primitive element is then found once per call, and reported where it is not built in.
TEST(HenselLift2, ShortTransforms) {
    const Trivar lines[] = {
        {{{0, 0, 0}, 1}, {{0, 0, 1}, 2}},                                  // 1 + 2z
        {{{1, 0, 0}, 1}, {{0, 1, 0}, 4}, {{0, 0, 2}, 5}, {{0, 1, 1}, 6}},  // x + 4y + 5z^2 + 6yz
    };
    const Trivar g{{{0, 0, 0}, 3}, {{0, 0, 1}, 1}};  // 3 + z
    for (std::int64_t p : kWordPrimes)
        for (const Trivar& f : lines) {
            SCOPED_TRACE(::testing::Message() << "p=" << p << " deg_x f=" << test::trivariate_degree(f, 0));
            const Outcome o = run_lift(make_problem(f, g, 10, p), 3);
            ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
            EXPECT_EQ(as_trivariate(o.frows), f);
            EXPECT_EQ(as_trivariate(o.grows), g);
            const bool built_in = !getprimelem64s(Modulus(p)).searched;
            EXPECT_EQ(o.events, built_in ? std::vector<std::string>{}
                                         : std::vector<std::string>{test::entry(
                                               "primitive_element", static_cast<long long>(p),
                                               static_cast<long long>(smallest_primitive_element(Modulus(p))))})
                << o.out;
        }
}

// f's coefficient of y^2 is 5 x z^2 (z - z_b), z_b the point drawn at position b: the image there
// has a lower y-degree than the others and still lifts.
TEST(HenselLift2, ImagesOfLowerYDegree) {
    for (std::int64_t p : kWordPrimes)
        for (int b : {0, 2, 5})
            for (int cores : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << "p=" << p << " cores=" << cores << " position " << b);
                const auto P_ = static_cast<std::uint64_t>(p);
                std::mt19937_64 rng(21);
                Trivar f = test::random_monic_trivariate(rng, 3, 1, 5, 8, p);
                const Trivar g = test::random_monic_trivariate(rng, 2, 2, 1, 5, p);
                const std::uint64_t zb = points_from_start(b + 1, p).back();
                f[test::TriExps{1, 2, 3}] = 5;
                f[test::TriExps{1, 2, 2}] = mul64s(P_ - 5, zb, P_);
                const Problem P = make_problem(f, g, 777, p);
                const Outcome o = run_lift(P, cores);
                ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
                EXPECT_EQ(o.dF, 2);
                EXPECT_EQ(as_trivariate(o.frows), P.f);
                EXPECT_EQ(as_trivariate(o.grows), P.g);
            }
}

TEST(HenselLift2, ThirdFailureEndsTheCall) {
    constexpr Shape kF{3, 2, 5, 8}, kG{2, 2, 1, 5};
    for (std::int64_t p : kWordPrimes)
        for (int cores : {1, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << "p=" << p << " cores=" << cores);
            const Outcome o = run_lift(failing_at(5, kF, kG, p, {1, 2, 4}), cores);
            EXPECT_EQ(o.end, Lift2End::kFailureLimit);
            EXPECT_EQ(o.dF, -7);
            EXPECT_EQ(o.dG, -7);
            const std::vector<std::string> want{kCommonFactor, kCommonFactor, kCommonFactor,
                                                "hensel2_failure_limit(3)"};
            EXPECT_EQ(o.events, want) << o.out;
        }
}

// f = g: no image is coprime. A batch of three fails at once and ends the call too.
TEST(HenselLift2, EqualFactorsFailEveryImage) {
    for (std::int64_t p : kWordPrimes)
        for (const Shape s : {Shape{2, 1, 0, 4}, Shape{2, 1, 3, 5}})
            for (int cores : {1, 8}) {
                SCOPED_TRACE(::testing::Message() << "p=" << p << " cores=" << cores << " dz=" << 2 * s.dz);
                std::mt19937_64 rng(9);
                const Trivar f = test::random_monic_trivariate(rng, s.dx, s.dy, s.dz, s.terms, p);
                const Outcome o = run_lift(make_problem(f, f, 12345, p), cores);
                EXPECT_EQ(o.end, Lift2End::kFailureLimit);
                EXPECT_EQ(occurrences(o.events, kCommonFactor), 3) << o.out;
                EXPECT_EQ(occurrences(o.events, "hensel2_failure_limit(3)"), 1) << o.out;
            }
}

// Over Z_7 there are six points, and A of z-degree 7 needs seven images: once the points
// taken and the failed ones use up all six, the call ends (with its event) instead of drawing
// forever.
TEST(HenselLift2, SmallFieldRunsOutOfPoints) {
    for (std::uint64_t rng_seed : {1, 2, 3})
        for (int cores : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "seed=" << rng_seed << " cores=" << cores);
            const Outcome o = run_lift(random_problem(rng_seed, {2, 1, 6, 5}, {1, 1, 1, 2}, 7), cores);
            EXPECT_EQ(o.end, Lift2End::kNoPointLeft);
            EXPECT_EQ(o.dF, -7);
            const int failed = occurrences(o.events, kCommonFactor);
            ASSERT_FALSE(o.events.empty());
            EXPECT_EQ(o.events.back(), test::entry("hensel2_no_point_left", 7LL - failed)) << o.out;
            EXPECT_EQ(o.events.size(), static_cast<std::size_t>(failed) + 1) << o.out;
        }
}

// Over Z_11, A of z-degree 9 with g free of z takes all ten non-zero residues as points.
TEST(HenselLift2, SmallFieldUsesEveryPoint) {
    for (int cores : {1, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << "cores=" << cores);
        const Problem P = random_problem(4, {2, 1, 9, 6}, {1, 1, 0, 1}, 11);
        const Outcome o = run_lift(P, cores);
        ASSERT_EQ(o.end, Lift2End::kLifted) << o.out;
        EXPECT_EQ(as_trivariate(o.frows), P.f);
        EXPECT_EQ(as_trivariate(o.grows), P.g);
    }
}

}  // namespace
}  // namespace lift
