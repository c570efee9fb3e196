/*
 * Checks arithmetic on dense polynomials modulo a prime, held as arrays of 64-bit words with the
 * constant term first and the degree passed beside them, -1 for the zero polynomial. Small cases
 * worked out by hand come first and fix the returned degrees and the words left in the arrays.
 * Random cases then compare the same routines with the slow reference arithmetic of the test
 * support code. Arrays are often filled or padded with a sentinel word, so that a write past the
 * promised end, or a read of a word outside the operand, shows up as a wrong value.
 */
#include "dense/dense.hpp"

#include "tests/support/dense_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace lift {
namespace {

using test::Dense;
using test::kSentinel;
using test::kWordPrimes;
using Words = std::vector<std::uint64_t>;

// The random tests build their own generator from this plus a small offset, so a test draws the
// same inputs whether it runs alone or after others. The seed in a trace repeats the failure.
constexpr unsigned kSeed = 20240611;

// The words of a, padded with the sentinel to n words.
Words padded(const Dense& a, int n) {
    Words w(static_cast<std::size_t>(n), kSentinel);
    for (int i = 0; i <= a.deg; ++i) w[static_cast<std::size_t>(i)] = a.c[static_cast<std::size_t>(i)];
    return w;
}

// ---- Exact cases -------------------------------------------------------------------------

TEST(DenseSum, CancellationLowersTheDegree) {
    const std::int64_t p = 101;
    Words a{3, 5, 7, 9}, neg{98, 96, 94, 92}, r(4, kSentinel);
    // Each pair adds up to 101: 3 + 98, 5 + 96, 7 + 94, 9 + 92. The degree falls to -1, but the
    // four words are still written, as zeros.
    EXPECT_EQ(poladd64s(a.data(), neg.data(), r.data(), 3, 3, Modulus(p)), -1);
    EXPECT_EQ(r, (Words{0, 0, 0, 0}));
    Words b{98, 6, 94, 92};  // only the x term survives
    EXPECT_EQ(poladd64s(a.data(), b.data(), r.data(), 3, 3, Modulus(p)), 1);
    EXPECT_EQ(r, (Words{0, 11, 0, 0}));
    EXPECT_EQ(polsub64s(a.data(), a.data(), r.data(), 3, 3, Modulus(p)), -1);
}

TEST(DenseSum, ZeroFirstOperand) {
    const std::int64_t p = 101;
    Words b{4, 0, 100}, r(3, kSentinel);
    // A degree of -1 stands for the zero polynomial, and its pointer may then be null.
    EXPECT_EQ(poladd64s(nullptr, b.data(), r.data(), -1, 2, Modulus(p)), 2);
    EXPECT_EQ(r, b);
    EXPECT_EQ(polsub64s(nullptr, b.data(), r.data(), -1, 2, Modulus(p)), 2);
    // Subtracting from zero negates: -4 = 97 and -100 = 1, while a zero word must stay 0 and not
    // become 101, since residues lie in 0 ... p - 1.
    EXPECT_EQ(r, (Words{97, 0, 1}));
    // Longer first operand: its top words are copied.
    Words a{1, 2, 3, 4};
    Words r2(4, kSentinel);
    EXPECT_EQ(polsub64s(a.data(), b.data(), r2.data(), 3, 2, Modulus(p)), 3);
    // Word by word: 1 - 4 = -3 = 98, 2 - 0 = 2, 3 - 100 = -97 = 4, and the top word 4 has no
    // partner.
    EXPECT_EQ(r2, (Words{98, 2, 4, 4}));
}

TEST(DenseScaledSum, DegreeRules) {
    const std::int64_t p = 101;
    Words a{7, 8}, b{1, 2, 3, 4, 5};
    Words r(5, kSentinel);
    // s = 0: the difference keeps dB with zero top words, the sum is normalised.
    EXPECT_EQ(polsubsca64s(a.data(), b.data(), r.data(), 1, 4, 0, Modulus(p)), 4);
    EXPECT_EQ(r, (Words{7, 8, 0, 0, 0}));
    // s = 3.
    EXPECT_EQ(polsubsca64s(a.data(), b.data(), r.data(), 1, 4, 3, Modulus(p)), 4);
    // 7 - 3 * 1 = 4, 8 - 3 * 2 = 2, and then -9, -12 and -15, where the first operand has run out,
    // become 92, 89 and 86.
    EXPECT_EQ(r, (Words{4, 2, 92, 89, 86}));
    // Equal degrees with cancellation at the top; a longer first operand.
    Words c{1, 6}, d{5, 2};
    // 6 - 3 * 2 = 0 takes the degree down to 0, and the constant is 1 - 3 * 5 = -14 = 87.
    EXPECT_EQ(polsubsca64s(c.data(), d.data(), r.data(), 1, 1, 3, Modulus(p)), 0);
    EXPECT_EQ(r[0], 87u);
}

TEST(DenseScale, UnitAndZeroScalars) {
    const std::int64_t p = 101;
    Words a{1, 2, 3};
    polscamul64s(1, a.data(), 2, Modulus(p));
    EXPECT_EQ(a, (Words{1, 2, 3}));
    // 100 is -1 modulo 101, so this negates: 1, 2, 3 become 100, 99, 98.
    polscamul64s(100, a.data(), 2, Modulus(p));
    EXPECT_EQ(a, (Words{100, 99, 98}));
    // The routine works in place and its result is not used here as a degree: after a scalar of 0
    // the words are zeros, and it is for the caller to treat the polynomial as zero.
    polscamul64s(0, a.data(), 2, Modulus(p));
    EXPECT_EQ(a, (Words{0, 0, 0}));
    polscamul64s(5, nullptr, -1, Modulus(p));  // zero polynomial: nothing read
}

TEST(DenseCopy, CopiesExactlyTheWordsUpToTheDegree) {
    Words a{1, 2, 3}, r(4, kSentinel);
    polcopy64s(a.data(), 2, r.data());
    EXPECT_EQ(r, (Words{1, 2, 3, kSentinel}));
    // Degree -1 copies no words, so the sentinel at r[3] survives.
    polcopy64s(a.data(), -1, r.data() + 3);
    EXPECT_EQ(r[3], kSentinel);
}

TEST(DenseProduct, ZeroOperandLeavesTheResultAlone) {
    Words a{1, 2}, r(4, kSentinel);
    // A zero product is reported by the degree -1 alone. The result array keeps its old words, so
    // a caller must go by the returned degree and not by the contents.
    EXPECT_EQ(polmul64s(a.data(), nullptr, r.data(), 1, -1, Modulus(101)), -1);
    EXPECT_EQ(polmul64s(nullptr, a.data(), r.data(), -1, 1, Modulus(101)), -1);
    EXPECT_EQ(r, Words(4, kSentinel));
}

// The largest prime below 2^60: a 128-bit word sums 256 of its products exactly, so
// products with 256 and with 257 terms per coefficient take different accumulations.
std::int64_t prime_below_2_60() {
    // 2^60 - 1 is odd, and steps of 2 skip the even numbers, none of which can be prime here.
    std::uint64_t p = (1ULL << 60) - 1;
    while (!is_prime64(p)) p -= 2;
    return static_cast<std::int64_t>(p);
}

// Every coefficient p - 1 on both sides: R[i] = terms(i) * (p - 1)^2 = terms(i) mod p. For
// primes above 2^62 the sums reach close to 2^136, so every carry path is used; the degrees
// run across the lengths where the accumulation changes.
TEST(DenseProduct, AllTopCoefficientsAreExact) {
    const std::int64_t primes[] = {test::kP31, test::kFourier32, test::kFourier63, test::kP63, prime_below_2_60(), 3};
    for (std::int64_t p : primes) {
        // The longest sum has min(dA, dB) + 1 terms: 256 for {255, 255} and 257 for {256, 300},
        // one on either side of the limit that prime_below_2_60() is chosen for.
        for (auto [dA, dB] : {std::pair{1000, 1000}, std::pair{3, 3}, std::pair{4, 4}, std::pair{3, 40},
                              std::pair{40, 4}, std::pair{7, 9}, std::pair{255, 255}, std::pair{256, 300}}) {
            SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB);
            const auto P = static_cast<std::uint64_t>(p);
            const Words a(static_cast<std::size_t>(dA) + 1, P - 1), b(static_cast<std::size_t>(dB) + 1, P - 1);
            Words r(static_cast<std::size_t>(dA + dB) + 1, kSentinel);
            ASSERT_EQ(polmul64s(a.data(), b.data(), r.data(), dA, dB, Modulus(p)), dA + dB);
            for (int i = 0; i <= dA + dB; ++i) {
                // The number of pairs j + k = i with j <= dA and k <= dB. For dA = 3, dB = 40, i =
                // 41 that is 3 - 1 + 1 = 3, from j = 1, 2, 3.
                const int terms = std::min(i, dA) - std::max(0, i - dB) + 1;
                ASSERT_EQ(r[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(terms) % P) << "i=" << i;
            }
            // The same dot products through the division: (a * b) / b = a exactly.
            ASSERT_EQ(poldiv64s(r.data(), b.data(), dA + dB, dB, Modulus(p)), -1);
            // The division works in place and leaves the quotient from word dB on, so the
            // coefficients of a reappear there.
            for (int i = 0; i <= dA; ++i) ASSERT_EQ(r[static_cast<std::size_t>(dB + i)], P - 1) << "i=" << i;
        }
    }
}

TEST(DenseDivision, ExactCases) {
    for (std::int64_t p : {test::kP5, test::kP101, test::kP31, test::kFourier63}) {
        SCOPED_TRACE(p);
        const auto P = static_cast<std::uint64_t>(p);
        // (x^2 - 1) / (x - 1) = 1 + x, remainder 0.
        Words a{P - 1, 0, 1}, b{P - 1, 1};
        EXPECT_EQ(poldiv64s(a.data(), b.data(), 2, 1, Modulus(p)), -1);
        // One array holds both results: word 0 is the remainder 0, and words 1 and 2 are the
        // quotient 1 + x.
        EXPECT_EQ(a, (Words{0, 1, 1}));
        // A constant divisor: remainder zero, the quotient A / 2 fills A.
        Words c{4, 2, 4}, two{2};
        EXPECT_EQ(poldiv64s(c.data(), two.data(), 2, 0, Modulus(p)), -1);
        // With dB = 0 the remainder takes no words, so the quotient starts at word 0.
        EXPECT_EQ(c, (Words{2, 1, 2}));
        // dA < dB: nothing changes.
        Words e{3, 1}, f{1, 1, 1};
        EXPECT_EQ(poldiv64s(e.data(), f.data(), 1, 2, Modulus(p)), 1);
        EXPECT_EQ(e, (Words{3, 1}));
        // x^3 + 2 by x^2 + 1 gives quotient x, remainder 2 - x.
        Words g{2, 0, 0, 1}, h{1, 0, 1};
        EXPECT_EQ(poldiv64s(g.data(), h.data(), 3, 2, Modulus(p)), 1);
        // Words 0 and 1 hold the remainder 2 - x, with -1 stored as P - 1; words 2 and 3 hold the
        // quotient 0 + 1x.
        EXPECT_EQ(g, (Words{2 % P, P - 1, 0, 1}));
    }
}

TEST(DenseDivisionDeathTest, ZeroDivisor) {
    Words a{1, 2, 3};
    // The statement runs in a child process, and the matcher reads that child's standard error.
    // The flush has to come before dup2(): text still buffered for standard output would otherwise
    // land in front of the message, and the pattern is anchored at both ends.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);  // the message goes to standard output; let the matcher see it
            poldiv64s(a.data(), nullptr, 2, -1, Modulus(101));
        },
        testing::ExitedWithCode(1), "^division by zero\n$");
}

