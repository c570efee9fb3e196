#include "hensel/bivariate.hpp"

#include "arith/residue.hpp"
#include "fft/ntt.hpp"
#include "fft/primitive.hpp"
#include "tests/support/bivariate_reference.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/recorded_events.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::Bivar;
using test::Dense;
using test::SparseBivar;
using Words = std::vector<std::uint64_t>;

using test::kIntSentinel;
using test::kSentinel;
constexpr unsigned kSeed = 20240612;

constexpr std::int64_t kP31 = test::kP31;        // 2^31 - 1: p - 1 = 2 * odd, classical only
constexpr std::int64_t kP32 = test::kFourier32;  // 3 * 2^30 + 1
constexpr std::int64_t kP63 = test::kFourier63;  // 87 * 2^56 + 1, above 2^62

Dense dense(Words c) { return test::dense_of(c); }

// One call of HenselLift1 on copies of the inputs, every array sized exactly and filled with
// the sentinel, and what it left behind.
struct Lifted {
    Lift1Result result;
    std::string out;              // the events of result, one a line (for messages)
    SparseBivar A;                // A as passed (its coefficients as the call left them)
    std::vector<Words> F, G;      // the rows
    std::vector<int> Fdeg, Gdeg;  // the degree arrays
    std::vector<Words> Fhat, Ghat;
    Words W;
    Bivar f() const { return bivar_of(F, Fdeg); }
    Bivar g() const { return bivar_of(G, Gdeg); }

    static Bivar bivar_of(const std::vector<Words>& rows, const std::vector<int>& deg) {
        std::vector<const std::uint64_t*> r;
        for (const auto& w : rows) r.push_back(w.data());
        return test::bivar_of(r.data(), deg.data());
    }
};

int max_exponent(const SparseBivar& A, int shift, std::int64_t mask) {
    int d = -1;
    for (auto m : A.mons) d = std::max(d, static_cast<int>((m >> shift) & mask));
    return d;
}

std::vector<std::uint64_t*> pointers(std::vector<Words>& rows) {
    std::vector<std::uint64_t*> r;
    for (auto& w : rows) r.push_back(w.data());
    return r;
}

// The problem of the lifting of L.A from f0 and g0 over mod (L.A's coefficients are overwritten).
Lift1Input input(SparseBivar& A, const Dense& f0, const Dense& g0, std::uint64_t alpha, const Modulus& mod) {
    return {A.coef, A.mons, {f0.c.data(), f0.deg}, {g0.c.data(), g0.deg}, alpha, mod};
}

// The arrays of a lifting of A from f0 and g0, each of the size its contract states and filled
// with the sentinel; *dy receives deg(A, y) (0 for A free of y).
Lifted sized_for(const SparseBivar& A, const Dense& f0, const Dense& g0, int* dy_out) {
    const int dx = max_exponent(A, 31, 0xffffffff);
    const int dy = std::max(max_exponent(A, 0, 0x7fffffff), 0);
    Lifted L;
    L.A = A;
    L.F.assign(static_cast<std::size_t>(dy) + 1, Words(static_cast<std::size_t>(f0.deg) + 1, kSentinel));
    L.G.assign(static_cast<std::size_t>(dy) + 1, Words(static_cast<std::size_t>(g0.deg) + 1, kSentinel));
    L.Fdeg.assign(static_cast<std::size_t>(dy) + 2, kIntSentinel);
    L.Gdeg.assign(static_cast<std::size_t>(dy) + 2, kIntSentinel);
    L.W.assign(static_cast<std::size_t>(hensel1_work_words(dx, dy)), kSentinel);
    *dy_out = dy;
    return L;
}

