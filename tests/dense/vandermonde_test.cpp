// Master polynomials and transposed Vandermonde solves: exact cases, and random systems against
// naive power sums.
#include "dense/vandermonde.hpp"

#include "arith/residue.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"
#include "tests/support/vandermonde_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using test::distinct_nodes;
using test::power_sums;

using u64 = std::uint64_t;
using Vec = std::vector<u64>;

using test::kSentinel;
using test::kWordPrimes;

// prod_i (z - m[i]), multiplying in one linear factor after another.
Vec naive_master(const Vec& m, std::int64_t p) {
    const auto P = static_cast<u64>(p);
    Vec M{1};
    for (u64 r : m) {
        Vec N(M.size() + 1, 0);
        for (std::size_t k = 0; k < M.size(); ++k) {
            N[k + 1] = add64s(N[k + 1], M[k], P);
            N[k] = sub64s(N[k], mul64s(M[k], r, P), P);
        }
        M = N;
    }
    return M;
}

Vec master_of(const Vec& m, std::int64_t p) {
    const int n = static_cast<int>(m.size());
    Vec M(static_cast<std::size_t>(n) + 1), W(static_cast<std::size_t>(n));
    treemul(m.data(), n, M.data(), W.data(), Modulus(p));
    return M;
}

Vec solve(const Vec& m, const Vec& v, std::int64_t p) {
    const int n = static_cast<int>(m.size());
    const Vec M = master_of(m, p);
    Vec x(static_cast<std::size_t>(n), ~u64{0});
    polsolve_shifted64s(m.data(), n, M.data(), v.data(), x.data(), Modulus(p));
    return x;
}

TEST(TreeMul, KnownValues) {
    const struct {
        std::int64_t p;
        Vec m, M;
    } cases[] = {
        {101, {2, 3}, {6, 96, 1}},
        {101, {40, 61}, {16, 0, 1}},  // the nodes' sum is p
        {101, {0, 7}, {0, 94, 1}},
        {7, {3}, {4, 1}},
        {7, {0}, {0, 1}},
        {101, {1, 2, 3}, {95, 11, 95, 1}},                // h = 1: one node and a pair
        {101, {1, 2, 3, 4, 5}, {82, 72, 78, 85, 86, 1}},  // h = 2 and 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.m.size());
        EXPECT_EQ(master_of(c.m, c.p), c.M);
    }
}

TEST(TreeMul, EqualsProductOfLinearFactors) {
    for (std::int64_t p : kWordPrimes) {
        for (int n = 1; n <= 40; ++n) {
            const u64 seed = 1000 * static_cast<u64>(n) + static_cast<u64>(p % 997);
            std::mt19937_64 rng(seed);
            const Vec m = test::random_coefficients(rng, n, p);  // zeros and repeats are fine here
            ASSERT_EQ(master_of(m, p), naive_master(m, p)) << "p=" << p << " n=" << n << " seed=" << seed;
        }
    }
}

TEST(PolSolve, KnownValues) {
    // nodes 2, 3 over 101: c = (5, 7) gives the shifted sums (31, 83).
    EXPECT_EQ(solve({2, 3}, {31, 83}, 101), (Vec{5, 7}));
    // n = 1: x = v[0] / m[0].
    EXPECT_EQ(solve({9}, {18}, 101), (Vec{2}));
    EXPECT_EQ(solve({0}, {18}, 101), (Vec{0}));
}

// Random systems of every size QLIFT meets: the shifted solve and VandermondeSolver each give
// back the coefficients behind the power sums.
TEST(TransposedVandermonde, EverySolveRecoversRandomCoefficients) {
    for (std::int64_t p : kWordPrimes) {
        for (int n = 1; n <= 64; ++n) {
            const u64 seed = 7919 * static_cast<u64>(n) + static_cast<u64>(p % 1009);
            std::mt19937_64 rng(seed);
            const Vec m = distinct_nodes(rng, n, p);
            const Vec c = test::random_coefficients(rng, n, p);
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " seed=" << seed);
            ASSERT_EQ(solve(m, power_sums(m, c, 1, p), p), c) << "polsolve_shifted64s";
            ASSERT_EQ(test::solve_group(m, power_sums(m, c, 1, p), p), c) << "VandermondeSolver";
        }
    }
}

