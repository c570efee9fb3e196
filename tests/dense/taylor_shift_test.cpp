// Taylor shifts by passes against the binomial sums, on every kernel target: all passes (the
// whole shift, +1 and -1, as pointer rows and as a block), one pass at a time with each row final
// after its pass, and several passes to a sweep.
#include "dense/taylor_shift.hpp"

#include "arith/residue.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using Words = std::vector<std::uint64_t>;

constexpr std::int64_t kPrimes[] = {test::kP5, test::kP31, test::kBelow32, test::kP61, test::kP63};

// Row k of the shift of the rows by c = +1 or -1: sum_{j >= k} binom(j, k) c^(j-k) row j.
std::vector<Words> naive_shift(const std::vector<Words>& rows, bool minus, std::uint64_t p) {
    const int top = static_cast<int>(rows.size()) - 1;
    const std::size_t len = rows.empty() ? 0 : rows[0].size();
    std::vector<Words> out(rows.size(), Words(len, 0));
    std::vector<Words> binom(rows.size(), Words(rows.size(), 0));
    for (int j = 0; j <= top; ++j) {
        binom[j][0] = 1;
        for (int k = 1; k <= j; ++k) binom[j][k] = add64s(binom[j - 1][k - 1], binom[j - 1][k], p);
    }
    for (int k = 0; k <= top; ++k)
        for (int j = k; j <= top; ++j) {
            std::uint64_t b = binom[j][k];
            if (minus && (j - k) % 2 == 1) b = neg64s(b, p);
            for (std::size_t e = 0; e < len; ++e) out[k][e] = add64s(out[k][e], mul64s(b, rows[j][e], p), p);
        }
    return out;
}

class TaylorShift : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(TaylorShift);

TEST_P(TaylorShift, PassesGiveTheBinomialSums) {
    std::mt19937_64 rng(20250612);
    for (const std::int64_t p : kPrimes) {
        const auto P = static_cast<std::uint64_t>(p);
        for (const int top : {0, 1, 2, 7, 20}) {
            for (const int len : {1, 3, 4, 9, 33}) {
                std::vector<Words> rows(static_cast<std::size_t>(top) + 1, Words(static_cast<std::size_t>(len)));
                for (auto& r : rows)
                    for (auto& x : r) x = rng() % 3 == 0 ? P - 1 : rng() % P;
                for (const bool minus : {false, true}) {
                    const auto want = naive_shift(rows, minus, P);
                    SCOPED_TRACE(testing::Message()
                                 << "p=" << p << " top=" << top << " len=" << len << " minus=" << minus);
                    // Rows by pointers, one pass at a time: row s final after pass s.
                    auto work = rows;
                    std::vector<std::uint64_t*> ptr;
                    for (auto& r : work) ptr.push_back(r.data());
                    for (int s = 0; s < top; ++s) {
                        taylor_passes(ptr.data(), s, 1, top, len, minus, Modulus(P), code());
                        EXPECT_EQ(work[s], want[s]) << "s=" << s;
                    }
                    EXPECT_EQ(work, want);
                    // One block with room between the rows, left as it was.
                    const int stride = len + 2;
                    Words block(static_cast<std::size_t>(top + 1) * stride, 12345);
                    for (int j = 0; j <= top; ++j)
                        for (int e = 0; e < len; ++e) block[j * stride + e] = rows[j][e];
                    for (int s = 0; s < top; ++s)
                        taylor_pass_block({block.data(), stride}, s, top, len, minus, Modulus(P), code());
                    for (int j = 0; j <= top; ++j) {
                        for (int e = 0; e < len; ++e) EXPECT_EQ(block[j * stride + e], want[j][e]);
                        EXPECT_EQ(block[j * stride + len], 12345u);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lift