// n = 0: classical products; otherwise the transform length, with the tables of a primitive
// n-th root of unity.
// forward_tables_only passes the table of the root in place of that of its inverse.
Lifted lift1(const SparseBivar& A, const Dense& f0, const Dense& g0, std::uint64_t alpha, std::int64_t p, int n,
             bool forward_tables_only = false) {
    int dy = 0;
    Lifted L = sized_for(A, f0, g0, &dy);
    Words T, Tinv;
    if (n > 0) {
        const std::uint64_t w = getomega64s(Modulus(p), n);
        const auto winv = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(w), p));
        T.assign(static_cast<std::size_t>(std::max(n - 1, 1)), kSentinel);
        Tinv = T;
        MakeW64(n, w, T.data(), Modulus(p));
        MakeW64(n, forward_tables_only ? w : winv, Tinv.data(), Modulus(p));
        L.Fhat.assign(static_cast<std::size_t>(n), Words(static_cast<std::size_t>(std::max(dy, 1)), kSentinel));
        L.Ghat = L.Fhat;
    }
    auto F = pointers(L.F), G = pointers(L.G), Fhat = pointers(L.Fhat), Ghat = pointers(L.Ghat);
    const Modulus mod(static_cast<std::uint64_t>(p));
    const Hensel1Transforms transforms =
        n > 0 ? Hensel1Transforms{Fhat.data(), Ghat.data(), T.data(), Tinv.data(), n} : Hensel1Transforms{};
    L.result = HenselLift1(input(L.A, f0, g0, alpha, mod), {F.data(), L.Fdeg.data()}, {G.data(), L.Gdeg.data()},
                           L.W.data(), transforms);
    for (const auto& e : test::lift1_entries(L.result)) L.out += e + "\n";
    return L;
}

// A = f * g with its images at y = alpha.
struct Problem {
    Bivar f, g;
    SparseBivar A;
    Dense f0, g0;
};

Problem problem(const Bivar& f, const Bivar& g, std::uint64_t alpha, std::int64_t p) {
    return Problem{f, g, test::sparse_of(test::naive_mul(f, g, p)), test::eval_y(f, alpha, p),
                   test::eval_y(g, alpha, p)};
}

// The least power of two above d.
int transform_length(int d) {
    int n = 1;
    while (n <= d) n *= 2;
    return n;
}

// ---- The worked example ------------------------------------------------------------------

// f = x^2 + y x + 5, g = x + 2 y + 1, lifted from y = 3.
Problem example(std::int64_t p) {
    const Bivar f{{dense({5, 0, 1}), dense({0, 1})}};
    const Bivar g{{dense({1, 1}), dense({2})}};
    return problem(f, g, 3, p);
}

struct ExampleCase {
    std::int64_t p;
    int n;
};
constexpr ExampleCase kExample[] = {{kP31, 0}, {kP32, 0}, {kP32, 4}, {kP63, 0}, {kP63, 4}};

TEST(HenselLift1, WorkedExample) {
    for (const auto& c : kExample) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.n);
        const Problem P = example(c.p);
        ASSERT_EQ(P.f0, dense({5, 3, 1}));
        ASSERT_EQ(P.g0, dense({7, 1}));
        const Lifted L = lift1(P.A, P.f0, P.g0, 3, c.p, c.n);
        EXPECT_TRUE(L.result.lifted());
        EXPECT_EQ(L.out, "");
        // One lifting step: the degree of row 2 (the room for a second step) is not written.
        EXPECT_EQ(L.Fdeg, (std::vector<int>{1, 2, 1, kIntSentinel}));
        EXPECT_EQ(L.Gdeg, (std::vector<int>{1, 1, 0, kIntSentinel}));
        EXPECT_EQ(L.F[0], (Words{5, 0, 1}));
        EXPECT_EQ(L.F[1][0], 0u);
        EXPECT_EQ(L.F[1][1], 1u);
        EXPECT_EQ(L.G[0], (Words{1, 1}));
        EXPECT_EQ(L.G[1][0], 2u);
        // A's coefficients now carry alpha^j.
        const SparseBivar A0 = P.A;
        for (int t = 0; t < A0.terms(); ++t)
            EXPECT_EQ(L.A.coef[t],
                      mul64s(A0.coef[t], static_cast<std::uint64_t>(powmod64s(3, A0.mons[t] & 0x7fffffff, c.p)),
                             static_cast<std::uint64_t>(c.p)));
        if (c.n == 0) continue;
        // f_0 and g_0 were transformed into column 0; column 1 was not used.
        const std::uint64_t w = getomega64s(Modulus(c.p), c.n);
        for (int j = 0; j < c.n; ++j) {
            const auto x = static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(w), j, c.p));
            EXPECT_EQ(L.Fhat[j][0], test::eval_dense(P.f0, x, c.p)) << "j=" << j;
            EXPECT_EQ(L.Ghat[j][0], test::eval_dense(P.g0, x, c.p)) << "j=" << j;
            EXPECT_EQ(L.Fhat[j][1], kSentinel);
            EXPECT_EQ(L.Ghat[j][1], kSentinel);
        }
    }
}

