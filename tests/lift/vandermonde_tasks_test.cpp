// Many transposed Vandermonde systems solved as tasks on slices of shared workspaces, the way
// QLIFT solves the groups of one power of xj.
#include "dense/vandermonde.hpp"

#include "arith/residue.hpp"
#include "runtime/task.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"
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

using test::kSentinel;

// Groups laid out one after another as the sparse interpolation slices its workspaces:
// group q of size t at term offset o solves into x[o ...] with the master polynomial at
// M[o + q ...]. Large groups run as tasks, the small ones inline, then one wait.
TEST(VandermondeSolverTasks, TasksOnDisjointSlicesMatchSerial) {
    const int sizes[] = {1, 2, 1, 30, 24, 25, 3, 64, 1, 40, 7, 100, 26};
    constexpr int kGroups = static_cast<int>(std::size(sizes));
    int N = 0;
    for (int t : sizes) N += t;
    for (std::int64_t p : test::kWordPrimes) {
        std::mt19937_64 rng(static_cast<u64>(p));
        const Vec m = distinct_nodes(rng, N, p);
        Vec v = power_sums(m, test::random_coefficients(rng, N, p), 1, p);  // one system over all nodes ...
        Vec want(static_cast<std::size_t>(N));
        for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
            // ... cut into independent right-hand sides, one group in four of them zero.
            if (q % 4 == 2) std::fill(v.begin() + o, v.begin() + o + sizes[q], u64{0});
            const Vec mq(m.begin() + o, m.begin() + o + sizes[q]);
            const Vec vq(v.begin() + o, v.begin() + o + sizes[q]);
            const Vec xq = test::solve_group(mq, vq, p);
            std::copy(xq.begin(), xq.end(), want.begin() + o);
        }
        Vec x(static_cast<std::size_t>(N), kSentinel), M(static_cast<std::size_t>(N + kGroups), kSentinel);
        {
            TaskGroup tg;
            for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
                if (sizes[q] > 24) {
                    tg.spawn([&, q, o] {
                        VandermondeSolver(m.data() + o, sizes[q], M.data() + o + q, x.data() + o, v.data() + o,
                                          Modulus(p));
                    });
                }
            }
            for (int q = 0, o = 0; q < kGroups; o += sizes[q++]) {
                if (sizes[q] <= 24)
                    VandermondeSolver(m.data() + o, sizes[q], M.data() + o + q, x.data() + o, v.data() + o, Modulus(p));
            }
            tg.wait();
        }
        EXPECT_EQ(x, want) << "p=" << p;
    }
}

}  // namespace
}  // namespace lift
