/*
 * Checks solvers for sigma * a + tau * b = e over the integers mod a prime p, where s is the
 * inverse of a modulo b, sigma stays below the degree of b and tau below that of a. The direct
 * solver is tested first, by hand-worked cases and by multiplying random solutions back out. Its
 * answers then serve as the reference for the routes through tables, narrow tables and fast
 * products. Random inputs get their s from an extended gcd, and pairs that are not coprime are
 * skipped or redrawn, since no inverse exists for them. Output arrays and degrees are mostly
 * prefilled with sentinels, so an overrun or an output left unwritten shows up.
 */
#include "hensel/diophantine.hpp"

#include "arith/residue.hpp"
#include "dense/gcdext.hpp"
#include "dense/narrow_sums.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/recorded_events.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::Dense;
using Words = std::vector<std::uint64_t>;

using test::kSentinel;
// Marks a degree the solver has not written. It has to differ from -1, which is a real result: the
// degree of the zero polynomial.
constexpr int kUnset = test::kIntSentinel;
// Fixed, and offset by a different amount in each later random test, so every run draws the same
// cases and a failure can be repeated.
constexpr unsigned kSeed = 4241;

// What one call of the solver left behind, copied out of its buffers so that tests can compare two
// solutions after the arrays are gone.
struct Solution {
    int status = kUnset;  // 0: solved, 1: failed
    Dense sigma, tau;
    // Each degree is set separately, because a failing solve may have written sigma's degree but
    // not tau's.
    int dsigma = kUnset, dtau = kUnset;
    // True when every word of the array, its trailing guard included, still holds the sentinel
    // after the call.
    bool sigma_untouched = false, tau_untouched = false;
    std::string out;  // the event of a failure
};

// Runs the solver with outputs and work array of exactly the sizes its header states, each
// followed by a sentinel word that must survive.
DenseRow row(const Dense& d) { return {d.c.data(), d.deg}; }
// Built from pointers into the coefficient vectors, so a, b and s have to stay alive and keep
// their size for as long as the result is used. Temporaries would leave it dangling.
Cofactors cofactors(const Dense& a, const Dense& b, const Dense& s) { return {row(a), row(b), row(s)}; }

// The reference solve, used by the later tests as the expected answer. It does not require
// success: a failure is returned as status 1 with its event text in out, and the degrees keep
// kUnset where nothing was written.
Solution solve(const Dense& a, const Dense& b, const Dense& e, const Dense& s, std::int64_t p) {
    const int dA = a.deg, dB = b.deg, dE = e.deg, dS = s.deg;
    // With dA = 1, dB = 2 and dE = 0 the candidates are 1, 3, 3 and 1, so the work array has 3
    // words. The final 1 keeps the size positive when the degrees are -1 or 0.
    const int wsize = std::max({dE + 1, 2 * dB - 1, dA + dB, 1});
    // Sigma has degree below dB, so dB words hold it: for dB = 2 two coefficients, then the guard.
    // A zero b has dB = -1, and clamping to 0 leaves an array of the guard alone.
    Words sigma(static_cast<std::size_t>(std::max(dB, 0)) + 1, kSentinel);
    Words tau(static_cast<std::size_t>(std::max(dA, 0)) + 1, kSentinel);
    Words w(static_cast<std::size_t>(wsize) + 1, kSentinel);
    Solution r;
    DiosolOut out{sigma.data(), tau.data(), kUnset, kUnset};
    const DiosolResult d = poldiosol64s({row(a), row(b), {s.c.data(), dS}}, {e.c.data(), dE}, out, w.data(),
                                        Modulus(static_cast<std::uint64_t>(p)));
    r.dsigma = out.dsigma;
    r.dtau = out.dtau;
    r.status = d.solved() ? 0 : 1;
    r.out = test::diosol_entry(d);
    // These are EXPECT and not ASSERT because gtest's fatal assertions return without a value and
    // so cannot be used in a function that returns a Solution.
    EXPECT_EQ(sigma.back(), kSentinel) << "sigma overrun";
    EXPECT_EQ(tau.back(), kSentinel) << "tau overrun";
    EXPECT_EQ(w.back(), kSentinel) << "work array overrun";
    r.sigma_untouched = std::all_of(sigma.begin(), sigma.end(), [](auto x) { return x == kSentinel; });
    r.tau_untouched = std::all_of(tau.begin(), tau.end(), [](auto x) { return x == kSentinel; });
    // An unwritten degree is no valid length to read, so the polynomial then stays default
    // constructed.
    if (r.dsigma != kUnset) r.sigma = test::dense_of(sigma.data(), r.dsigma);
    if (r.dtau != kUnset) r.tau = test::dense_of(tau.data(), r.dtau);
    return r;
}