TEST(DenseLinearUpdate, ExactCases) {
    const std::int64_t p = 101;
    Words a{5, 6, kSentinel};
    // With B zero the scalars 3 and 4 have no effect: A keeps its degree and the word above it is
    // not touched, although B's pointer is null.
    EXPECT_EQ(polsubmul(a.data(), nullptr, 3, 4, 1, -1, Modulus(p)), 1);
    EXPECT_EQ(a, (Words{5, 6, kSentinel}));
    // dA = 0, dB = 2: A[1 ... 3] are cleared before the update.
    Words b{1, 2, 3}, c{10, kSentinel, kSentinel, kSentinel};
    // 10 - (2x + 1)(1 + 2x + 3x^2) = 9 - 4x - 7x^2 - 6x^3
    EXPECT_EQ(polsubmul(c.data(), b.data(), 2, 1, 0, 2, Modulus(p)), 3);
    // A needs room for dB + 2 = 4 words, since the factor of degree 1 raises B's degree by one.
    // The coefficients -4, -7 and -6 are stored as 97, 94 and 95.
    EXPECT_EQ(c, (Words{9, 97, 94, 95}));
    // Cancellation down to a constant: (x^2 + 3x + 7) - (x + 1)(x + 2) = 5.
    Words d{7, 3, 1}, e{2, 1};
    // Unlike the scaled sum with unequal degrees, this routine returns the true degree of the
    // result; the cancelled words above it are zeros.
    EXPECT_EQ(polsubmul(d.data(), e.data(), 1, 1, 2, 1, Modulus(p)), 0);
    EXPECT_EQ(d, (Words{5, 0, 0}));
    Words f{2, 3, 1};
    EXPECT_EQ(polsubmul(f.data(), e.data(), 1, 1, 2, 1, Modulus(p)), -1);
}

