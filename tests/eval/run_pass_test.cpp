#include "eval/run_pass.hpp"

#include "arith/modmul.hpp"
#include "arith/residue.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

TEST(Montgomery, ProductsAgreeWithTheDivision) {
    std::mt19937_64 rng(3);
    using namespace test;
    for (std::uint64_t p : {kP5, kP31, kPast31, kBelow32}) {
        const Mont32 M(static_cast<std::uint32_t>(p));
        const Shoup32 S(static_cast<std::uint32_t>(p));
        for (int i = 0; i < 20000; ++i) {
            const auto a = static_cast<std::uint32_t>(rng() % p), b = static_cast<std::uint32_t>(rng() % p);
            ASSERT_EQ(M.mul(a, M.to_mont(b)), mul64s(a, b, p)) << "p=" << p << " a=" << a << " b=" << b;
            ASSERT_EQ(M.from_mont(M.to_mont(a)), a);
            if (p < (1u << 31)) {
                ASSERT_EQ(S.mul(a, b, S.quotient(b)), mul64s(a, b, p));
            }
        }
        EXPECT_EQ(M.mul(static_cast<std::uint32_t>(p - 1), M.to_mont(static_cast<std::uint32_t>(p - 1))), 1u);
    }
    for (std::uint64_t p : {kP5, kPast32, kFourier63, kP63}) {
        const Mont64 M(p);
        const Shoup64 S(p);
        const Barrett64 B(p);
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t a = rng() % p, b = rng() % p, x = rng();
            ASSERT_EQ(M.mul(a, M.to_mont(b)), mul64s(a, b, p)) << "p=" << p << " a=" << a << " b=" << b;
            ASSERT_EQ(S.mul(a, b, S.quotient(b)), mul64s(a, b, p));
            ASSERT_EQ(B.reduce(x), x % p) << "p=" << p << " x=" << x;
            ASSERT_EQ(B.divide(x), x / p) << "p=" << p << " x=" << x;
        }
        EXPECT_EQ(M.mul(p - 1, M.to_mont(p - 1)), 1u);
        EXPECT_EQ(B.reduce(~std::uint64_t{0}), ~std::uint64_t{0} % p);
    }
}

// Random terms in runs, with the naive image sums beside them.
struct Case {
    std::vector<std::uint32_t> len;   // padded lengths
    std::vector<std::uint64_t> c, r;  // coefficients, ordinary ratios (0 coefficient on padding)
    std::vector<std::uint64_t> want;  // want[b * runs + q] = sum of c r^(b+1) over run q
};

Case random_case(std::mt19937_64& rng, std::uint64_t p, int runs, int mean, int lanes, int images) {
    Case k;
    for (int q = 0; q < runs; ++q) {
        const int n = mean <= 2 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(mean))
                                : 1 + static_cast<int>(rng() % static_cast<unsigned>(2 * mean));
        const int padded = (n + lanes - 1) / lanes * lanes;
        k.len.push_back(static_cast<std::uint32_t>(padded));
        for (int i = 0; i < padded; ++i) {
            const bool pad = i >= n;
            k.c.push_back(pad ? 0 : rng() % p);
            k.r.push_back(rng() % 9 == 0 ? 1 : rng() % p);  // ratio 1 and ratio 0 occur too
        }
    }
    k.want.assign(static_cast<std::size_t>(images) * runs, 0);
    std::size_t t = 0;
    for (int q = 0; q < runs; ++q)
        for (std::uint32_t i = 0; i < k.len[q]; ++i, ++t) {
            std::uint64_t x = k.c[t];
            for (int b = 0; b < images; ++b) {
                x = mul64s(x, k.r[t], p);
                k.want[static_cast<std::size_t>(b) * runs + q] =
                    add64s(k.want[static_cast<std::size_t>(b) * runs + q], x, p);
            }
        }
    return k;
}

class RunPass : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(RunPass);