Dense poly(std::initializer_list<std::uint64_t> c) { return test::dense_of(Words(c)); }

// The inverse of a modulo b (a, b coprime), from the extended Euclidean algorithm.
Dense inverse_mod(const Dense& a, const Dense& b, std::int64_t p, bool* coprime) {
    // One array length serves every output: the larger degree plus one. The gcd runs on the copies
    // wa and wb, so the caller's a and b keep their coefficients whatever happens to the input
    // arrays.
    const int m = std::max(a.deg, b.deg) + 1;
    Words wa(a.c), wb(b.c), g(static_cast<std::size_t>(m)), s(static_cast<std::size_t>(m)),
        w(static_cast<std::size_t>(m));
    // The null pointer stands in the place of the second cofactor, which is not needed: modulo b
    // the term with b vanishes, and s alone is the inverse.
    const GcdextDegrees d = polgcdext64s(wa.data(), wb.data(), a.deg, b.deg, {g.data(), s.data(), nullptr}, w.data(),
                                         Modulus(static_cast<std::uint64_t>(p)));
    *coprime = d.g == 0;
    // Returned even when the gcd is not constant. It is no inverse then, so callers must look at
    // coprime before using it.
    return test::dense_of(s.data(), d.s);
}

// S is a true inverse here: (1 + x)(51 + 50x) = 51 + 101x + 50x^2, which is 51 - 50 = 1 modulo 101
// and x^2 + 1. Both results must be reported as zero, with degree -1 and not left unset.
TEST(Diophantine, ZeroRightHandSide) {
    const std::int64_t p = 101;
    const Dense a = poly({1, 1}), b = poly({1, 0, 1});
    const auto r = solve(a, b, Dense{}, poly({51, 50}), p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.dsigma, -1);
    EXPECT_EQ(r.dtau, -1);
    EXPECT_EQ(r.out, "");
}

// Sigma must have degree below 0, so it is zero and tau is e divided by the constant. The inverse
// of 5 is 81, since 405 = 4 * 101 + 1, and tau becomes 2 + 4x: 10 * 81 = 810 = 2 and 20 * 81 =
// 1620 = 4 mod 101. No inverse S is needed, so an empty one is passed.
TEST(Diophantine, ConstantB) {
    const std::int64_t p = 101;
    const Dense a = poly({3, 1, 4}), b = poly({5}), e = poly({10, 20});
    const auto r = solve(a, b, e, Dense{}, p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.dsigma, -1);
    EXPECT_EQ(r.dtau, 1);
    const auto inv5 = static_cast<std::uint64_t>(modinv64s(5, p));
    EXPECT_EQ(r.tau, test::naive_scale(inv5, e, p));
}