// ---- Edge cases --------------------------------------------------------------------------

TEST(HenselLift1, FreeOfYNeedsNoStep) {
    for (const auto& c : kExample) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.n);
        const Problem P = problem(Bivar{{dense({5, 0, 1})}}, Bivar{{dense({1, 1})}}, 3, c.p);
        const Lifted L = lift1(P.A, P.f0, P.g0, 3, c.p, c.n);
        EXPECT_TRUE(L.result.lifted());
        EXPECT_EQ(L.out, "");
        EXPECT_EQ(L.Fdeg, (std::vector<int>{0, 2}));
        EXPECT_EQ(L.Gdeg, (std::vector<int>{0, 1}));
        EXPECT_EQ(L.F[0], (Words{5, 0, 1}));
        EXPECT_EQ(L.G[0], (Words{1, 1}));
        EXPECT_EQ(L.A.coef, P.A.coef);
        for (const auto& row : L.Fhat) EXPECT_EQ(row, Words{kSentinel});
    }
}

// Failures that leave A, F and G as they were.
struct Rejected {
    const char* name;
    Bivar f, g;    // A = f * g
    Words f0, g0;  // the images passed (empty: f and g at y = 3)
    Lift1End end;
};

std::vector<Rejected> rejected_cases(std::int64_t p) {
    const auto neg = [p](std::uint64_t a) { return static_cast<std::uint64_t>(p) - a; };
    constexpr Lift1End kLc = Lift1End::kLeadingCoefficientY;
    constexpr Lift1End kDeg = Lift1End::kDegreesDiffer;
    const Bivar f{{dense({5, 0, 1}), dense({0, 1})}}, g{{dense({1, 1}), dense({2})}};
    return {
        {"df+dg above deg(A,x)", f, g, {5, 3, 1}, {7, 8, 1}, kDeg},
        {"df+dg below deg(A,x)", f, g, {5, 3, 1}, {7}, kDeg},
        // f0 = g0 = x + 1.
        {"common factor",
         Bivar{{dense({neg(2), 1}), dense({1})}},
         Bivar{{dense({1, 1})}},
         {},
         {},
         Lift1End::kCommonFactor},
        // f = y x + 1: the corrections of f would need the x-degree of f.
        {"leading coefficient y", Bivar{{dense({1}), dense({0, 1})}}, Bivar{{dense({1, 1})}}, {}, {}, kLc},
        // lc(f) lc(g) = (1 + (y - 3)) (1 - (y - 3)) has no (y - 3) term: without the test the
        // lifting would end after one step with wrong factors.
        {"leading coefficients cancelling at first order",
         Bivar{{dense({1, neg(2)}), dense({0, 1})}},
         Bivar{{dense({2, 4}), dense({0, neg(1)})}},
         {},
         {},
         kLc},
    };
}

bool all_sentinel(const Words& w) {
    return std::all_of(w.begin(), w.end(), [](std::uint64_t x) { return x == kSentinel; });
}

