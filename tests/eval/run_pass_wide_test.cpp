#include "eval/run_pass_wide.hpp"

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

using namespace test;

// Every size of wide prime, and the primes on both sides of the bounds of the forms.
constexpr std::uint64_t kWidePrimes[] = {kPast32, kBelow50, kPast50,  kBelow51, kPast51,    kBelow52,
                                         kPast52, kP61,     kBelow62, kPast62,  kFourier63, kP63};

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

// Two passes in a row of `pass` (the second from the advanced coefficients) against the naive
// sums and coefficients of k.
template <class Pass>
void expect_naive_results(const WideCase& k, int runs, int images, Pass&& pass) {
    std::vector<std::uint64_t> c = k.c;
    std::vector<std::uint64_t> got(static_cast<std::size_t>(images) * runs, ~0ULL);
    for (int i = 0; i < 2; ++i) {
        pass(c.data(), got.data());
        for (std::size_t j = 0; j < got.size(); ++j)
            ASSERT_EQ(got[j], k.want[i * got.size() + j]) << "pass " << i << " sum " << j;
        ASSERT_EQ(c, k.coef_after[i]) << "pass " << i;
    }
}

class RunPassWide : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(RunPassWide);

// Every form of the wide pass the pinned code has, with the quotients stored or (vector forms)
// made in the pass, and run_pass64's own choice: against the naive sums, runs of every length
// from one term to several blocks, batches of 1 ... 9, 32 and 64 images.
TEST_P(RunPassWide, EveryFormEqualsNaiveSums) {
    for (const std::uint64_t p : kWidePrimes) {
        const WideModulus M(p, true);
        for (const int mean : {1, 5, 13, 1500}) {
            for (const int images : {1, 2, 3, 4, 5, 8, 9, 32, 64}) {
                if (mean > 100 && images > 9 && images != 32) continue;
                std::mt19937_64 rng(p ^ static_cast<std::uint64_t>(mean * 131 + images));
                const int runs = mean > 100 ? 3 : 40;
                const WideCase k = wide_case(rng, p, runs, mean, images);
                std::vector<std::uint64_t> ratio(k.r.size()), quot(k.r.size());
                for (std::size_t i = 0; i < k.r.size(); ++i) {
                    ratio[i] = M.ratio_word(k.r[i]);
                    quot[i] = M.quotient_word(k.r[i]);
                }
                const std::string at =
                    " p=" + std::to_string(p) + " mean=" + std::to_string(mean) + " images=" + std::to_string(images);
                for (const WideForm form : kForms) {
                    if (code() == PassCode::portable || !wide_form_runs(form, M)) continue;
                    for (const bool stored : {true, false}) {
                        if (!stored && form == WideForm::scalar) continue;
                        SCOPED_TRACE(wide_form_name(form) + (stored ? ", quotients stored" : ", quotients made") + at);
                        expect_naive_results(k, runs, images, [&](std::uint64_t* c, std::uint64_t* sums) {
                            run_pass64_form(form, {c, ratio.data(), stored ? quot.data() : nullptr, k.len.data(), runs},
                                            images, M, {sums, runs});
                        });
                    }
                }
                const bool made = wide_form(M, code()) != WideForm::scalar;
                SCOPED_TRACE(std::string("run_pass64") + (made ? ", quotients made" : "") + at);
                expect_naive_results(k, runs, images, [&](std::uint64_t* c, std::uint64_t* sums) {
                    run_pass64({c, ratio.data(), made ? nullptr : quot.data(), k.len.data(), runs}, images, M,
                               {sums, runs}, code());
                });
            }
        }
    }
}

// The quotients the vector forms make for their blocks equal the division's, at the extremes
// (0, 1, p - 1, and the ratios whose product with 2^64 falls just below a multiple of p) and at
// random.
TEST_P(RunPassWide, QuotientsMadeInThePassEqualTheDivision) {
    std::mt19937_64 rng(17);
    for (const std::uint64_t p : kWidePrimes) {
        SCOPED_TRACE(std::to_string(p));
        const Shoup64 S(p);
        std::vector<std::uint64_t> r = {0, 1, 2, p - 1, p - 2, p / 2, p / 2 + 1};
        // The ratios r with r * 2^64 = +-1, +-2 mod p: the remainders next to 0 and to p.
        const auto w = static_cast<std::int64_t>((static_cast<unsigned __int128>(1) << 64) % p);
        const auto inv =
            static_cast<std::uint64_t>(powmod64s(w, static_cast<std::int64_t>(p - 2), static_cast<std::int64_t>(p)));
        for (const std::uint64_t x : {inv, p - inv, mul64s(2, inv, p), p - mul64s(2, inv, p)}) r.push_back(x);
        while (r.size() < 4099) r.push_back(rng() % p);
        std::vector<std::uint64_t> got(r.size());
        wide_lane_quotients(r.data(), got.data(), r.size(), p);
        for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(got[i], S.quotient(r[i])) << "r=" << r[i];
    }
}

// The forms of each target (the lanes on AVX2 and AVX-512, IFMA on AVX-512 only, where the
// processor has it) and the choice among them: the fastest, scalar for the portable code and
// for ratios in Montgomery form.
TEST_P(RunPassWide, ChoiceOfForm) {
    const std::string target = test::highway_target_name(GetParam());
    const bool avx512 = target == "AVX3" || target == "AVX3_DL";
    const bool lanes = code() == PassCode::best && (avx512 || target == "AVX2");
    for (const std::uint64_t p : kWidePrimes) {
        SCOPED_TRACE(std::to_string(p));
        const WideModulus shoup(p, true), mont(p, false);
        EXPECT_EQ(wide_form_runs(WideForm::lanes, shoup), lanes);
        if (!avx512) {
            EXPECT_FALSE(wide_form_runs(WideForm::ifma, shoup));
        }
        for (const WideForm f : kForms) {
            EXPECT_EQ(wide_form_runs(f, mont), f == WideForm::scalar);
        }
        EXPECT_EQ(wide_form(shoup, PassCode::portable), WideForm::scalar);
        EXPECT_EQ(wide_form(mont, code()), WideForm::scalar);
        const WideForm best = wide_form(shoup, code());
        EXPECT_EQ(best, wide_form_runs(WideForm::ifma, shoup) ? WideForm::ifma
                        : lanes                               ? WideForm::lanes
                                                              : WideForm::scalar);
    }
}

}  // namespace
}  // namespace lift