// The narrow and both wide forms of the pass against the naive sums: two passes in a row (the
// second continues from the advanced coefficients), batch sizes 1 ... 9 and 64, runs of 1, 2,
// about 8 and long, the narrow runs padded to the lanes of the code under test.
TEST_P(RunPass, SumsEqualNaiveSums) {
    using namespace test;
    for (std::uint64_t p : {kP5, kP31, kPast31, kBelow32, kPast32, kP63}) {
        for (int mean : {1, 2, 8, 3000}) {
            for (int images : {1, 2, 3, 4, 5, 8, 9, 64}) {
                const int runs = mean > 100 ? 3 : 60;
                std::vector<std::pair<std::string, int>> forms;  // name, lanes (0: wide)
                if (p < (std::uint64_t{1} << 32)) forms.emplace_back("narrow", narrow_lanes(code()));
                for (const char* w : {"wide shoup", "wide mont"}) forms.emplace_back(w, 0);
                for (const auto& [name, lanes] : forms) {
                    SCOPED_TRACE("p=" + std::to_string(p) + " mean=" + std::to_string(mean) + " images=" +
                                 std::to_string(images) + " form=" + name + " lanes=" + std::to_string(lanes));
                    std::mt19937_64 rng(p + static_cast<std::uint64_t>(mean * 100 + images));
                    const Case k = random_case(rng, p, runs, mean, lanes == 0 ? 1 : lanes, 2 * images);
                    std::vector<std::uint64_t> got(static_cast<std::size_t>(images) * runs, ~0ULL);
                    const std::size_t n = k.c.size();
                    if (lanes == 0) {
                        const WideModulus M(p, name == "wide shoup");
                        std::vector<std::uint64_t> c(k.c), r(n), rq(n);
                        for (std::size_t i = 0; i < n; ++i) {
                            r[i] = M.ratio_word(k.r[i]);
                            rq[i] = M.quotient_word(k.r[i]);
                        }
                        for (int pass = 0; pass < 2; ++pass) {
                            run_pass64(c.data(), r.data(), rq.data(), k.len.data(), runs, images, M, got.data(), runs,
                                       code());
                            for (std::size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], k.want[pass * got.size() + i]) << "pass " << pass << " sum " << i;
                        }
                    } else {
                        const NarrowModulus M(static_cast<std::uint32_t>(p));
                        std::vector<std::uint32_t> c(n), r(n), rq(n);
                        for (std::size_t i = 0; i < n; ++i) {
                            c[i] = static_cast<std::uint32_t>(k.c[i]);
                            r[i] = M.ratio_word(static_cast<std::uint32_t>(k.r[i]));
                            rq[i] = M.quotient_word(static_cast<std::uint32_t>(k.r[i]));
                        }
                        for (int pass = 0; pass < 2; ++pass) {
                            run_pass32(c.data(), r.data(), rq.data(), k.len.data(), runs, images, M, got.data(), runs,
                                       code());
                            for (std::size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], k.want[pass * got.size() + i]) << "pass " << pass << " sum " << i;
                        }
                    }
                }
            }
        }
    }
}

// The 32-bit lanes of a target's vectors, where the test knows them (0: not known).
int lanes_of(const std::string& target) {
    if (target == "AVX3" || target == "AVX3_DL") return 16;
    if (target == "AVX2") return 8;
    if (target == "SSE4" || target == "SSSE3" || target == "NEON") return 4;
    if (target == "SCALAR") return 1;
    return 0;
}

// The pinned target is the one the pass runs on, with that target's lanes.
TEST_P(RunPass, RunsOnThePinnedTarget) {
    const std::string target = test::highway_target_name(GetParam());
    EXPECT_EQ(pass_target(code()), target);
    EXPECT_GE(narrow_lanes(code()), 1);
    if (lanes_of(target) != 0) {
        EXPECT_EQ(narrow_lanes(code()), lanes_of(target));
    }
}

}  // namespace
}  // namespace lift
