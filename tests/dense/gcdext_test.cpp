/*
 * Checks polgcdext64s, the extended gcd of two polynomials modulo a prime, on fixed and on seeded
 * random inputs. Most tests go through the local gcdext, which builds guarded arrays, calls the
 * routine once and returns G, S and T both as polynomials and as reported degrees. expect_gcd then
 * proves a result from its defining properties, so no second gcd algorithm is needed as a
 * reference. Zero inputs end the process, so they bypass the wrapper and run as a death test.
 */
#include "dense/gcdext.hpp"

#include "arith/residue.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace lift {
namespace {

using test::Dense;
using Words = std::vector<std::uint64_t>;

using test::kSentinel;
// Stays in a degree field whose cofactor was not requested. It has to differ from -1, the degree
// of a zero polynomial, or the two cases could not be told apart.
constexpr int kUnset = test::kIntSentinel;
constexpr unsigned kSeed = 977;

struct GcdResult {
    Dense g, s, t;
    int dG = kUnset, dS = kUnset, dT = kUnset;
};

// Runs the routine on copies of a and b held in arrays of exactly the stated capacities,
// each followed by one sentinel word that must survive.
GcdResult gcdext(const Dense& a, const Dense& b, std::int64_t p, bool with_s, bool with_t) {
    // One capacity serves G, S and T: degrees 5 and 4 give m = 6 words.
    const int m = std::max(a.deg, b.deg) + 1;
    auto room = [](int n) {
        // The whole array starts as the sentinel, not just the guard at its end, so front() can
        // show that an array was left alone.
        Words w(static_cast<std::size_t>(n) + 1, kSentinel);
        return w;
    };
    Words wa = room(a.deg + 1), wb = room(b.deg + 1), g = room(m), s = room(m), t = room(m);
    // T costs another m words of workspace. The size is exact, so a routine that needs more runs
    // into the guard.
    Words w = room(with_t ? 2 * m : m);
    // The coefficient vector may hold at most deg + 1 words here, otherwise the copy itself would
    // overwrite the guard.
    std::copy(a.c.begin(), a.c.end(), wa.begin());
    std::copy(b.c.begin(), b.c.end(), wb.begin());
    GcdResult r;
    const GcdextDegrees d =
        polgcdext64s(wa.data(), wb.data(), a.deg, b.deg,
                     {g.data(), with_s ? s.data() : nullptr, with_t ? t.data() : nullptr}, w.data(), Modulus(p));
    r.dG = d.g;
    if (with_s) r.dS = d.s;
    if (with_t) r.dT = d.t;
    for (const Words* v : {&wa, &wb, &g, &s, &t, &w}) EXPECT_EQ(v->back(), kSentinel) << "capacity overrun";
    if (!with_s) {
        EXPECT_EQ(s.front(), kSentinel);
    }
    if (!with_t) {
        EXPECT_EQ(t.front(), kSentinel);
    }
    r.g = test::dense_of(g.data(), r.dG);
    EXPECT_EQ(r.g.deg, r.dG) << "G not normalised";
    if (with_s) {
        r.s = test::dense_of(s.data(), r.dS);
        EXPECT_EQ(r.s.deg, r.dS) << "S not normalised";
    }
    if (with_t) {
        r.t = test::dense_of(t.data(), r.dT);
        EXPECT_EQ(r.t.deg, r.dT) << "T not normalised";
    }
    return r;
}

Dense constant(std::uint64_t c) { return test::dense_of(Words{c}); }

// G is monic, divides a and b, and S * a + T * b = G: then G is the gcd.
void expect_gcd(const Dense& a, const Dense& b, const GcdResult& r, std::int64_t p) {
    // ASSERT leaves the function when G is zero, because the lines below read its leading
    // coefficient and divide by it.
    ASSERT_GE(r.g.deg, 0);
    EXPECT_EQ(r.g.c.back(), 1u) << "G not monic";
    EXPECT_EQ(test::naive_divrem(a, r.g, p).r, Dense{}) << "G does not divide A";
    EXPECT_EQ(test::naive_divrem(b, r.g, p).r, Dense{}) << "G does not divide B";
    // The identity makes every common divisor of a and b divide G, while the divisions above make
    // G one of them. Both cofactors must have been requested, since an unrequested one is still a
    // default Dense.
    EXPECT_EQ(test::naive_add(test::naive_mul(r.s, a, p), test::naive_mul(r.t, b, p), p), r.g);
}

// A non-zero constant is a unit, so the gcd is 1 = 0 * a + T * 7. Modulo 101 that gives T = 29, as
// 7 * 29 = 203 = 2 * 101 + 1.
TEST(GcdExt, ConstantDivisor) {
    const std::int64_t p = 101;
    const Dense a = test::dense_of(Words{3, 1, 4, 1, 5});
    const auto r = gcdext(a, constant(7), p, true, true);
    EXPECT_EQ(r.g, constant(1));
    EXPECT_EQ(r.dG, 0);
    EXPECT_EQ(r.dS, -1);
    EXPECT_EQ(r.dT, 0);
    EXPECT_EQ(r.t, constant(static_cast<std::uint64_t>(modinv64s(7, p))));
}

TEST(GcdExt, EqualInputs) {
    for (std::int64_t p : test::kWordPrimes) {
        SCOPED_TRACE(p);
        std::mt19937_64 rng(kSeed);
        const Dense a = test::random_dense(rng, 6, p);
        const auto r = gcdext(a, a, p, true, true);
        EXPECT_EQ(r.g, test::naive_monic(a, p));
        // With a = b many cofactor pairs satisfy the identity. This pins the one with S = 0, where
        // T is the scalar that makes a monic.
        EXPECT_EQ(r.dS, -1);
        EXPECT_EQ(r.t, constant(static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(a.c.back()), p))));
    }
}