TEST(DensePowers, Lengths) {
    for (std::int64_t p : {test::kP101, test::kP31, test::kFourier63}) {
        for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 31, 64}) {
            for (std::uint64_t a :
                 {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, static_cast<std::uint64_t>(p - 1)}) {
                // n is a count of words and not a degree: words 0 ... n - 1 receive a^0 ... a^(n -
                // 1), and n = 0 writes nothing. The word past the end shows an overrun.
                Words v(static_cast<std::size_t>(n) + 1, kSentinel);
                vecpow64s(n, v.data(), a, Modulus(p));
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(v[static_cast<std::size_t>(i)],
                              static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(a), i, p)))
                        << "p=" << p << " n=" << n << " a=" << a << " i=" << i;
                ASSERT_EQ(v[static_cast<std::size_t>(n)], kSentinel) << "p=" << p << " n=" << n;
            }
        }
    }
}

// ---- Identities on random inputs ---------------------------------------------------------

enum class Out { Fresh, First, Second };
// The result may share its array with either operand, so the identities below are run in all three
// placements.
constexpr Out kOuts[] = {Out::Fresh, Out::First, Out::Second};

// Runs a routine R = f(A, B) with the result in a fresh array or in either operand's array.
template <class F>
Dense run_binary(F f, const Dense& a, const Dense& b, int room, Out out, int* deg) {
    // The operands are copied afresh for each call, because the routine may overwrite one of them.
    // room must hold the whole result, not just the longer operand, since the result can be placed
    // in either copy.
    Words wa = padded(a, room), wb = padded(b, room), wr(static_cast<std::size_t>(room), kSentinel);
    std::uint64_t* r = out == Out::Fresh ? wr.data() : out == Out::First ? wa.data() : wb.data();
    *deg = f(wa.data(), wb.data(), r, a.deg, b.deg);
    return test::dense_of(r, *deg);
}