TEST(PolSolve, DegenerateNodesGiveZeroComponents) {
    for (std::int64_t p : kWordPrimes) {
        SCOPED_TRACE(testing::Message() << "p=" << p);
        // Two equal nodes: their components are 0, the others still exact.
        const Vec m{2, 5, 2, 11};
        const Vec c{3, 4, 6, 8};
        EXPECT_EQ(solve(m, power_sums(m, c, 1, p), p), (Vec{0, 4, 0, 8}));
        // A zero node contributes nothing to the shifted sums and gets the component 0.
        const Vec z{7, 0, 13};
        EXPECT_EQ(solve(z, power_sums(z, c, 1, p), p), (Vec{3, 0, 6}));
    }
}

// Every component belongs to its own block of inversions or shares one; a zero denominator
// anywhere in a block must not disturb the others.
TEST(PolSolve, BlocksWithZeroDenominators) {
    const std::int64_t p = 0x5700000000000001;
    for (int n : {31, 32, 33, 64, 65, 100}) {
        std::mt19937_64 rng(static_cast<u64>(n));
        Vec m = distinct_nodes(rng, n, p);
        const Vec c = test::random_coefficients(rng, n, p);
        for (int i = 0; i < n; i += 7) m[static_cast<std::size_t>(i)] = 0;
        m[0] = 0;
        Vec want = c;
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (m[i] == 0) want[i] = 0;
        }
        // The shifted sums do not see the zero nodes at all.
        ASSERT_EQ(solve(m, power_sums(m, c, 1, p), p), want) << "n=" << n;
    }
}

TEST(VandermondeSolver, KnownValues) {
    const struct {
        std::int64_t p;
        Vec m, v, c;
    } cases[] = {
        {101, {2, 3}, {31, 83}, {5, 7}},
        {101, {9}, {18}, {2}},  // n = 1: v[0] / m[0]
        {101, {9}, {0}, {0}},
        {101, {2, 3}, {21, 63}, {0, 7}},  // a zero component stays 0
        {101, {2, 3}, {10, 20}, {5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.m.size() << " v[0]=" << c.v[0]);
        EXPECT_EQ(test::solve_group(c.m, c.v, c.p), c.c);
    }
}

TEST(VandermondeSolver, ZeroRightHandSideLeavesMasterUntouched) {
    for (int n : {1, 2, 25, 64}) {
        std::mt19937_64 rng(static_cast<u64>(n));
        const Vec m = distinct_nodes(rng, n, 2147483647);
        const Vec v(static_cast<std::size_t>(n), 0);
        Vec M(static_cast<std::size_t>(n) + 1, kSentinel), x(static_cast<std::size_t>(n), kSentinel);
        VandermondeSolver(m.data(), n, M.data(), x.data(), v.data(), Modulus(2147483647));
        EXPECT_EQ(x, Vec(static_cast<std::size_t>(n), 0)) << "n=" << n;
        EXPECT_EQ(M, Vec(static_cast<std::size_t>(n) + 1, kSentinel)) << "n=" << n;
    }
}

TEST(VandermondeSolver, EmptySystemWritesNothing) {
    u64 M = kSentinel, x = kSentinel;
    const u64 m = 3, v = 5;
    VandermondeSolver(&m, 0, &M, &x, &v, Modulus(101));
    VandermondeSolver(&m, -1, &M, &x, &v, Modulus(101));
    EXPECT_EQ(M, kSentinel);
    EXPECT_EQ(x, kSentinel);
}

}  // namespace
}  // namespace lift
