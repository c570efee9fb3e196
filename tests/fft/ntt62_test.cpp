/*
 * Checks the 64-bit transform ntt62 against direct evaluation, then uses it as the reference for
 * the narrow lane transforms. Each test derives a root of unity of order n, builds the tables from
 * it, runs forward and inverse in place, and compares exact residues. The forward output is in
 * bit-reversed order and the inverse expects that order, so pointwise products need no reordering.
 * Other tests check the properties of the prime tables that these transforms rely on: primality,
 * size, and the power of two dividing q - 1.
 */
#include "fft/ntt62.hpp"

#include "arith/residue.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/primitive.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using Vec = std::vector<std::uint64_t>;

// The word primes and two Fourier primes below 2^32.
constexpr std::uint64_t kNttPrimes[] = {kWordPrimes[0].q, kWordPrimes[1].q, kWordPrimes[2].q, 469762049ULL,
                                        0xc0000001ULL};

// Raises a primitive element to (q - 1) / n, which has order exactly n provided n divides q - 1.
// For q = 17 and n = 4 the element 3 gives 3^4 = 81 = 13, whose powers are 13, 16, 4, 1.
std::uint64_t root_of_order(std::uint64_t q, int n) {
    const auto g = smallest_primitive_element(Modulus(static_cast<std::int64_t>(q)));
    return static_cast<std::uint64_t>(
        powmod64s(g, static_cast<std::int64_t>((q - 1) / n), static_cast<std::int64_t>(q)));
}

// Reverses the log2(n) low bits of r, for n a power of two. For n = 8, r = 6 (110) gives 3 (011);
// for n = 1 the loop does not run and the result is 0.
int bit_reverse(int r, int n) {
    int v = 0;
    for (int b = 1; b < n; b <<= 1, r >>= 1) v = (v << 1) | (r & 1);
    return v;
}

Vec random_vector(std::mt19937_64& rng, int n, std::uint64_t q) {
    Vec v(static_cast<std::size_t>(n));
    for (auto& x : v) x = rng() % 4 == 0 ? q - 1 : rng() % q;  // the largest residue often
    return v;
}

// Horner's rule from the highest coefficient down, reduced at each step. The test i-- > 0 lets the
// unsigned index reach 0 without wrapping.
std::uint64_t eval_at(const Vec& V, std::uint64_t x, std::uint64_t q) {
    std::uint64_t s = 0;
    for (auto i = V.size(); i-- > 0;) s = add64s(mul64s(s, x, q), V[i], q);
    return s;
}

// The primitive elements of the word primes are the smallest ones.
TEST(WordPrimes, PrimitiveElementsAndTwoAdicity) {
    for (const WordPrime& w : kWordPrimes) {
        EXPECT_TRUE(is_prime64(w.q));
        EXPECT_LT(w.q, std::uint64_t{1} << 62);
        EXPECT_EQ(static_cast<std::uint64_t>(smallest_primitive_element(Modulus(static_cast<std::int64_t>(w.q)))),
                  w.root);
        // Shifting down and back clears the low bits, so equality means 2^two_adicity divides q -
        // 1. The odd quotient on the next line shows that no higher power does.
        EXPECT_EQ((w.q - 1) >> w.two_adicity << w.two_adicity, w.q - 1);
        EXPECT_NE(((w.q - 1) >> w.two_adicity) % 2, 0u);
    }
}