// The degree the sum-like routines return: the longer operand's degree, or the normalised
// degree of the result for equal degrees.
int sum_degree(const Dense& a, const Dense& b, const Dense& result) {
    // The return value can exceed the true degree: for A of degree 1 less 0 times B of degree 4
    // the routine returns 4, while result.deg is 1.
    return a.deg != b.deg ? std::max(a.deg, b.deg) : result.deg;
}

TEST(DenseRandom, SumsAgainstNaive) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : kWordPrimes) {
        for (int it = 0; it < 400; ++it) {
            // Degrees run from -1 to 10, so zero operands occur; every fifth round forces equal
            // degrees, where the top terms can cancel.
            const int dA = static_cast<int>(rng() % 12) - 1, dB = it % 5 == 0 ? dA : static_cast<int>(rng() % 12) - 1;
            const Dense a = test::random_dense(rng, dA, p);
            Dense b = test::random_dense(rng, dB, p);
            // b becomes a constant minus a, so a + b cancels down to that constant. Random
            // coefficients over a large prime would hardly ever do this.
            if (it % 7 == 0 && dA == dB && dA >= 1) b = test::naive_sub(test::random_dense(rng, 0, p), a, p);
            const std::uint64_t s = it % 9 == 0 ? 0 : test::random_residue(rng, p);
            // One word more than the longer operand needs, which also leaves one word when both
            // operands are zero: -1 + 2 = 1.
            const int room = std::max(a.deg, b.deg) + 2;
            const Dense sb = test::naive_scale(s, b, p);
            for (Out out : kOuts) {
                const auto trace = testing::Message() << "p=" << p << " dA=" << a.deg << " dB=" << b.deg << " s=" << s
                                                      << " out=" << static_cast<int>(out) << " seed=" << kSeed;
                SCOPED_TRACE(trace);
                int d = 0;
                const Dense sum = test::naive_add(a, b, p), diff = test::naive_sub(a, b, p);
                EXPECT_EQ(run_binary([&](auto* x, auto* y, auto* r, int dx,
                                         int dy) { return poladd64s(x, y, r, dx, dy, Modulus(p)); },
                                     a, b, room, out, &d),
                          sum);
                EXPECT_EQ(d, sum_degree(a, b, sum));
                EXPECT_EQ(run_binary([&](auto* x, auto* y, auto* r, int dx,
                                         int dy) { return polsub64s(x, y, r, dx, dy, Modulus(p)); },
                                     a, b, room, out, &d),
                          diff);
                EXPECT_EQ(d, sum_degree(a, b, diff));
                const Dense sdiff = test::naive_sub(a, sb, p);
                EXPECT_EQ(run_binary([&](auto* x, auto* y, auto* r, int dx,
                                         int dy) { return polsubsca64s(x, y, r, dx, dy, s, Modulus(p)); },
                                     a, b, room, out, &d),
                          sdiff);
                EXPECT_EQ(d, sum_degree(a, b, sdiff));
            }
        }
    }
}