TEST(HenselLift1, RejectsAndLeavesTheOutputs) {
    for (const auto& [p, n] : {ExampleCase{kP31, 0}, ExampleCase{kP32, 0}, ExampleCase{kP32, 4}})
        for (const auto& c : rejected_cases(p)) {
            SCOPED_TRACE(testing::Message() << c.name << " p=" << p << " n=" << n);
            Problem P = problem(c.f, c.g, 3, p);
            if (!c.f0.empty()) P.f0 = dense(c.f0);
            if (!c.g0.empty()) P.g0 = dense(c.g0);
            const Lifted L = lift1(P.A, P.f0, P.g0, 3, p, n);
            EXPECT_EQ(L.result.end, c.end);
            EXPECT_FALSE(L.result.sum_above_dx);
            EXPECT_EQ(L.A.coef, P.A.coef);
            for (const auto& row : L.F) EXPECT_TRUE(all_sentinel(row));
            for (const auto& row : L.G) EXPECT_TRUE(all_sentinel(row));
            for (const auto& row : L.Fhat) EXPECT_TRUE(all_sentinel(row));
            for (const auto& row : L.Ghat) EXPECT_TRUE(all_sentinel(row));
            EXPECT_TRUE(std::all_of(L.Fdeg.begin(), L.Fdeg.end(), [](int d) { return d == kIntSentinel; }));
            EXPECT_TRUE(std::all_of(L.Gdeg.begin(), L.Gdeg.end(), [](int d) { return d == kIntSentinel; }));
            if (c.end == Lift1End::kCommonFactor) continue;  // the gcd has used W
            EXPECT_TRUE(all_sentinel(L.W));
        }
}

// With the inverse table replaced by the forward one the interpolated product sum of step 2
// comes out reversed, of degree above deg(A, x): both are reported, and the failed solve ends
// the lifting inside the workspace.
TEST(HenselLift1, WrongInverseTableStopsAtTheFailedSolve) {
    const std::int64_t p = kP32;
    const int n = 8;
    const Problem P =
        problem(Bivar{{dense({5, 0, 1}), dense({}), dense({0, 1})}}, Bivar{{dense({1, 1}), dense({2})}}, 3, p);
    const Lifted good = lift1(P.A, P.f0, P.g0, 3, p, n);
    ASSERT_TRUE(good.result.lifted());
    ASSERT_EQ(good.f(), P.f);

    const Lifted L = lift1(P.A, P.f0, P.g0, 3, p, n, /*forward_tables_only=*/true);
    EXPECT_EQ(L.result.end, Lift1End::kSolveFailed);
    EXPECT_TRUE(L.result.sum_above_dx);
    EXPECT_EQ(L.out, "hensel1_sum_above_dx()\ndiosol_degrees_wrong(1, 2, 7, 1)\n");
    EXPECT_EQ(L.Fdeg[3], kIntSentinel);  // step 2 wrote no degree
    EXPECT_EQ(L.Gdeg[3], kIntSentinel);
}

// ---- Random factorisations ---------------------------------------------------------------

struct RandomCase {
    std::int64_t p;
    bool transform;  // also with the transform lengths allowed for df + dg
};
// 2^63 - 25: the largest residues, classical products only (4 does not divide p - 1).
constexpr RandomCase kRandom[] = {{kP31, false}, {kP32, true}, {kP63, true}, {test::kP63, false}};