TEST(GcdExt, CoprimeDegreesFiveAndFour) {
    const std::int64_t p = 2147483647;
    // x^5 + 1 and x^4 + 2x + 3 have no common factor mod p (checked by the identity below).
    const Dense a = test::dense_of(Words{1, 0, 0, 0, 0, 1}), b = test::dense_of(Words{3, 2, 0, 0, 1});
    const auto r = gcdext(a, b, p, true, true);
    EXPECT_EQ(r.g, constant(1));
    EXPECT_EQ(r.dG, 0);
    // The bounds are deg b - 1 = 3 and deg a - 1 = 4.
    EXPECT_LE(r.dS, 3);
    EXPECT_LE(r.dT, 4);
    expect_gcd(a, b, r, p);
}

TEST(GcdExt, ExchangedInputsExchangeCofactors) {
    std::mt19937_64 rng(kSeed + 1);
    for (std::int64_t p : test::kWordPrimes) {
        // In each pair da < db, so the first call gets the shorter input first and the second call
        // the longer. With {0, 5}, a is a constant times c and divides b.
        for (auto [da, db] : {std::pair{3, 7}, std::pair{0, 5}, std::pair{4, 5}, std::pair{2, 9}}) {
            SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << da << " dB=" << db);
            const Dense c = test::random_dense(rng, 2, p);
            const Dense a = test::naive_mul(c, test::random_dense(rng, da, p), p);
            const Dense b = test::naive_mul(c, test::random_dense(rng, db, p), p);
            const auto lo = gcdext(a, b, p, true, true), hi = gcdext(b, a, p, true, true);
            EXPECT_EQ(lo.g, hi.g);
            // A cofactor belongs to its polynomial, not to its position: S * a + T * b reads T * b
            // + S * a after the exchange.
            EXPECT_EQ(lo.s, hi.t);
            EXPECT_EQ(lo.t, hi.s);
            expect_gcd(a, b, lo, p);
        }
    }
}