// The event lists dA, dB, dE and dS in that order. The first case breaks dE < dA + dB with 3
// against 3, the second breaks dS < dB with 2 against 2. A rejected call must leave both degrees
// and both arrays as they were.
TEST(Diophantine, DegreesWrong) {
    const std::int64_t p = 101;
    const Dense a = poly({1, 1}), b = poly({1, 0, 1}), s = poly({51, 50});
    const Dense e_high = poly({1, 2, 3, 4});  // dE = dA + dB
    struct {
        Dense e, s;
        const char* line;
    } cases[] = {
        {e_high, s, "diosol_degrees_wrong(1, 2, 3, 1)"},
        {poly({1}), poly({1, 2, 3}), "diosol_degrees_wrong(1, 2, 0, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = solve(a, b, c.e, c.s, p);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.dsigma, kUnset);
        EXPECT_EQ(r.dtau, kUnset);
        EXPECT_TRUE(r.sigma_untouched);
        EXPECT_TRUE(r.tau_untouched);
    }
    // A zero b has degree -1 and is refused as a degree error, even though a and e are valid.
    const auto zero_b = solve(a, Dense{}, poly({1}), Dense{}, p);
    EXPECT_EQ(zero_b.status, 1);
    EXPECT_EQ(zero_b.out, "diosol_degrees_wrong(1, -1, 0, -1)");
}

TEST(Diophantine, LinearAgainstQuadratic) {
    for (std::int64_t p : test::kWordPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        const auto half = static_cast<std::uint64_t>(modinv64s(2, p));
        // (x + 1) * (1 - x) / 2 = (1 - x^2) / 2 = 1 mod x^2 + 1.
        const Dense a = poly({1, 1}), b = poly({1, 0, 1}), s = poly({half, P - half});
        // Tau follows from what is left: 1 - (1 - x^2) / 2 = (1 + x^2) / 2, which is b times one
        // half.
        const auto r = solve(a, b, poly({1}), s, p);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.sigma, s);
        EXPECT_EQ(r.tau, poly({half}));
        EXPECT_EQ(test::naive_add(test::naive_mul(r.sigma, a, p), test::naive_mul(r.tau, b, p), p), poly({1}));
    }
}

// With S = 0 the degrees are acceptable but sigma comes out as 0, leaving the right-hand side 1 to
// be divided by x^2 + 1, which is not exact. Sigma's degree is already written as -1 at that
// point, while tau stays untouched.
TEST(Diophantine, WrongInverseFailsTheDivision) {
    const std::int64_t p = 101;
    const auto r = solve(poly({1, 1}), poly({1, 0, 1}), poly({1}), Dense{}, p);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "diosol_division_failed()");
    EXPECT_EQ(r.dsigma, -1);
    EXPECT_EQ(r.dtau, kUnset);
    EXPECT_TRUE(r.tau_untouched);
}

TEST(Diophantine, RandomIdentity) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : test::kWordPrimes) {
        int solved = 0;
        for (int it = 0; it < 300; ++it) {
            // Degrees run from 0 to 11, so constant a and constant b both occur.
            const int dA = static_cast<int>(rng() % 12), dB = static_cast<int>(rng() % 12);
            const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
            bool coprime = false;
            const Dense s = inverse_mod(a, b, p, &coprime);
            if (!coprime) continue;
            const int dE = static_cast<int>(rng() % static_cast<unsigned>(dA + dB + 1)) - 1;  // -1 ... dA + dB - 1
            const Dense e = test::random_dense(rng, dE, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB << " dE=" << dE
                                            << " dS=" << s.deg << " it=" << it << " seed=" << kSeed);
            const auto r = solve(a, b, e, s, p);
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "");
            // The degree bounds matter as much as the identity: adding a multiple of b to sigma
            // and subtracting the same multiple of a from tau would also satisfy it. With the
            // bounds the solution is unique.
            EXPECT_LT(r.dsigma, dB);
            EXPECT_LT(r.dtau, std::max(dA, 0));
            EXPECT_EQ(r.sigma.deg, r.dsigma);
            EXPECT_EQ(r.tau.deg, r.dtau);
            EXPECT_EQ(test::naive_add(test::naive_mul(r.sigma, a, p), test::naive_mul(r.tau, b, p), p), e);
            ++solved;
        }
        // Skipped pairs are not counted, so this keeps the test from passing with hardly any
        // solves done.
        EXPECT_GT(solved, 250) << "p=" << p;
    }
}