TEST(HenselLift1, RecoversRandomFactors) {
    std::mt19937_64 rng(kSeed);
    for (const auto& c : kRandom)
        for (int it = 0; it < 120; ++it) {
            const int df = std::uniform_int_distribution<int>(0, 14)(rng);
            const int dg = std::uniform_int_distribution<int>(df == 0 ? 1 : 0, 14)(rng);
            const int ey = std::uniform_int_distribution<int>(0, 8)(rng);
            const int gy = std::uniform_int_distribution<int>(it % 5 == 0 ? 12 : 0, it % 5 == 0 ? 20 : 8)(rng);
            const double density = it % 3 == 0 ? 0.25 : 1.0;
            const Bivar f = test::random_monic_bivar(rng, df, df == 0 ? 0 : ey, density, c.p);
            const Bivar g = test::random_monic_bivar(rng, dg, dg == 0 ? 0 : gy, density, c.p);
            const std::uint64_t alpha = test::random_unit(rng, c.p);
            const Problem P = problem(f, g, alpha, c.p);
            if (P.f0.deg != df || P.g0.deg != dg) continue;  // monic: never
            const int dy = test::degree_y(f) + test::degree_y(g);
            const int steps = std::max(test::degree_y(f), test::degree_y(g));  // f_0 ... g_(steps-1) transformed
            // n = 0, the least power of two above df + dg, and twice that when it is still at
            // most 2 (df + dg + 1): the largest length, filling the transform buffer's region.
            const int n0 = c.transform ? transform_length(df + dg) : -1;
            for (int n : {0, n0, n0 > 0 && 2 * n0 <= 2 * (df + dg + 1) ? 2 * n0 : -1}) {
                if (n < 0) continue;
                SCOPED_TRACE(testing::Message()
                             << "p=" << c.p << " df=" << df << " dg=" << dg << " deg_y f=" << test::degree_y(f)
                             << " deg_y g=" << test::degree_y(g) << " alpha=" << alpha << " n=" << n
                             << " seed=" << kSeed << " it=" << it);
                const Lifted L = lift1(P.A, P.f0, P.g0, alpha, c.p, n);
                if (L.result.end == Lift1End::kCommonFactor) continue;  // f0, g0 not coprime: chance 1/p
                ASSERT_TRUE(L.result.lifted()) << L.out;
                EXPECT_EQ(L.out, "");
                EXPECT_EQ(L.f(), f);
                EXPECT_EQ(L.g(), g);
                EXPECT_EQ(L.Fdeg[0], test::degree_y(f));
                EXPECT_EQ(L.Gdeg[0], test::degree_y(g));
                ASSERT_EQ(static_cast<int>(L.F.size()), dy + 1);
                if (n == 0) continue;
                const auto tf = test::taylor_coefficients(f, alpha, c.p);
                const auto tg = test::taylor_coefficients(g, alpha, c.p);
                const auto w = static_cast<std::int64_t>(getomega64s(Modulus(c.p), n));
                for (int j = 0; j < n; ++j) {
                    const auto x = static_cast<std::uint64_t>(powmod64s(w, test::transform_exponent(j, n), c.p));
                    for (int i = 0; i < dy; ++i) {
                        const auto at = [&](const std::vector<Dense>& t) {
                            return i < static_cast<int>(t.size()) ? test::eval_dense(t[i], x, c.p) : 0;
                        };
                        EXPECT_EQ(L.Fhat[j][i], i < steps ? at(tf) : kSentinel) << "j=" << j << " i=" << i;
                        EXPECT_EQ(L.Ghat[j][i], i < steps ? at(tg) : kSentinel) << "j=" << j << " i=" << i;
                    }
                }
            }
        }
}

// ---- Product plans -----------------------------------------------------------------------

// hensel_lift1 with a plan, every array sized exactly and filled with the sentinel.
Lifted lift_planned(const SparseBivar& A, const Dense& f0, const Dense& g0, std::uint64_t alpha, std::int64_t p,
                    const ProductPlan& plan, int tasks = 1) {
    int dy = 0;
    Lifted L = sized_for(A, f0, g0, &dy);
    Words kept(static_cast<std::size_t>(std::max(plan.kept_words(dy), 1LL)), kSentinel);
    auto F = pointers(L.F), G = pointers(L.G);
    const Modulus mod(static_cast<std::uint64_t>(p));
    L.result = hensel_lift1(input(L.A, f0, g0, alpha, mod), {F.data(), L.Fdeg.data()}, {G.data(), L.Gdeg.data()}, plan,
                            {L.W.data(), kept.data(), tasks});
    for (const auto& e : test::lift1_entries(L.result)) L.out += e + "\n";
    return L;
}

