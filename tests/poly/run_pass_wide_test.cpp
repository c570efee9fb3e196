#include "poly/run_pass_wide.hpp"

#include "poly/modmul.hpp"
#include "poly/residue.hpp"
#include "tests/support/primes.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using namespace test;

// Every size of wide prime, and the primes on both sides of the bounds of the forms.
constexpr std::uint64_t kWidePrimes[] = {kPast32, kBelow50, kPast50, kBelow51, kPast51,   kBelow52,
                                         kPast52, kP61,     kBelow62, kPast62, kFourier63, kP63};

constexpr WideForm kForms[] = {WideForm::scalar, WideForm::lanes, WideForm::ifma};

// Terms in runs, with the naive results of two passes of `images` steps beside them: the sums
// want[(pass * images + b) * runs + q] and the coefficients after each pass.
struct WideCase {
    std::vector<std::uint32_t> len;
    std::vector<std::uint64_t> c, r;
    std::vector<std::uint64_t> want;
    std::vector<std::uint64_t> coef_after[2];
};

// A residue: random, or one of the extremes 0, 1 and p - 1 (the largest products).
std::uint64_t residue(std::mt19937_64& rng, std::uint64_t p) {
    switch (rng() % 8) {
        case 0:
            return p - 1;
        case 1:
            return rng() % 2;
        default:
            return rng() % p;
    }
}

WideCase wide_case(std::mt19937_64& rng, std::uint64_t p, int runs, int mean, int images) {
    WideCase k;
    for (int q = 0; q < runs; ++q) {  // every length from 1 to 2 * mean: blocks end anywhere in a vector
        const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(2 * mean));
        k.len.push_back(static_cast<std::uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            k.c.push_back(residue(rng, p));
            k.r.push_back(residue(rng, p));
        }
    }
    k.want.assign(2 * static_cast<std::size_t>(images) * runs, 0);
    std::vector<std::uint64_t> x = k.c;
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t t = 0;
        for (int q = 0; q < runs; ++q)
            for (std::uint32_t i = 0; i < k.len[q]; ++i, ++t)
                for (int b = 0; b < images; ++b) {
                    x[t] = mul64s(x[t], k.r[t], p);
                    std::uint64_t& s = k.want[(static_cast<std::size_t>(pass) * images + b) * runs + q];
                    s = add64s(s, x[t], p);
                }
        k.coef_after[pass] = x;
    }
    return k;
}

// Every form of the wide pass that the instruction set chosen now has, against the naive sums:
// two passes in a row (the second from the advanced coefficients), runs of every length from
// one term to several blocks, batches of 1 ... 9, 32 and 64 images.
void check_wide_forms_here() {
    for (const std::uint64_t p : kWidePrimes) {
        const WideModulus M(p, true);
        for (const WideForm form : kForms) {
            if (!wide_form_runs(form, M)) continue;
            for (const int mean : {1, 5, 13, 1500}) {
                for (const int images : {1, 2, 3, 4, 5, 8, 9, 32, 64}) {
                    if (mean > 100 && images > 9 && images != 32) continue;
                    SCOPED_TRACE(wide_form_name(form) + " p=" + std::to_string(p) + " mean=" + std::to_string(mean) +
                                 " images=" + std::to_string(images));
                    std::mt19937_64 rng(p ^ static_cast<std::uint64_t>(mean * 131 + images));
                    const int runs = mean > 100 ? 3 : 40;
                    const WideCase k = wide_case(rng, p, runs, mean, images);
                    std::vector<std::uint64_t> ratio(k.r.size()), quot(k.r.size());
                    for (std::size_t i = 0; i < k.r.size(); ++i) {
                        ratio[i] = M.ratio_word(k.r[i]);
                        quot[i] = M.quotient_word(k.r[i]);
                    }
                    // The vector forms also make the quotients themselves.
                    for (const bool stored : {true, false}) {
                        if (!stored && form == WideForm::scalar) continue;
                        SCOPED_TRACE(stored ? "stored quotients" : "quotients made in the pass");
                        std::vector<std::uint64_t> c = k.c;
                        std::vector<std::uint64_t> got(static_cast<std::size_t>(images) * runs, ~0ULL);
                        for (int pass = 0; pass < 2; ++pass) {
                            run_pass64_form(form, c.data(), ratio.data(), stored ? quot.data() : nullptr,
                                            k.len.data(), runs, images, M, got.data(), runs);
                            for (std::size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], k.want[pass * got.size() + i]) << "pass " << pass << " sum " << i;
                            ASSERT_EQ(c, k.coef_after[pass]) << "pass " << pass;
                        }
                    }
                }
            }
        }
    }
}