// The solve through the cofactor tables, through the narrow table (p < 2^31) and through a
// CofactorSolver of every route gives poldiosol64s's solution, degrees included, and writes no
// word past the outputs and the tables.
TEST(Diophantine, TablesGiveTheSameSolution) {
    std::mt19937_64 rng(kSeed + 1);
    // The first three lie below 2^31 and so can also take the narrow table; the other three
    // cannot.
    constexpr std::int64_t kPrimes[] = {
        7, 469762049LL, 2147483647LL, 0xc0000001LL, 0x5700000000000001LL, 0x7fffffffffffffe7LL};
    for (std::int64_t p : kPrimes) {
        int solved = 0;
        for (int it = 0; it < 200; ++it) {
            const int dA = static_cast<int>(rng() % 14), dB = 1 + static_cast<int>(rng() % 13);
            const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
            bool coprime = false;
            const Dense s = inverse_mod(a, b, p, &coprime);
            if (!coprime) continue;
            const int dE = static_cast<int>(rng() % static_cast<unsigned>(dA + dB + 1)) - 1;
            const Dense e = test::random_dense(rng, dE, p);
            SCOPED_TRACE(testing::Message()
                         << "p=" << p << " dA=" << dA << " dB=" << dB << " dE=" << dE << " it=" << it);
            // The direct solve is the expected answer for every route below, so it has to succeed
            // before anything is compared.
            const Solution want = solve(a, b, e, s, p);
            ASSERT_EQ(want.status, 0) << want.out;
            const Modulus mod(static_cast<std::uint64_t>(p));
            const Cofactors c = cofactors(a, b, s);
            Words T(static_cast<std::size_t>(cofactor_table_words(dA, dB)) + 1, kSentinel);
            cofactor_tables(c, T.data(), mod);
            EXPECT_EQ(T.back(), kSentinel) << "table overrun";
            // The work array is smaller than in the direct solve: dE + 1 words and the guard. For
            // a zero right-hand side, dE = -1, only the guard is left.
            Words sigma(static_cast<std::size_t>(dB) + 1, kSentinel), tau(static_cast<std::size_t>(dA) + 1, kSentinel),
                w(static_cast<std::size_t>(dE + 1) + 1, kSentinel);
            DiosolOut out{sigma.data(), tau.data(), kUnset, kUnset};
            const DenseRow E = row(e);
            // The solution, its degrees, and the sentinels after sigma and tau.
            const auto same_solution = [&](const char* route) {
                EXPECT_EQ(out.dsigma, want.dsigma) << route;
                EXPECT_EQ(out.dtau, want.dtau) << route;
                EXPECT_EQ(test::dense_of(sigma.data(), out.dsigma), want.sigma) << route;
                EXPECT_EQ(test::dense_of(tau.data(), out.dtau), want.tau) << route;
                EXPECT_EQ(sigma.back(), kSentinel) << route;
                EXPECT_EQ(tau.back(), kSentinel) << route;
                sigma.assign(sigma.size(), kSentinel);
                tau.assign(tau.size(), kSentinel);
                out.dsigma = out.dtau = kUnset;
            };
            ASSERT_TRUE(diosol_tables(c, T.data(), E, out, w.data(), mod).solved());
            same_solution("tables");
            EXPECT_EQ(w.back(), kSentinel);
            if (static_cast<std::uint64_t>(p) < kNarrowPrimeLimit) {
                Words N(static_cast<std::size_t>(narrow_table_words(dA, dB)) + 1, kSentinel);
                Words nw(2 * static_cast<std::size_t>(dA + dB), kSentinel);
                narrow_cofactor_table(c, N.data(), nw.data(), mod);
                EXPECT_EQ(N.back(), kSentinel) << "narrow table overrun";
                ASSERT_TRUE(narrow_diosol(c, N.data(), E, out, mod).solved());
                same_solution("narrow table");
                // Split into tasks: the same words.
                ASSERT_TRUE(narrow_diosol(c, N.data(), E, out, mod, 7).solved());
                same_solution("narrow table, tasks");
            }
            for (const bool tables : {true, false}) {
                Words work(2 * static_cast<std::size_t>(dA + dB) + 1, kSentinel);
                // Resized before the solver is built, because the assignment may move the storage
                // and the solver is given its address. The earlier table contents are lost here,
                // so the routes that read them have to run first.
                T.assign(static_cast<std::size_t>(cofactor_solver_words(dA, dB)) + 1, kSentinel);
                const CofactorSolver solver(c, mod, {tables ? T.data() : nullptr, work.data()});
                ASSERT_TRUE(solver(E, out).solved()) << "tables=" << tables;
                same_solution(tables ? "solver with tables" : "solver without tables");
                EXPECT_EQ(T.back(), kSentinel);
                EXPECT_EQ(work.back(), kSentinel);
            }
            ++solved;
        }
        // The bound is lower than in the identity test because p = 7 is among the primes: about
        // one random pair in seven shares a factor there, leaving roughly 170 of 200.
        EXPECT_GT(solved, 100) << "p=" << p;
    }
}