// The products a plan chooses: the kind, the length and the number of moduli.
TEST(ProductPlan, ChoosesByDegreeAndPrime) {
    struct Case {
        int dx, dy;
        std::int64_t p;
        ProductPlan::Kind kind;
        int n, moduli;
    };
    using K = ProductPlan::Kind;
    constexpr std::int64_t kP469 = 469762049LL;  // 7 * 2^26 + 1
    constexpr std::int64_t kPmax = 0x7fffffffffffffe7LL;
    const Case cases[] = {
        // Below 2^31, in lanes: dx^2 dy against r n (9.5 dy + 250 log2 n), r narrow primes.
        {40, 1, kP31, K::kClassical, 0, 0},              // one step: no sum
        {20, 20, kP469, K::kClassical, 0, 0},            // 8000 below 32 (190 + 1250)
        {20, 100, kP469, K::kClassical, 0, 0},           // 40000 below 32 (950 + 1250)
        {20, 500, kP469, K::kNarrowTransforms, 32, 1},   // 200000 above 32 (4750 + 1250)
        {20, 500, kP31, K::kClassical, 0, 0},            // 200000 below 96 (4750 + 1250)
        {64, 40, kP469, K::kNarrowTransforms, 64, 1},    // 163840 above 64 (380 + 1500)
        {48, 40, kP469, K::kClassical, 0, 0},            // 92160 below 64 (380 + 1500)
        {64, 40, kP31, K::kClassical, 0, 0},             // below 192 (380 + 1500)
        {100, 100, kP31, K::kClassical, 0, 0},           // 1000000 below 384 (950 + 1750)
        {200, 100, kP31, K::kNarrowTransforms, 256, 3},  // 4000000 above 768 (950 + 2000)
        {240, 240, kP31, K::kNarrowTransforms, 256, 3},
        {257, 240, kP31, K::kNarrowTransforms, 256, 3},  // sums of degree up to dx - 2 = 255
        {258, 240, kP31, K::kNarrowTransforms, 512, 3},  // up to 256: 512 points
        {240, 240, kP469, K::kNarrowTransforms, 256, 1},
        // Above, in 128-bit sums: dx^2 dy against r n (4.4 dy + 128 log2 n).
        {30, 20, kP32, K::kClassical, 0, 0},        // 18000 below 32 (88 + 640)
        {64, 40, kP32, K::kWordTransforms, 64, 1},  // 163840 above 64 (176 + 768)
        {40, 40, kPmax, K::kClassical, 0, 0},       // below 192 (176 + 768)
        {240, 240, kP32, K::kWordTransforms, 256, 1},
        {240, 240, kPmax, K::kWordTransforms, 256, 3},
        {240, 240, kP63, K::kOwnTables, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx=" << c.dx << " dy=" << c.dy << " p=" << c.p);
        const ProductPlan plan = ProductPlan::choose(c.dx, c.dy, Modulus(static_cast<std::uint64_t>(c.p)));
        EXPECT_EQ(plan.kind(), c.kind);
        if (c.kind == K::kClassical) continue;
        EXPECT_EQ(plan.length(), c.n);
        if (c.kind == K::kWordTransforms || c.kind == K::kNarrowTransforms) {
            EXPECT_EQ(plan.moduli(), c.moduli);
        }
    }
}

// The primitive element is named exactly when the least power of two above dx divides p - 1,
// whatever the products are (HenselLift2 reports it when p's is not built in).
TEST(ProductPlan, HenselLift1LengthAsBefore) {
    constexpr struct {
        int dx;
        std::int64_t p;
        bool admits;
    } kCases[] = {{0, kP31, true},
                  {1, kP31, true},
                  {2, kP31, false},
                  {30, kP31, false},
                  {3, kP32, true},
                  {(1 << 20) + 5, kP32, true},
                  {7, test::kP63, false},
                  {1, test::kP63, true},
                  {(1 << 23) - 1, test::kFourier30, true},
                  {1 << 23, test::kFourier30, false}};
    for (const auto& c : kCases)
        EXPECT_EQ(admits_hensel1_length(c.dx, Modulus(static_cast<std::uint64_t>(c.p))), c.admits)
            << "dx=" << c.dx << " p=" << c.p;
}

// Every plan gives the factors of the classical lifting: primes with and without roots of
// unity of the lengths needed, x-degrees on both sides of the cut-off and of transform
// lengths, y-degrees 0 and 1 among them.
TEST(ProductPlan, EveryPlanLiftsAsTheClassicalPath) {
    constexpr std::int64_t kPlanPrimes[] = {kP31, 0x7fffffffffffffe7LL, 469762049LL, kP32, kP63};
    struct Shape {
        int df, dg, fy, gy;
    };
    const Shape shapes[] = {{1, 1, 1, 0},   {1, 2, 0, 0},   {3, 2, 1, 1},     {5, 4, 6, 3},    {11, 12, 6, 7},
                            {12, 12, 9, 9}, {13, 11, 0, 1}, {17, 17, 12, 10}, {20, 14, 3, 25}, {40, 29, 5, 5}};
    std::mt19937_64 rng(kSeed + 1);
    for (std::int64_t p : kPlanPrimes)
        for (const Shape& sh : shapes) {
            const Bivar f = test::random_monic_bivar(rng, sh.df, sh.fy, 1.0, p);
            const Bivar g = test::random_monic_bivar(rng, sh.dg, sh.gy, 1.0, p);
            const std::uint64_t alpha = test::random_unit(rng, p);
            const Problem P = problem(f, g, alpha, p);
            const Modulus mod(static_cast<std::uint64_t>(p));
            const int dx = sh.df + sh.dg, dy = test::degree_y(f) + test::degree_y(g);
            const Lifted classical = lift1(P.A, P.f0, P.g0, alpha, p, 0);
            if (classical.result.end == Lift1End::kCommonFactor) continue;  // chance 1/p
            ASSERT_TRUE(classical.result.lifted()) << classical.out;
            ASSERT_EQ(classical.f(), f);
            for (bool word : {false, true}) {
                SCOPED_TRACE(testing::Message() << "p=" << p << " df=" << sh.df << " dg=" << sh.dg << " dy=" << dy
                                                << " word primes=" << word);
                const ProductPlan plan = ProductPlan::transforms(dx, dy, mod, word);
                const Lifted L = lift_planned(P.A, P.f0, P.g0, alpha, p, plan);
                ASSERT_TRUE(L.result.lifted()) << L.out;
                EXPECT_EQ(L.out, "");
                EXPECT_EQ(L.F, classical.F);
                EXPECT_EQ(L.G, classical.G);
                EXPECT_EQ(L.Fdeg, classical.Fdeg);
                EXPECT_EQ(L.Gdeg, classical.Gdeg);
                EXPECT_EQ(L.A.coef, classical.A.coef);
            }
            const ProductPlan chosen = ProductPlan::choose(dx, dy, mod);
            const Lifted L = lift_planned(P.A, P.f0, P.g0, alpha, p, chosen);
            EXPECT_EQ(L.F, classical.F);
            EXPECT_EQ(L.G, classical.G);
        }
}

// A lifting split into tasks gives the factors of one that is not: x-degrees past the pieces of
// the shift passes and of the narrow sums (128 columns, 64 words), transforms of 256 and 512
// points, narrow and wide primes.
TEST(ProductPlan, TasksGiveTheSameFactors) {
    std::mt19937_64 rng(kSeed + 2);
    for (const std::int64_t p : {kP31, std::int64_t{469762049}, kP63})
        for (const int d : {130, 200}) {
            const Bivar f = test::random_monic_bivar(rng, d, 3, 1.0, p);
            const Bivar g = test::random_monic_bivar(rng, d - 3, 3, 1.0, p);
            const std::uint64_t alpha = test::random_unit(rng, p);
            const Problem P = problem(f, g, alpha, p);
            const int dx = 2 * d - 3, dy = test::degree_y(f) + test::degree_y(g);
            SCOPED_TRACE(testing::Message() << "p=" << p << " dx=" << dx);
            const ProductPlan plan = ProductPlan::transforms(dx, dy, Modulus(static_cast<std::uint64_t>(p)), false);
            const Lifted one = lift_planned(P.A, P.f0, P.g0, alpha, p, plan);
            ASSERT_TRUE(one.result.lifted()) << one.out;
            ASSERT_EQ(one.f(), f);
            for (const int tasks : {2, 5, 16}) {
                const Lifted split = lift_planned(P.A, P.f0, P.g0, alpha, p, plan, tasks);
                ASSERT_TRUE(split.result.lifted()) << split.out;
                EXPECT_EQ(split.F, one.F) << "tasks=" << tasks;
                EXPECT_EQ(split.G, one.G) << "tasks=" << tasks;
                EXPECT_EQ(split.Fdeg, one.Fdeg) << "tasks=" << tasks;
            }
        }
}

// ---- The kernels -------------------------------------------------------------------------

constexpr std::int64_t kKernelPrimes[] = {kP31, test::kPast31, kP32, kP63, test::kP63};

TEST(Zacc, ConvolutionSumAgainstNaive) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : kKernelPrimes)
        for (int k = 0; k <= 40; ++k)
            for (bool extreme : {false, true}) {
                const auto P = static_cast<std::uint64_t>(p);
                Words a(41), b(41);
                for (auto* v : {&a, &b})
                    for (auto& x : *v) x = extreme ? P - 1 : test::random_residue(rng, p);
                std::uint64_t want = 0;
                for (int i = 1; i < k; ++i) want = add64s(want, mul64s(a[i], b[k - i], P), P);
                EXPECT_EQ(zacc(a.data(), b.data(), k, Modulus(P)), want) << "p=" << p << " k=" << k;
            }
}