// The instruction sets the tests run on: each compiled one the processor has, chosen in turn
// for the process and restored afterwards.
class EveryTarget {
public:
    EveryTarget() = default;
    EveryTarget(const EveryTarget&) = delete;
    EveryTarget& operator=(const EveryTarget&) = delete;
    ~EveryTarget() { hwy::SetSupportedTargetsForTest(0); }
    template <class F>
    void each(F&& check) {
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            SCOPED_TRACE(hwy::TargetName(target));
            check();
            hwy::SetSupportedTargetsForTest(0);
        }
    }
};

TEST(RunPassWide, EveryFormOnEveryTargetEqualsNaiveSums) {
    EveryTarget targets;
    targets.each(check_wide_forms_here);
}

// The quotients the vector forms make for their blocks equal the division's, at the extremes
// (0, 1, p - 1, and the ratios whose product with 2^64 falls just below a multiple of p) and at
// random.
TEST(RunPassWide, QuotientsMadeInThePassEqualTheDivision) {
    EveryTarget targets;
    targets.each([] {
        std::mt19937_64 rng(17);
        for (const std::uint64_t p : kWidePrimes) {
            SCOPED_TRACE(std::to_string(p));
            const Shoup64 S(p);
            std::vector<std::uint64_t> r = {0, 1, 2, p - 1, p - 2, p / 2, p / 2 + 1};
            const std::uint64_t w = static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) % p);
            // r * 2^64 = 1 mod p, -1 mod p, ...: the remainders next to 0 and p.
            const auto inv = static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(w), static_cast<std::int64_t>(p - 2), static_cast<std::int64_t>(p)));
            for (const std::uint64_t x : {inv, p - inv, mul64s(2, inv, p), p - mul64s(2, inv, p)}) r.push_back(x);
            while (r.size() < 4099) r.push_back(rng() % p);
            std::vector<std::uint64_t> got(r.size());
            wide_lane_quotients(r.data(), got.data(), r.size(), p);
            for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(got[i], S.quotient(r[i])) << "r=" << r[i];
        }
    });
}

// The choice: the fastest form the instruction set has, scalar for the portable code and for
// ratios in Montgomery form.
TEST(RunPassWide, ChoiceOfForm) {
    EveryTarget targets;
    targets.each([] {
        for (const std::uint64_t p : kWidePrimes) {
            const WideModulus shoup(p, true), mont(p, false);
            EXPECT_EQ(wide_form(shoup, PassCode::portable), WideForm::scalar);
            EXPECT_EQ(wide_form(mont, PassCode::best), WideForm::scalar);
            EXPECT_TRUE(wide_form_runs(WideForm::scalar, mont));
            EXPECT_FALSE(wide_form_runs(WideForm::lanes, mont));
            EXPECT_FALSE(wide_form_runs(WideForm::ifma, mont));
            const WideForm best = wide_form(shoup, PassCode::best);
            EXPECT_TRUE(wide_form_runs(best, shoup));
            if (wide_form_runs(WideForm::ifma, shoup)) {
                EXPECT_EQ(best, WideForm::ifma);
            } else if (wide_form_runs(WideForm::lanes, shoup)) {
                EXPECT_EQ(best, WideForm::lanes);
            }
        }
    });
}

}  // namespace
}  // namespace lift