// The solves through the products of FastCofactors against poldiosol64s, for primes with and
// without transforms of their own (469762049, 3 * 2^30 + 1 over p itself; 2^31 - 1 and 7 over
// the narrow primes; 2^31 + 11, 2^63 - 25 and 0x5700000000000001 over two or three word
// primes), on both sides of the
// classical start of Newton's iteration (32 words) and of the powers of two of the transform
// length, unbalanced degrees, and right-hand sides of every degree class: zero, below dB, the
// largest. Each is checked through a CofactorSolver too when its degree takes the products.
TEST(Diophantine, ProductsGiveTheSameSolution) {
    std::mt19937_64 rng(kSeed + 2);
    constexpr std::int64_t kPrimes[] = {test::kP31,       test::kP63,       test::kFourier29,
                                        test::kFourier32, test::kFourier63, test::kP7};
    struct Degrees {
        int dA, dB;
    };
    constexpr Degrees kDegrees[] = {{0, 1},     {1, 1},   {0, 40},      {3, 2},       {31, 1},    {1, 40},
                                    {32, 33},   {33, 31}, {64, 64},     {100, 28},    {257, 255}, {511, 513},
                                    {512, 512}, {700, 1}, {1024, 1025}, {1500, 1700}, {3100, 900}};
    for (std::int64_t p : kPrimes) {
        for (const auto [dA, dB] : kDegrees) {
            // Leaves out the last three degree pairs for this prime; the largest sum kept is 1024.
            if (p == test::kP7 && dA + dB > 1100) continue;
            Dense a, b, s;
            bool coprime = false;
            // Redraws instead of skipping, so that each listed degree pair is really tested. Small
            // primes need this, as random polynomials often share a factor over them.
            for (int tries = 0; tries < 20 && !coprime; ++tries) {
                a = test::random_dense(rng, dA, p);
                b = test::random_dense(rng, dB, p);
                s = inverse_mod(a, b, p, &coprime);
            }
            ASSERT_TRUE(coprime);
            const Modulus mod(static_cast<std::uint64_t>(p));
            const Cofactors c = cofactors(a, b, s);
            const FastCofactors fast(c, mod);
            // The inverse is correct here, so the products must accept it; a false value would
            // mean they cannot be used for these cofactors.
            ASSERT_TRUE(fast.exact());
            std::vector<std::uint64_t> T(1), W(2 * static_cast<std::size_t>(dA + dB) + 1);
            // The last argument tells whether there is room for tables. The solver below gets a
            // null table pointer, so its choice must agree with the answer for false.
            const bool chosen = cofactor_products_pay(dA, dB, mod, false);
            const CofactorSolver solver(c, mod, {nullptr, W.data()});
            EXPECT_EQ(solver.through_products(), chosen);
            // With room for the tables the products come later; where they are taken the tables
            // are not built (T of one word).
            if (cofactor_products_pay(dA, dB, mod, true)) {
                EXPECT_TRUE(chosen);
                const CofactorSolver with_tables(c, mod, {T.data(), W.data()});
                EXPECT_TRUE(with_tables.through_products());
            }
            // For dA = 100 and dB = 28 these are -1, 0, 27, 64 and 127. The last is the largest
            // degree allowed, one below dA + dB.
            for (const int dE : {-1, 0, dB - 1, (dA + dB) / 2, dA + dB - 1}) {
                SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB << " dE=" << dE);
                const Dense e = test::random_dense(rng, dE, p);
                const Solution want = solve(a, b, e, s, p);
                ASSERT_EQ(want.status, 0) << want.out;
                Words sigma(static_cast<std::size_t>(dB) + 1, kSentinel),
                    tau(static_cast<std::size_t>(dA) + 1, kSentinel);
                DiosolOut out{sigma.data(), tau.data(), kUnset, kUnset};
                ASSERT_TRUE(fast(row(e), out).solved());
                EXPECT_EQ(out.dsigma, want.dsigma);
                EXPECT_EQ(out.dtau, want.dtau);
                EXPECT_EQ(test::dense_of(sigma.data(), out.dsigma), want.sigma);
                EXPECT_EQ(test::dense_of(tau.data(), out.dtau), want.tau);
                EXPECT_EQ(sigma.back(), kSentinel);
                EXPECT_EQ(tau.back(), kSentinel);
                if (chosen) {
                    // Only the degrees are reset, which shows that the solver writes them itself.
                    out.dsigma = out.dtau = kUnset;
                    ASSERT_TRUE(solver(row(e), out).solved());
                    EXPECT_EQ(out.dsigma, want.dsigma);
                    EXPECT_EQ(out.dtau, want.dtau);
                    EXPECT_EQ(test::dense_of(sigma.data(), out.dsigma), want.sigma);
                    EXPECT_EQ(test::dense_of(tau.data(), out.dtau), want.tau);
                }
            }
        }
    }
}