TEST(PolBivarKeval, TaylorSumsAgainstNaive) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : kKernelPrimes)
        for (int it = 0; it < 60; ++it) {
            const auto P = static_cast<std::uint64_t>(p);
            const int dx = std::uniform_int_distribution<int>(0, 9)(rng);
            const int dy = std::uniform_int_distribution<int>(0, 30)(rng);
            const Bivar a = test::random_monic_bivar(rng, dx, dx == 0 ? 0 : dy, it % 2 ? 0.3 : 1.0, p);
            SparseBivar A = test::sparse_of(a);
            if (it % 4 == 0)
                for (auto& x : A.coef) x = P - 1;
            Words Bt(static_cast<std::size_t>(dy) + 1);
            for (auto& x : Bt) x = it % 4 == 0 ? P - 1 : test::random_residue(rng, p);
            for (int k = 0; k <= test::degree_y(a) + 1; ++k) {
                Words want(static_cast<std::size_t>(dx) + 1, 0);
                for (int t = 0; t < A.terms(); ++t) {
                    const auto i = static_cast<std::size_t>(A.mons[t] >> 31);
                    const int j = static_cast<int>(A.mons[t] & 0x7fffffff);
                    if (j >= k) want[i] = add64s(want[i], mul64s(A.coef[t], Bt[j - k], P), P);
                }
                Words out(static_cast<std::size_t>(dx) + 2, kSentinel);
                const int d = polbivarkeval64s({A.coef, A.mons}, Bt.data(), out.data(), dx, k, Modulus(P));
                SCOPED_TRACE(testing::Message() << "p=" << p << " dx=" << dx << " dy=" << dy << " k=" << k);
                EXPECT_EQ(d, test::dense_of(want).deg);
                EXPECT_EQ(Words(out.begin(), out.end() - 1), want);
                EXPECT_EQ(out.back(), kSentinel);
            }
        }
    Words none{kSentinel};
    EXPECT_EQ(polbivarkeval64s({}, nullptr, none.data(), -1, 1, Modulus(kP31)), -1);
    EXPECT_EQ(none[0], kSentinel);
}

}  // namespace
}  // namespace lift