// Each output is the input's value at root^rev(r); the inverse gives the input back; pointwise
// products give the cyclic product.
TEST(Ntt62, ValuesInverseAndCyclicProduct) {
    std::mt19937_64 rng(62);
    for (std::uint64_t q : kNttPrimes)
        for (int n = 1; n <= 1024; n *= 2) {
            SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n);
            const std::uint64_t w = root_of_order(q, n);
            const Ntt62 t = make_ntt62(n, q, w);
            const Vec a = random_vector(rng, n, q), b = random_vector(rng, n, q);
            Vec A = a, B = b;
            ntt62_forward(t, A.data());
            ntt62_forward(t, B.data());
            for (int r = 0; r < n; ++r) {
                const auto x = static_cast<std::uint64_t>(
                    powmod64s(static_cast<std::int64_t>(w), bit_reverse(r, n), static_cast<std::int64_t>(q)));
                ASSERT_EQ(A[static_cast<std::size_t>(r)], eval_at(a, x, q)) << "r=" << r;
            }
            Vec back = A;
            ntt62_inverse(t, back.data());
            // The inverse already includes the division by n, so the input comes back unscaled.
            EXPECT_EQ(back, a);
            Vec C(static_cast<std::size_t>(n));
            // Both factors are in the same bit-reversed order, so equal positions hold values at
            // the same point.
            for (int r = 0; r < n; ++r) C[static_cast<std::size_t>(r)] = mul64s(A[r], B[r], q);
            ntt62_inverse(t, C.data());
            Vec want(static_cast<std::size_t>(n), 0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Indices wrap modulo n because x^n = 1 at every evaluation point.
                    auto& c = want[static_cast<std::size_t>((i + j) % n)];
                    c = add64s(c, mul64s(a[i], b[j], q), q);
                }
            EXPECT_EQ(C, want);
        }
}

// The exact n = 4 case over 17: 1 + x at 4^0, 4^2, 4^1, 4^3 (bit-reversed order), 4 of order 4.
TEST(Ntt62, ExactLengthFour) {
    const Ntt62 t = make_ntt62(4, 17, 4);
    Vec v{1, 1, 0, 0};
    ntt62_forward(t, v.data());
    // Modulo 17 the points are 1, 16, 4 and 4^3 = 64 = 13, and adding 1 to each gives 2, 0, 5 and
    // 14.
    EXPECT_EQ(v, (Vec{2, 0, 5, 14}));
    ntt62_inverse(t, v.data());
    EXPECT_EQ(v, (Vec{1, 1, 0, 0}));
}

// The tests of this fixture run once per kernel target, and code() passes the current target to
// the narrow transforms.
class NarrowTransform : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(NarrowTransform);

// The lane transforms give the values of ntt62 (the same order), and back, on every kernel
// target: the narrow primes, a Fourier prime below 2^29 and one above 2^30 (4q > 2^32).
TEST_P(NarrowTransform, SameValuesAsNtt62) {
    constexpr std::uint64_t kLanePrimes[] = {kNarrowPrimes[0], kNarrowPrimes[1], kNarrowPrimes[2],
                                             kNarrowPrimes[3], 469762049ULL,     2013265921ULL};
    std::mt19937_64 rng(32);
    for (std::uint64_t q : kLanePrimes)
        for (int n = 1; n <= 4096; n *= 2) {
            SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n);
            // Both tables are built from the same root; with different roots of order n the
            // outputs would be permuted and could not be compared entry by entry.
            const std::uint64_t w = root_of_order(q, n);
            const Ntt62 t = make_ntt62(n, q, w);
            const NarrowNtt u = make_narrow_ntt(n, q, w);
            const Vec a = random_vector(rng, n, q);
            Vec want = a;
            ntt62_forward(t, want.data());
            Vec A = a;
            narrow_ntt_forward(u, A.data(), code());
            EXPECT_EQ(A, want);
            narrow_ntt_inverse(u, A.data(), code());
            EXPECT_EQ(A, a);
        }
}

// The narrow primes: prime, below 2^30, 2^23 dividing q - 1.
TEST(NarrowPrimes, BelowTwoToThirtyWithLongTransforms) {
    for (int i = 0; i < kMaxNarrowPrimes; ++i) {
        const std::uint64_t q = kNarrowPrimes[i];
        EXPECT_TRUE(is_prime64(q));
        EXPECT_LT(q, std::uint64_t{1} << 30);
        EXPECT_EQ((q - 1) % (std::uint64_t{1} << kNarrowPrimeTwoAdicity), 0u);
        const std::uint64_t w = narrow_prime_root(i, 1 << kNarrowPrimeTwoAdicity);  // of order 2^23
        // w^(2^22) = -1 proves that the order is exactly 2^23: squaring gives 1, so the order
        // divides 2^23, and it does not divide 2^22. In the same way 4 has order 4 modulo 17,
        // since 4^2 = 16 = -1.
        EXPECT_EQ(
            powmod64s(static_cast<std::int64_t>(w), 1 << (kNarrowPrimeTwoAdicity - 1), static_cast<std::int64_t>(q)),
            static_cast<std::int64_t>(q - 1));
    }
}

}  // namespace
}  // namespace lift