TEST(DenseRandom, ProductAgainstNaive) {
    std::mt19937_64 rng(kSeed + 1);
    for (std::int64_t p : kWordPrimes) {
        for (int it = 0; it < 300; ++it) {
            const int dA = static_cast<int>(rng() % 40), dB = static_cast<int>(rng() % 40);
            const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
            const Dense want = test::naive_mul(a, b, p);
            for (Out out : kOuts) {
                SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB
                                                << " out=" << static_cast<int>(out) << " seed=" << kSeed + 1);
                int d = 0;
                EXPECT_EQ(run_binary([&](auto* x, auto* y, auto* r, int dx,
                                         int dy) { return polmul64s(x, y, r, dx, dy, Modulus(p)); },
                                     a, b, dA + dB + 2, out, &d),
                          want);
                // No cancellation is possible at the top: modulo a prime the product of two
                // nonzero leading coefficients is not zero.
                EXPECT_EQ(d, dA + dB);
            }
        }
    }
}

TEST(DenseRandom, SquareInPlace) {
    std::mt19937_64 rng(kSeed + 2);
    for (std::int64_t p : kWordPrimes) {
        for (int it = 0; it < 50; ++it) {
            const int dA = static_cast<int>(rng() % 30);
            const Dense a = test::random_dense(rng, dA, p);
            // Both operands and the result are the same array, so it is sized for the square, 2 *
            // dA + 1 words, and not for a.
            Words w = padded(a, 2 * dA + 1);
            ASSERT_EQ(polmul64s(w.data(), w.data(), w.data(), dA, dA, Modulus(p)), 2 * dA);
            EXPECT_EQ(test::dense_of(w.data(), 2 * dA), test::naive_mul(a, a, p)) << "p=" << p << " dA=" << dA;
        }
    }
}

