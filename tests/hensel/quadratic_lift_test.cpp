#include "hensel/quadratic_lift.hpp"

#include "hensel/bivariate.hpp"
#include "tests/support/bivariate_reference.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/primes.hpp"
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

constexpr unsigned kSeed = 20261223;

// 449 = 7 * 2^6 + 1: products of up to 64 points over p itself, longer ones over the word primes.
constexpr std::int64_t kP449 = 449;
constexpr std::int64_t kPrimes[] = {test::kP31, test::kP63, test::kFourier29, test::kFourier32, kP449};

// One lifting's results: the factors as its arrays hold them, the result and what it printed.
struct Outcome {
    int result = -1;
    std::string out;
    Bivar f, g;
    int sF = -1, sG = -1;
};

// The line the programs print for a bivariate lifting that ended as r (quadratic_lift prints its
// own).
std::string printed_line(const Lift1Result& r) {
    switch (r.end) {
        case Lift1End::kLifted:
            return "";
        case Lift1End::kDegreesDiffer:
            return "error in HenselLift1: df+dg <> deg(A,x)";
        case Lift1End::kLeadingCoefficientY:
            return "Hensel1: leading coefficient in x depends on y\n";
        case Lift1End::kCommonFactor:
            return "Hensel1: deg(G)>0\n";
        case Lift1End::kNotEnded:
            return "Hensel1: lifting did not end within dy=" + std::to_string(r.dy) + " steps\n";
        case Lift1End::kSolveFailed:
            break;
    }
    return "a failed solve";
}

int max_exponent(const SparseBivar& A, int shift, std::int64_t mask) {
    int d = -1;
    for (auto m : A.mons) d = std::max(d, static_cast<int>((m >> shift) & mask));
    return d;
}

// The linear lifting (the plan's choice) when `quadratic` is false, otherwise quadratic_lift,
// on arrays of the sizes of the contract filled with the sentinel.
Outcome run(const SparseBivar& A, const Dense& f0, const Dense& g0, std::uint64_t alpha, std::int64_t p,
            bool quadratic) {
    const int dx = max_exponent(A, 31, 0xffffffff);
    const int dy = std::max(max_exponent(A, 0, 0x7fffffff), 0);
    std::vector<Words> F(static_cast<std::size_t>(dy) + 1,
                         Words(static_cast<std::size_t>(f0.deg) + 1, test::kSentinel));
    std::vector<Words> G(static_cast<std::size_t>(dy) + 1,
                         Words(static_cast<std::size_t>(g0.deg) + 1, test::kSentinel));
    std::vector<int> Fdeg(static_cast<std::size_t>(dy) + 2, test::kIntSentinel), Gdeg = Fdeg;
    std::vector<std::uint64_t*> Fp, Gp;
    for (auto& r : F) Fp.push_back(r.data());
    for (auto& r : G) Gp.push_back(r.data());
    SparseBivar a = A;
    Outcome o;
    if (quadratic) {
        testing::internal::CaptureStdout();
        o.result = quadratic_lift(a.coef.data(), a.mons.data(), a.terms(), f0.c.data(), f0.deg, g0.c.data(), g0.deg,
                                  alpha, p, Fp.data(), Fdeg.data(), Gp.data(), Gdeg.data());
        std::fflush(stdout);
        o.out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.coef, A.coef) << "A is read only";
    } else {
        const ProductPlan plan = ProductPlan::choose(std::max(dx, 0), dy, p);
        Words W(static_cast<std::size_t>(hensel1_work_words(std::max(dx, 0), dy)));
        Words kept(static_cast<std::size_t>(std::max(plan.kept_words(dy), 1LL)));
        const Lift1Result r =
            hensel_lift1(a.coef.data(), a.mons.data(), a.terms(), f0.c.data(), f0.deg, g0.c.data(), g0.deg, alpha, p,
                         W.data(), Fp.data(), Fdeg.data(), Gp.data(), Gdeg.data(), plan, kept.data());
        o.result = r.lifted() ? 1 : 0;
        o.out = printed_line(r);
    }
    if (o.result == 1) {
        std::vector<const std::uint64_t*> fr(Fp.begin(), Fp.end()), gr(Gp.begin(), Gp.end());
        o.f = test::bivar_of(fr.data(), Fdeg.data());
        o.g = test::bivar_of(gr.data(), Gdeg.data());
        o.sF = Fdeg[0];
        o.sG = Gdeg[0];
    }
    return o;
}

// c * f for a unit c: a factor whose leading coefficient is not 1.
Bivar scaled(const Bivar& f, std::uint64_t c, std::int64_t p) {
    Bivar r = f;
    for (auto& row : r.rows) row = test::naive_scale(c, row, p);
    return r;
}

void expect_same(const Outcome& q, const Outcome& l) {
    EXPECT_EQ(q.result, l.result);
    EXPECT_EQ(q.out, l.out);
    EXPECT_EQ(q.f, l.f);
    EXPECT_EQ(q.g, l.g);
    EXPECT_EQ(q.sF, l.sF);
    EXPECT_EQ(q.sG, l.sG);
}

