// Transposed Vandermonde solves: exact cases, random systems, and many systems solved as
// tasks on slices of shared workspaces.
#include "poly/vandermonde.hpp"

#include "poly/residue.hpp"
#include "runtime/task.hpp"

#include "tests/support/vandermonde_reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using test::distinct_nodes;
using test::power_sums;

using u64 = std::uint64_t;
using Vec = std::vector<u64>;

// The moduli differ in width: the first fits in 31 bits, the second needs 32, and the last two
// need 63, which still fits the signed type they are passed in.
constexpr std::int64_t kPrimes[] = {2147483647, 0xc0000001, 0x5700000000000001, 0x7fffffffffffffe7};
// Larger than every modulus in these tests, so it can't be mistaken for a reduced residue: a slot
// the solver skipped shows up in the comparison.
constexpr u64 kUnset = 0xdeadbeefdeadbeef;

Vec solve(const Vec& m, const Vec& v, std::int64_t p) {
    const int n = static_cast<int>(m.size());
    // The master polynomial gets n + 1 slots, one more than the solution. It is scratch space here
    // and is dropped on return.
    Vec M(static_cast<std::size_t>(n) + 1, kUnset), x(static_cast<std::size_t>(n), kUnset);
    VandermondeSolver(m.data(), n, M.data(), x.data(), v.data(), p);
    return x;
}

// The right-hand sides start at the first power of the nodes, not the zeroth: v[i] is the sum of
// c[j] * m[j]^(i+1). For nodes 2 and 3 with coefficients 5 and 7, v[0] = 10 + 21 = 31 and v[1] =
// 20 + 63 = 83.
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
        EXPECT_EQ(solve(c.m, c.v, c.p), c.c);
    }
}

TEST(VandermondeSolver, ZeroRightHandSideLeavesMasterUntouched) {
    for (int n : {1, 2, 25, 64}) {
        std::mt19937_64 rng(static_cast<u64>(n));
        const Vec m = distinct_nodes(rng, n, 2147483647);
        const Vec v(static_cast<std::size_t>(n), 0);
        Vec M(static_cast<std::size_t>(n) + 1, kUnset), x(static_cast<std::size_t>(n), kUnset);
        VandermondeSolver(m.data(), n, M.data(), x.data(), v.data(), 2147483647);
        EXPECT_EQ(x, Vec(static_cast<std::size_t>(n), 0)) << "n=" << n;
        // M must still hold the fill value, so a zero right-hand side has to be recognised before
        // anything is stored there, while x must be overwritten with zeros.
        EXPECT_EQ(M, Vec(static_cast<std::size_t>(n) + 1, kUnset)) << "n=" << n;
    }
}

TEST(VandermondeSolver, EmptySystemWritesNothing) {
    u64 M = kUnset, x = kUnset;
    const u64 m = 3, v = 5;
    VandermondeSolver(&m, 0, &M, &x, &v, 101);
    // A negative size counts as empty, just like zero.
    VandermondeSolver(&m, -1, &M, &x, &v, 101);
    EXPECT_EQ(M, kUnset);
    EXPECT_EQ(x, kUnset);
}

TEST(VandermondeSolver, RecoversRandomCoefficients) {
    for (std::int64_t p : kPrimes) {
        for (int n = 1; n <= 64; ++n) {
            // The second term stays below 1013 and the step between sizes is 104729, so for one
            // prime no two sizes share a seed. The message prints it so that a failing system can
            // be rebuilt.
            const u64 seed = 104729 * static_cast<u64>(n) + static_cast<u64>(p % 1013);
            std::mt19937_64 rng(seed);
            const Vec m = distinct_nodes(rng, n, p);
            const Vec c = test::random_coefficients(rng, n, p);
            ASSERT_EQ(solve(m, power_sums(m, c, 1, p), p), c) << "p=" << p << " n=" << n << " seed=" << seed;
        }
    }
}

TEST(VandermondeSolverPar, SameAsSerial) {
    const std::int64_t p = 0xc0000001;
    // 24 and 25 lie on either side of the size at which the task test below starts to spawn.
    for (int n : {1, 2, 24, 25, 100}) {
        std::mt19937_64 rng(static_cast<u64>(n) + 17);
        const Vec m = distinct_nodes(rng, n, p);
        const Vec v = power_sums(m, test::random_coefficients(rng, n, p), 1, p);
        Vec M(static_cast<std::size_t>(n) + 1), x(static_cast<std::size_t>(n), kUnset);
        EXPECT_EQ(VandermondeSolverPar(m.data(), n, M.data(), x.data(), v.data(), p), 1);
        EXPECT_EQ(x, solve(m, v, p)) << "n=" << n;
    }
}

// Groups laid out one after another as the sparse interpolation slices its workspaces:
// group q of size t at term offset o solves into x[o ...] with the master polynomial at
// M[o + q ...]. Large groups run as tasks, the small ones inline, then one wait.
TEST(VandermondeSolverPar, TasksOnDisjointSlicesMatchSerial) {
    // The sizes mix both sides of the limit of 24, so tasks and inline solves write to
    // neighbouring slices at the same time.
    const int sizes[] = {1, 2, 1, 30, 24, 25, 3, 64, 1, 40, 7, 100, 26};
    constexpr int kGroups = static_cast<int>(std::size(sizes));
    int N = 0;
    for (int t : sizes) N += t;
    for (std::int64_t p : kPrimes) {
        std::mt19937_64 rng(static_cast<u64>(p));
        const Vec m = distinct_nodes(rng, N, p);
        Vec v = power_sums(m, test::random_coefficients(rng, N, p), 1, p);  // one system over all nodes ...
        Vec want(static_cast<std::size_t>(N));
        // The step adds the size of the group just handled and then advances q, so o is the sum of
        // the earlier sizes: group 3 starts at 1 + 2 + 1 = 4.
        for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
            // ... cut into independent right-hand sides, one group in four of them zero.
            if (q % 4 == 2) std::fill(v.begin() + o, v.begin() + o + sizes[q], u64{0});
            const Vec mq(m.begin() + o, m.begin() + o + sizes[q]);
            const Vec vq(v.begin() + o, v.begin() + o + sizes[q]);
            // A slice of v is no longer the power sums of known coefficients, so the expected
            // values come from a separate serial solve of each group.
            const Vec xq = solve(mq, vq, p);
            std::copy(xq.begin(), xq.end(), want.begin() + o);
        }
        // Each group needs one slot of M beyond its size, hence the extra kGroups. Group 3, of
        // size 30, takes M[7] to M[37], and group 4 at offset 34 starts at M[38].
        Vec x(static_cast<std::size_t>(N), kUnset), M(static_cast<std::size_t>(N + kGroups), kUnset);
        {
            TaskGroup tg;
            for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
                if (sizes[q] > 24) {
                    // q and o are copied because the loop changes them while tasks may still be
                    // pending. The arrays and p are taken by reference and outlive the group.
                    tg.spawn([&, q, o] {
                        VandermondeSolverPar(m.data() + o, sizes[q], M.data() + o + q, x.data() + o, v.data() + o, p);
                    });
                }
            }
            for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
                if (sizes[q] <= 24)
                    VandermondeSolver(m.data() + o, sizes[q], M.data() + o + q, x.data() + o, v.data() + o, p);
            }
            // x may be read only after this, since the tasks write their slices of it until they
            // finish.
            tg.wait();
        }
        EXPECT_EQ(x, want) << "p=" << p;
    }
}

}  // namespace
}  // namespace lift
