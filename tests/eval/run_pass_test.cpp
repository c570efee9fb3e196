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

// The narrow (its quotients stored or made in the pass) and both wide forms of the pass against
// the naive sums: two passes in a row (the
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
                if (p < (std::uint64_t{1} << 31)) forms.emplace_back("narrow, quotients made", narrow_lanes(code()));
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
                            run_pass64({c.data(), r.data(), rq.data(), k.len.data(), runs}, images, M,
                                       {got.data(), runs}, code());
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
                            run_pass32({c.data(), r.data(), name == "narrow" ? rq.data() : nullptr, k.len.data(), runs},
                                       images, M, {got.data(), runs}, code());
                            for (std::size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], k.want[pass * got.size() + i]) << "pass " << pass << " sum " << i;
                        }
                    }
                }
            }
        }
    }
}

// Odd primes below 2^31 for the quotients the narrow pass makes: the smallest, those next to
// 2^16, 2^30 and 2^31, Fourier primes, and primes drawn at random by trial division.
std::vector<std::uint32_t> narrow_quotient_primes() {
    auto prime = [](std::uint32_t n) {
        if (n < 2 || n % 2 == 0) return n == 2;
        for (std::uint32_t d = 3; d * d <= n; d += 2)
            if (n % d == 0) return false;
        return true;
    };
    std::vector<std::uint32_t> ps = {3, 5, 7, 11, 13, 65521, 65537, 469762049, 998244353};
    for (const std::uint32_t around : {1u << 30, 1u << 31}) {
        for (std::uint32_t n = around - 1, k = 0; k < 8; --n)
            if (prime(n)) ps.push_back(n), ++k;
        for (std::uint32_t n = around + 1, k = 0; k < 8 && n < (1u << 31); ++n)
            if (prime(n)) ps.push_back(n), ++k;
    }
    std::mt19937_64 rng(31);
    while (ps.size() < 200) {
        const auto n = static_cast<std::uint32_t>(3 + rng() % ((1u << 31) - 3));
        if (prime(n)) ps.push_back(n);
    }
    return ps;
}

// The quotients the narrow pass makes for its blocks equal the exact floor(r * 2^32 / p): every
// ratio of the small primes; 0, 1, 2, p - 1, p - 2, p / 2 and the ratios whose product with
// 2^32 lies next to a multiple of p (remainders 1, 2, p - 1, p - 2), in several lanes, and
// random ratios, for the others.
TEST_P(RunPass, QuotientsMadeInThePassEqualTheDivision) {
    std::mt19937_64 rng(37);
    for (const std::uint32_t p : narrow_quotient_primes()) {
        SCOPED_TRACE("p=" + std::to_string(p));
        std::vector<std::uint32_t> r;
        if (p < (1u << 17)) {
            for (std::uint32_t x = 0; x < p; ++x) r.push_back(x);
        } else {
            const auto w = static_cast<std::int64_t>((std::uint64_t{1} << 32) % p);
            const auto inv = static_cast<std::uint32_t>(powmod64s(w, static_cast<std::int64_t>(p) - 2, p));
            const auto twice = static_cast<std::uint32_t>(mul64s(2, inv, p));
            const std::vector<std::uint32_t> edges = {0,         1,   2,       p - 1, p - 2,    p / 2,
                                                      p / 2 + 1, inv, p - inv, twice, p - twice};
            for (int shift = 0; shift < 17; ++shift) {  // each edge in another lane
                r.insert(r.end(), edges.begin(), edges.end());
                r.push_back(static_cast<std::uint32_t>(rng() % p));
            }
            while (r.size() < 3001) r.push_back(static_cast<std::uint32_t>(rng() % p));
        }
        std::vector<std::uint32_t> got(r.size());
        narrow_quotients(r.data(), got.data(), r.size(), p, code());
        for (std::size_t i = 0; i < r.size(); ++i) {
            const auto want = static_cast<std::uint32_t>((static_cast<unsigned __int128>(r[i]) << 32) / p);
            ASSERT_EQ(got[i], want) << "r=" << r[i];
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