// The shapes: x-degrees of f and g (0 takes the path of a constant factor; df + dg = 2 the
// shortest quotient), their y-degrees (dy = 0, 1, odd and even, powers of two and one past them,
// so the last doubling is full, short by one, or one row long), and degrees whose products pass
// the 64 points of 449's own transforms.
struct Shape {
    int df, dg, fy, gy;
};
constexpr Shape kShapes[] = {
    {1, 1, 0, 0},    {2, 3, 0, 1},     {1, 1, 1, 0},    {1, 1, 1, 1},  {3, 2, 2, 1},     {4, 5, 2, 2},
    {0, 3, 0, 5},    {4, 0, 3, 0},     {0, 2, 0, 8},    {1, 2, 3, 4},  {5, 5, 4, 4},     {6, 4, 8, 7},
    {7, 9, 8, 8},    {3, 3, 9, 8},     {8, 8, 16, 15},  {2, 9, 1, 31}, {10, 12, 16, 16}, {12, 11, 17, 16},
    {20, 14, 3, 25}, {33, 31, 20, 12}, {40, 29, 5, 40},
};

TEST(QuadraticLift, FactorsOfTheLinearLifting) {
    std::mt19937_64 rng(kSeed);
    for (const std::int64_t p : kPrimes)
        for (const Shape& sh : kShapes) {
            const std::uint64_t c = test::random_unit(rng, p);
            const Bivar f = scaled(test::random_monic_bivar(rng, sh.df, sh.fy, 1.0, p), c, p);
            const Bivar g = test::random_monic_bivar(rng, sh.dg, sh.gy, 0.7, p);
            const std::uint64_t alpha = test::random_unit(rng, p);
            const SparseBivar A = test::sparse_of(test::naive_mul(f, g, p));
            const Dense f0 = test::eval_y(f, alpha, p), g0 = test::eval_y(g, alpha, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " df=" << sh.df << " dg=" << sh.dg << " fy=" << sh.fy
                                            << " gy=" << sh.gy << " alpha=" << alpha);
            const Outcome linear = run(A, f0, g0, alpha, p, false);
            if (linear.out == "Hensel1: deg(G)>0\n") continue;  // f0, g0 not coprime: chance 1/p
            ASSERT_EQ(linear.result, 1) << linear.out;
            ASSERT_EQ(linear.f, f);
            const Outcome quadratic = run(A, f0, g0, alpha, p, true);
            expect_same(quadratic, linear);
        }
}

TEST(QuadraticLift, RandomProblems) {
    std::mt19937_64 rng(kSeed + 1);
    for (const std::int64_t p : kPrimes)
        for (int it = 0; it < 40; ++it) {
            const int df = std::uniform_int_distribution<int>(0, 16)(rng);
            const int dg = std::uniform_int_distribution<int>(df == 0 ? 1 : 0, 16)(rng);
            const int fy = df == 0 ? 0 : std::uniform_int_distribution<int>(0, 24)(rng);
            const int gy = dg == 0 ? 0 : std::uniform_int_distribution<int>(0, 24)(rng);
            const Bivar f = test::random_monic_bivar(rng, df, fy, it % 3 == 0 ? 0.3 : 1.0, p);
            const Bivar g = scaled(test::random_monic_bivar(rng, dg, gy, 1.0, p), test::random_unit(rng, p), p);
            const std::uint64_t alpha = test::random_unit(rng, p);
            const SparseBivar A = test::sparse_of(test::naive_mul(f, g, p));
            const Dense f0 = test::eval_y(f, alpha, p), g0 = test::eval_y(g, alpha, p);
            SCOPED_TRACE(testing::Message()
                         << "p=" << p << " df=" << df << " dg=" << dg << " fy=" << fy << " gy=" << gy << " it=" << it);
            const Outcome linear = run(A, f0, g0, alpha, p, false);
            const Outcome quadratic = run(A, f0, g0, alpha, p, true);
            expect_same(quadratic, linear);
            if (linear.result == 1) {
                EXPECT_EQ(quadratic.f, f);
                EXPECT_EQ(quadratic.g, g);
            }
        }
}

