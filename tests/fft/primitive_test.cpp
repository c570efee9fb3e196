#include "fft/primitive.hpp"

#include "arith/residue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lift {
namespace {

// g is a primitive element of Z_p exactly when g^((p-1)/q) != 1 for every prime q | p - 1.
bool is_primitive(std::int64_t g, std::int64_t p, const std::vector<std::int64_t>& q) {
    for (std::int64_t f : q)
        if (powmod64s(g, (p - 1) / f, p) == 1) return false;
    return true;
}

// Checks that g is the smallest primitive element of Z_p, given the prime factors of p - 1.
void expect_smallest_primitive(std::int64_t g, std::int64_t p, const std::vector<std::int64_t>& q) {
    EXPECT_TRUE(is_primitive(g, p, q)) << "p=" << p << " g=" << g;
    for (std::int64_t h = 2; h < g; ++h) {
        EXPECT_FALSE(is_primitive(h, p, q)) << "p=" << p << " h=" << h;
    }
}

struct Known {
    std::int64_t p;
    std::int64_t g;
    std::vector<std::int64_t> factors;  // the distinct prime factors of p - 1
};

// The Fourier primes answered from the built-in table.
const Known kBuiltIn[] = {
    {0x280000000000001LL, 6, {2, 5}},
    {0x5700000000000001LL, 5, {2, 3, 29}},
    {0x1c000001LL, 3, {2, 7}},
    {0xc0000001LL, 5, {2, 3}},
};

TEST(PrimitiveElement, BuiltInPrimesAnswerWithoutSearchAndCorrectly) {
    for (const auto& k : kBuiltIn) {
        SCOPED_TRACE(k.p);
        const PrimitiveElement e = getprimelem64s(Modulus(k.p));
        EXPECT_FALSE(e.searched);
        EXPECT_EQ(e.g, k.g);
        EXPECT_EQ(smallest_primitive_element(Modulus(k.p)), k.g);
        expect_smallest_primitive(e.g, k.p, k.factors);
    }
}

// Primes found by the search (the benchmark names their element).
const Known kSearched[] = {
    {2147483647LL, 7, {2, 3, 7, 11, 31, 151, 331}},
    {3, 2, {2}},
    {5, 2, {2}},
    {7, 3, {2, 3}},
    {17, 3, {2}},
    {41, 6, {2, 5}},  // composite candidates are tried too
    // The cofactor left for the last trial divisor d is d^2: d is the factor, not d^2.
    {3631, 15, {2, 3, 5, 11}},                                                      // 3630 = 2 * 3 * 5 * 11^2
    {4051, 10, {2, 3, 5}},                                                          // 4050 = 2 * 3^4 * 5^2
    {2147483659LL, 2, {2, 3, 149, 2402107}},                                        // 2^31 + 11
    {9223372036854775783LL, 3, {2, 3, 17, 23, 319279, 456065899}},                  // 2^63 - 25
    {2305843009213693951LL, 37, {2, 3, 5, 7, 11, 13, 31, 41, 61, 151, 331, 1321}},  // 2^61 - 1
};

TEST(PrimitiveElement, SearchReturnsTheSmallest) {
    for (const auto& k : kSearched) {
        SCOPED_TRACE(k.p);
        const PrimitiveElement e = getprimelem64s(Modulus(k.p));
        EXPECT_TRUE(e.searched);
        EXPECT_EQ(e.g, k.g);
        EXPECT_EQ(smallest_primitive_element(Modulus(k.p)), k.g);
        expect_smallest_primitive(k.g, k.p, k.factors);
    }
}

// Against the definition for every small prime: the first g whose powers reach p - 1 residues.
TEST(PrimitiveElement, SmallPrimesMatchMultiplicativeOrder) {
    for (std::int64_t p = 3; p < 3000; p += 2) {
        if (!is_prime64(static_cast<std::uint64_t>(p))) continue;
        std::int64_t expect = 2;
        for (;; ++expect) {
            std::int64_t x = expect, order = 1;
            while (x != 1) x = x * expect % p, ++order;
            if (order == p - 1) break;
        }
        const PrimitiveElement e = getprimelem64s(Modulus(p));
        ASSERT_TRUE(e.searched) << "p=" << p;
        ASSERT_EQ(e.g, expect) << "p=" << p;
    }
}

TEST(RootOfUnity, NonDivisorGivesZero) {
    constexpr struct {
        std::int64_t p;
        int n;
    } kCases[] = {{2147483647LL, 4}, {2147483647LL, 5}, {0xc0000001LL, 5}, {0x1c000001LL, 3}, {17, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.n);
        EXPECT_EQ(getomega64s(Modulus(c.p), c.n), 0u);
    }
}

TEST(RootOfUnity, SquareRootOfOneAfterTheSearch) {
    const std::int64_t p = 2147483647;
    EXPECT_EQ(getomega64s(Modulus(p), 2), static_cast<std::uint64_t>(p - 1));
}

// For every divisor n of p - 1 tried, the root has order exactly n.
TEST(RootOfUnity, OrderIsExactlyN) {
    for (const auto& k : kBuiltIn) {
        std::vector<int> ns;
        for (int n = 1; n <= (1 << 24); n *= 2) ns.push_back(n);
        for (std::int64_t q : k.factors) {
            if (q > 2) {
                ns.push_back(static_cast<int>(q));
                ns.push_back(static_cast<int>(8 * q));
            }
        }
        for (int n : ns) {
            SCOPED_TRACE(testing::Message() << "p=" << k.p << " n=" << n);
            ASSERT_EQ((k.p - 1) % n, 0);
            const auto w = static_cast<std::int64_t>(getomega64s(Modulus(k.p), n));
            EXPECT_EQ(powmod64s(w, n, k.p), 1);
            // Order exactly n: w^(n/q) != 1 for each prime q dividing n.
            for (std::int64_t q : {2, 3, 5, 7, 29}) {
                if (n % q == 0) {
                    EXPECT_NE(powmod64s(w, n / q, k.p), 1) << "q=" << q;
                }
            }
        }
    }
}

}  // namespace
}  // namespace lift