// The failures of poldiosol64s through the products: the same results. A wrong S
// leaves the products (exact() is false) and the solver fails each division as poldiosol64s.
TEST(Diophantine, ProductsFailAsTheDivisions) {
    const std::int64_t p = test::kP31;
    std::mt19937_64 rng(kSeed + 3);
    const int dA = 90, dB = 80;
    const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
    bool coprime = false;
    const Dense s = inverse_mod(a, b, p, &coprime);
    ASSERT_TRUE(coprime);
    Words sigma(dB + 1, kSentinel), tau(dA + 1, kSentinel), W(2 * (dA + dB) + 1);
    DiosolOut out{sigma.data(), tau.data(), kUnset, kUnset};
    const Modulus mod(static_cast<std::uint64_t>(p));
    // Every run writes into the same out. The checks that its degrees are still unset therefore
    // have to come before the run with the wrong S, which passes the degree test and can set
    // sigma's degree before failing.
    const auto run = [&](const auto& solver, const Dense& e) {
        const DiosolResult r = solver(row(e), out);
        return std::pair{r.solved() ? 0 : 1, test::diosol_entry(r)};
    };
    // E of degree dA + dB.
    const Dense e_high = test::random_dense(rng, dA + dB, p);
    const FastCofactors fast(cofactors(a, b, s), mod);
    ASSERT_TRUE(fast.exact());
    // The degree of S is read from s, since the inverse has degree at most 79 but may by chance
    // have less.
    const std::pair<int, std::string> high{1, "diosol_degrees_wrong(90, 80, 170, " + std::to_string(s.deg) + ")"};
    EXPECT_EQ(run(fast, e_high), high);
    EXPECT_EQ(solve(a, b, e_high, s, p).out, high.second);
    EXPECT_EQ(out.dsigma, kUnset);
    EXPECT_EQ(out.dtau, kUnset);
    // S of degree dB: never through the products.
    const Dense s_high = test::random_dense(rng, dB, p), e = test::random_dense(rng, 50, p);
    const Cofactors c_high{row(a), row(b), {s_high.c.data(), dB}};
    const FastCofactors fast_high(c_high, mod);
    EXPECT_FALSE(fast_high.exact());
    const std::pair<int, std::string> wrong{1, "diosol_degrees_wrong(90, 80, 50, 80)"};
    EXPECT_EQ(run(fast_high, e), wrong);
    const CofactorSolver solver_high(c_high, mod, {nullptr, W.data()});
    EXPECT_FALSE(solver_high.through_products());
    EXPECT_EQ(run(solver_high, e), wrong);
    // A wrong S below dB (S + 1): the division fails, as in poldiosol64s.
    Dense s_wrong = s;
    // S + 1 is certain to be wrong: times a it gives 1 + a modulo b, and a is not 0 there because
    // it is coprime to b, which has degree 80. The remainder left for the division is -e * a
    // modulo b, nonzero since e has degree 50, so the failure does not depend on the random draw.
    s_wrong.c[0] = add64s(s_wrong.c[0], 1, static_cast<std::uint64_t>(p));
    s_wrong = test::dense_of(s_wrong.c.data(), s_wrong.deg);
    const FastCofactors fast_wrong(cofactors(a, b, s_wrong), mod);
    EXPECT_FALSE(fast_wrong.exact());
    const CofactorSolver solver_wrong(cofactors(a, b, s_wrong), mod, {nullptr, W.data()});
    EXPECT_FALSE(solver_wrong.through_products());
    const Solution want = solve(a, b, e, s_wrong, p);
    EXPECT_EQ(want.out, "diosol_division_failed()");
    EXPECT_EQ(run(solver_wrong, e), (std::pair{1, want.out}));
    // S = 0.
    const FastCofactors fast_zero({row(a), row(b), {nullptr, -1}}, mod);
    EXPECT_FALSE(fast_zero.exact());
}