// A that is no product of lifts of f0 and g0: the same result, line and (when the linear
// lifting ends) the same wrong factors, which agree with the true lifts mod (y - alpha)^(k+1).
TEST(QuadraticLift, NoProductEndsAsTheLinearLifting) {
    std::mt19937_64 rng(kSeed + 2);
    for (const std::int64_t p : {test::kP31, test::kP63, test::kFourier29})
        for (int it = 0; it < 30; ++it) {
            const int df = 1 + it % 4, dg = 1 + it % 3, fy = it % 5, gy = 1 + it % 6;
            const Bivar f = test::random_monic_bivar(rng, df, fy, 1.0, p);
            const Bivar g = test::random_monic_bivar(rng, dg, gy, 1.0, p);
            Bivar a = test::naive_mul(f, g, p);
            // Disturb one coefficient below the leading one in x, in a row above 0.
            const int row = 1 + static_cast<int>(rng() % (a.rows.size() - 1));
            Dense& r = a.rows[static_cast<std::size_t>(row)];
            if (r.deg < 0)
                r = test::dense_of(Words{1});
            else
                r.c[0] = (r.c[0] + 1) % static_cast<std::uint64_t>(p);
            r = test::dense_of(r.c);
            const std::uint64_t alpha = test::random_unit(rng, p);
            const SparseBivar A = test::sparse_of(test::bivar_of(a.rows));
            SCOPED_TRACE(testing::Message() << "p=" << p << " it=" << it << " row=" << row);
            const Dense f0 = test::eval_y(f, alpha, p), g0 = test::eval_y(g, alpha, p);
            expect_same(run(A, f0, g0, alpha, p, true), run(A, f0, g0, alpha, p, false));
        }
}

// The rejections of the linear lifting, with its lines.
TEST(QuadraticLift, RejectsAsTheLinearLifting) {
    const std::int64_t p = test::kP31;
    const auto neg = [p](std::uint64_t a) { return static_cast<std::uint64_t>(p) - a; };
    const Bivar f{{test::dense_of(Words{5, 0, 1}), test::dense_of(Words{0, 1})}};
    const Bivar g{{test::dense_of(Words{1, 1}), test::dense_of(Words{2})}};
    struct Case {
        Bivar f, g;
        Words f0, g0;  // empty: the images at y = 3
        const char* out;
    };
    const Case cases[] = {
        {f, g, {5, 3, 1}, {7, 8, 1}, "error in HenselLift1: df+dg <> deg(A,x)"},
        {Bivar{{test::dense_of(Words{neg(2), 1}), test::dense_of(Words{1})}},
         Bivar{{test::dense_of(Words{1, 1})}},
         {},
         {},
         "Hensel1: deg(G)>0\n"},
        {Bivar{{test::dense_of(Words{1}), test::dense_of(Words{0, 1})}},
         Bivar{{test::dense_of(Words{1, 1})}},
         {},
         {},
         "Hensel1: leading coefficient in x depends on y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const SparseBivar A = test::sparse_of(test::naive_mul(c.f, c.g, p));
        const Dense f0 = c.f0.empty() ? test::eval_y(c.f, 3, p) : test::dense_of(c.f0);
        const Dense g0 = c.g0.empty() ? test::eval_y(c.g, 3, p) : test::dense_of(c.g0);
        const Outcome q = run(A, f0, g0, 3, p, true);
        EXPECT_EQ(q.result, 0);
        EXPECT_EQ(q.out, c.out);
        expect_same(q, run(A, f0, g0, 3, p, false));
    }
}

// The products of the lifting against the naive product: random rows and rows of p - 1 (the
// largest sums), lengths on both sides of 449's own transforms.
TEST(BivariateProduct, AgainstTheNaiveProduct) {
    struct Size {
        int a, La, b, Lb;
    };
    constexpr Size kSizes[] = {{1, 1, 1, 1}, {3, 2, 1, 1},    {4, 4, 5, 3},
                               {9, 5, 8, 7}, {17, 12, 30, 9}, {64, 20, 3, 33}};
    std::mt19937_64 rng(kSeed + 3);
    for (const std::int64_t p : kPrimes)
        for (const Size& z : kSizes)
            for (const bool top : {false, true}) {
                SCOPED_TRACE(testing::Message() << "p=" << p << " a=" << z.a << " La=" << z.La << " b=" << z.b
                                                << " Lb=" << z.Lb << " top=" << top);
                const auto P = static_cast<std::uint64_t>(p);
                const auto rows = [&](int w, int L) {
                    Words v(static_cast<std::size_t>(w) * L);
                    for (auto& x : v) x = top ? P - 1 : test::random_residue(rng, p);
                    return v;
                };
                const Words A = rows(z.a, z.La), B = rows(z.b, z.Lb);
                const int w = z.a + z.b - 1, L = z.La + z.Lb - 1;
                Words R(static_cast<std::size_t>(w) * L, test::kSentinel);
                bivariate_product(A.data(), z.a, z.La, B.data(), z.b, z.Lb, R.data(), p);
                const auto bivar = [](const Words& v, int width, int count) {
                    std::vector<Dense> r;
                    for (int j = 0; j < count; ++j)
                        r.push_back(test::dense_of(v.data() + static_cast<std::ptrdiff_t>(j) * width, width - 1));
                    return test::bivar_of(r);
                };
                EXPECT_EQ(bivar(R, w, L), test::naive_mul(bivar(A, z.a, z.La), bivar(B, z.b, z.Lb), p));
            }
}

}  // namespace
}  // namespace lift