TEST(DenseRandom, QuotientTimesDivisorPlusRemainder) {
    std::mt19937_64 rng(kSeed + 3);
    for (std::int64_t p : kWordPrimes) {
        for (int it = 0; it < 400; ++it) {
            // dA can be -1, a zero dividend, but dB starts at 0, because a zero divisor ends the
            // process.
            const int dA = static_cast<int>(rng() % 40) - 1, dB = static_cast<int>(rng() % 20);
            const Dense a = test::random_dense(rng, dA, p);
            Dense b = test::random_dense(rng, dB, p);
            // A divisor with leading coefficient 1 needs no inverse, so this case is drawn on
            // purpose; over large primes chance would rarely give it.
            if (it % 4 == 0) b = test::naive_monic(b, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB << " seed=" << kSeed + 3);
            // At least one word, so that a zero dividend still has an array behind its pointer.
            Words w = padded(a, std::max(dA, 0) + 1);
            const Words bw = b.c;
            const int dr = poldiv64s(w.data(), bw.data(), dA, dB, Modulus(p));
            if (dA < dB) {
                EXPECT_EQ(dr, dA);
                EXPECT_EQ(w, padded(a, std::max(dA, 0) + 1));
                continue;
            }
            // The remainder lies in words 0 ... dB - 1 and the quotient in dB ... dA. For dA = 5
            // and dB = 2 these are words 0 and 1, and words 2 to 5 with a quotient of degree 3.
            const Dense r = test::dense_of(w.data(), dB - 1);
            const Dense q = test::dense_of(w.data() + dB, dA - dB);
            EXPECT_EQ(dr, r.deg);
            EXPECT_LT(r.deg, dB);
            EXPECT_EQ(q.deg, dA - dB);
            // This identity, with the remainder's degree below dB, already determines q and r; the
            // reference division below is a second, separate check.
            EXPECT_EQ(test::naive_add(test::naive_mul(q, b, p), r, p), a);
            const auto want = test::naive_divrem(a, b, p);
            EXPECT_EQ(q, want.q);
            EXPECT_EQ(r, want.r);
        }
    }
}

TEST(DenseRandom, LinearUpdateAgainstNaive) {
    std::mt19937_64 rng(kSeed + 4);
    for (std::int64_t p : kWordPrimes) {
        for (int it = 0; it < 400; ++it) {
            const int dA = static_cast<int>(rng() % 20) - 1, dB = static_cast<int>(rng() % 20) - 1;
            const Dense a = test::random_dense(rng, dA, p), b = test::random_dense(rng, dB, p);
            const std::uint64_t s1 = it % 5 == 0 ? 0 : test::random_residue(rng, p);
            const std::uint64_t s0 = it % 7 == 0 ? 0 : test::random_residue(rng, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " dA=" << dA << " dB=" << dB << " s1=" << s1 << " s0=" << s0
                                            << " seed=" << kSeed + 4);
            // The constant term comes first in the array, while polsubmul() takes s1 ahead of s0.
            const Dense lin = test::dense_of(Words{s0, s1});
            const Dense want = test::naive_sub(a, test::naive_mul(lin, b, p), p);
            // The result can reach degree dB + 1 even when A is shorter. The array gets one word
            // beyond that, at index room, which must still hold the sentinel afterwards.
            const int room = std::max(dA, dB + 1) + 1;
            Words w = padded(a, room + 1);
            const int d = polsubmul(w.data(), b.c.data(), s1, s0, dA, dB, Modulus(p));
            EXPECT_EQ(d, want.deg);
            EXPECT_EQ(test::dense_of(w.data(), d), want);
            EXPECT_EQ(w[static_cast<std::size_t>(room)], kSentinel);
        }
    }
}

// ---- Row combinations and matrix-vector products ---------------------------------------------

std::uint64_t naive_mac(std::uint64_t acc, std::uint64_t a, std::uint64_t b, std::int64_t p) {
    // The product is reduced before acc is added. With p below 2^63 the product stays below 2^126
    // and the sum below 2^64, so nothing overflows the 128-bit word.
    const auto P = static_cast<unsigned __int128>(static_cast<std::uint64_t>(p));
    return static_cast<std::uint64_t>((acc + static_cast<unsigned __int128>(a) * b % P) % P);
}