// Above the cut-off the narrow table stays when its sums may split into tasks (the products
// run in one), and gives the same solution as the products.
TEST(Diophantine, NarrowTableSplitIntoTasksStays) {
    const std::int64_t p = test::kP31;
    std::mt19937_64 rng(kSeed + 4);
    const int dA = 800, dB = 800;
    const Modulus mod(static_cast<std::uint64_t>(p));
    // A precondition of the comparison: if products did not pay at this size, both solvers would
    // use the table and the task count would make no difference.
    ASSERT_TRUE(cofactor_products_pay(dA, dB, mod, true));
    const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
    bool coprime = false;
    const Dense s = inverse_mod(a, b, p, &coprime);
    ASSERT_TRUE(coprime);
    Words T(static_cast<std::size_t>(cofactor_solver_words(dA, dB))), W(2 * (dA + dB));
    const Cofactors c = cofactors(a, b, s);
    // The last value is the number of tasks allowed, and it is the only difference between the two
    // solvers. They share T, which works because the second one takes the products and does not
    // build tables over those of the first.
    const CofactorSolver split(c, mod, {T.data(), W.data(), 4});
    EXPECT_FALSE(split.through_products());
    const CofactorSolver one(c, mod, {T.data(), W.data(), 1});
    EXPECT_TRUE(one.through_products());
    // Degree 1599, the largest allowed, so both routes work on a full-length right-hand side.
    const Dense e = test::random_dense(rng, dA + dB - 1, p);
    Words sigma(dB), tau(dA), sigma1(dB), tau1(dA);
    DiosolOut out{sigma.data(), tau.data(), kUnset, kUnset}, out1{sigma1.data(), tau1.data(), kUnset, kUnset};
    ASSERT_TRUE(split(row(e), out).solved());
    ASSERT_TRUE(one(row(e), out1).solved());
    EXPECT_EQ(out.dsigma, out1.dsigma);
    EXPECT_EQ(out.dtau, out1.dtau);
    EXPECT_EQ(test::dense_of(sigma.data(), out.dsigma), test::dense_of(sigma1.data(), out1.dsigma));
    EXPECT_EQ(test::dense_of(tau.data(), out.dtau), test::dense_of(tau1.data(), out1.dtau));
}

}  // namespace
}  // namespace lift