TEST(GcdExt, OptionalCofactors) {
    std::mt19937_64 rng(kSeed + 2);
    for (std::int64_t p : test::kWordPrimes) {
        SCOPED_TRACE(p);
        const Dense c = test::random_dense(rng, 3, p);
        const Dense a = test::naive_mul(c, test::random_dense(rng, 8, p), p);
        const Dense b = test::naive_mul(c, test::random_dense(rng, 5, p), p);
        const auto both = gcdext(a, b, p, true, true);
        const auto none = gcdext(a, b, p, false, false);
        EXPECT_EQ(none.g, both.g);
        EXPECT_EQ(none.dS, kUnset);
        EXPECT_EQ(none.dT, kUnset);
        const auto only_s = gcdext(a, b, p, true, false);
        EXPECT_EQ(only_s.s, both.s);
        EXPECT_EQ(only_s.dT, kUnset);
        const auto only_t = gcdext(a, b, p, false, true);
        EXPECT_EQ(only_t.t, both.t);
        EXPECT_EQ(only_t.dS, kUnset);
        // This holds only while the factors of degree 8 and 5 have nothing in common themselves;
        // another seed could draw a pair that does, and G would be a proper multiple of c.
        EXPECT_EQ(both.g, test::naive_monic(c, p));
    }
}

// Random inputs with a random common factor, over the test primes and over small primes,
// where remainder degrees often drop by more than one and the division path runs.
TEST(GcdExt, RandomIdentityAndDegreeBounds) {
    std::mt19937_64 rng(kSeed + 3);
    for (std::int64_t p : {test::kP31, test::kFourier32, test::kFourier63, test::kP5, test::kP7}) {
        for (int it = 0; it < 300; ++it) {
            const int dc = static_cast<int>(rng() % 4) - 1;  // -1: no planted factor
            const int da = static_cast<int>(rng() % 14), db = static_cast<int>(rng() % 14);
            const Dense c = dc < 0 ? constant(1) : test::random_dense(rng, dc, p);
            const Dense a = test::naive_mul(c, test::random_dense(rng, da, p), p);
            const Dense b = test::naive_mul(c, test::random_dense(rng, db, p), p);
            // The generator runs on across iterations and primes, so replaying a case means
            // starting again from the seed.
            SCOPED_TRACE(testing::Message()
                         << "p=" << p << " dA=" << a.deg << " dB=" << b.deg << " it=" << it << " seed=" << kSeed + 3);
            const auto r = gcdext(a, b, p, true, true);
            expect_gcd(a, b, r, p);
            // Only a lower bound, because the two random factors may share more than the planted
            // c.
            EXPECT_GE(r.dG, c.deg);
            // With deg b = 9 and dG = 2, S has degree at most 6. The max keeps a constant S
            // allowed when G has the full degree of b.
            EXPECT_LT(r.dS, std::max(b.deg - r.dG, 1));
            EXPECT_LT(r.dT, std::max(a.deg - r.dG, 1));
            if (r.dG == 0) {
                // A constant b is left out, as dS < 0 would forbid a non-zero constant S.
                if (b.deg >= 1) {
                    EXPECT_LT(r.dS, b.deg);
                }
                if (a.deg >= 1) {
                    EXPECT_LT(r.dT, a.deg);
                }
            }
        }
    }
}

TEST(GcdExtDeathTest, ZeroInput) {
    Words a{1, 2}, w(8), g(4), s(4), t(4);
    // The array holds ordinary coefficients in every case; the degree -1 alone marks an input as
    // zero.
    for (auto [da, db] : {std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}}) {
        // The statement runs in a child process, so the redirection does not reach the test
        // runner. Flushing first sends buffered text to the old output and keeps it out of the
        // stream that the anchored pattern must match.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);  // the message goes to standard output; let the matcher see it
                (void)polgcdext64s(a.data(), a.data(), da, db, {g.data(), s.data(), t.data()}, w.data(), Modulus(101));
            },
            testing::ExitedWithCode(1), "^inputs must be non-zero\n$");
    }
}

}  // namespace
}  // namespace lift