// Rows of different degrees (-1 among them), the scalars p - 1 often, counts on both sides of
// the plain-sum limit of large primes, and the result in place of row 0.
TEST(DenseRandom, CombinationOfRowsAgainstNaive) {
    constexpr std::int64_t kPrimes[] = {7, 2147483647LL, 0xc0000001LL, 0x5700000000000001LL, 0x7fffffffffffffe7LL};
    std::mt19937_64 rng(kSeed + 3);
    for (std::int64_t p : kPrimes)
        for (int n : {0, 1, 3, 4, 5, 17, 300}) {
            const int width = 23;
            // Words above a row's degree keep the sentinel, so a routine that reads past degs[j]
            // gets a wrong sum.
            std::vector<Words> rows(static_cast<std::size_t>(n), Words(width, kSentinel));
            std::vector<int> degs(static_cast<std::size_t>(n));
            Words s(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) {
                degs[j] = static_cast<int>(rng() % (width + 1)) - 1;
                for (int e = 0; e <= degs[j]; ++e)
                    rows[j][e] = rng() % 3 == 0 ? static_cast<std::uint64_t>(p) - 1 : test::random_residue(rng, p);
                s[j] = rng() % 3 == 0 ? static_cast<std::uint64_t>(p) - 1 : test::random_residue(rng, p);
            }
            int top = -1;
            for (int d : degs) top = std::max(top, d);
            // With no rows, or with zero rows alone, top is -1 and this is empty; the expected
            // degree is then -1 too.
            Words want(static_cast<std::size_t>(top + 1), 0);
            for (int j = 0; j < n; ++j)
                for (int e = 0; e <= degs[j]; ++e) want[e] = naive_mac(want[e], s[j], rows[j][e], p);
            int dwant = top;
            while (dwant >= 0 && want[dwant] == 0) --dwant;
            std::vector<const std::uint64_t*> ptr;
            for (auto& r : rows) ptr.push_back(r.data());
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n);
            Words out(width + 1, kSentinel);
            EXPECT_EQ(polcombine64s(s.data(), {ptr.data(), degs.data(), n}, out.data(), Modulus(p)), dwant);
            // Words between the returned degree and top must be written as well, as zeros: the
            // routine clears what cancels and does not leave old contents there.
            for (int e = 0; e <= top; ++e) EXPECT_EQ(out[e], want[e]) << "e=" << e;
            EXPECT_EQ(out[top + 1], kSentinel);
            if (n == 0) continue;
            // In place of row 0, which must have room for the largest degree.
            Words first = rows[0];
            // Row 0 may be shorter than the longest row, but now it receives the result, so it is
            // extended to the full width. Its own coefficients are also input, so they must be
            // read before they are overwritten.
            first.resize(width + 1, kSentinel);
            ptr[0] = first.data();
            EXPECT_EQ(polcombine64s(s.data(), {ptr.data(), degs.data(), n}, first.data(), Modulus(p)), dwant);
            for (int e = 0; e <= top; ++e) EXPECT_EQ(first[e], want[e]) << "in place, e=" << e;
        }
}

TEST(DenseRandom, MatrixTimesVectorAgainstNaive) {
    constexpr std::int64_t kPrimes[] = {7, 2147483647LL, 0x5700000000000001LL, 0x7fffffffffffffe7LL};
    std::mt19937_64 rng(kSeed + 4);
    for (std::int64_t p : kPrimes)
        for (int rows : {0, 1, 4, 7, 9})
            for (int n : {0, 1, 3, 4, 5, 64}) {
                // The rows lie ld words apart, two more than are used. Those two keep the
                // sentinel, so stepping by n or reading beyond n words gives wrong sums.
                const int ld = n + 2;
                // The matrix keeps at least one word, so its pointer has an array behind it when
                // rows is 0.
                Words M(static_cast<std::size_t>(std::max(rows * ld, 1)), kSentinel), v(static_cast<std::size_t>(n));
                for (int i = 0; i < rows; ++i)
                    for (int j = 0; j < n; ++j)
                        M[i * ld + j] = rng() % 2 ? static_cast<std::uint64_t>(p) - 1 : test::random_residue(rng, p);
                for (auto& x : v) x = rng() % 2 ? static_cast<std::uint64_t>(p) - 1 : test::random_residue(rng, p);
                Words out(static_cast<std::size_t>(rows) + 1, kSentinel);
                polmatvec64s(M.data(), ld, rows, v.data(), n, out.data(), Modulus(p));
                for (int i = 0; i < rows; ++i) {
                    // For n = 0 the expected value stays 0: an empty sum must still be written to
                    // out, over the sentinel.
                    std::uint64_t want = 0;
                    for (int j = 0; j < n; ++j) want = naive_mac(want, M[i * ld + j], v[j], p);
                    EXPECT_EQ(out[i], want) << "p=" << p << " rows=" << rows << " n=" << n << " i=" << i;
                }
                EXPECT_EQ(out[rows], kSentinel);
            }
}

}  // namespace
}  // namespace lift
