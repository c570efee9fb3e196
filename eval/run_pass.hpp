// The inner pass of the evaluation engine: terms in runs of equal kept monomial, advanced by a
// batch of consecutive images at once.
//
// Run q holds len[q] consecutive terms (coefficient c_t, ratio r_t). A pass of `images` steps
// replaces every c_t by c_t * r_t^images and writes, for b = 0 ... images-1, the run sums
//     sums[b * stride + q] = sum over the run of c_t * r_t^(b+1) mod p,
// the coefficients of the next `images` images on the run's kept monomial (0 when the run
// cancels). Every sum is exact, so the images do not depend on the form of the pass.
//
// Two kinds of terms:
// - narrow (p < 2^32): 32-bit coefficients and ratios, the runs padded with zero coefficients
//   to a multiple of narrow_lanes(). For p < 2^31 the ratios are ordinary residues with their
//   Shoup quotients in a third array, or without them: the pass then makes the quotients of
//   each block of terms; above 2^31 the ratios are in Montgomery form (no quotients).
//   The pass runs on the widest vectors of the machine, chosen at run time (AVX-512, AVX2,
//   SSE4, NEON, ...);
// - wide (p < 2^63): 64-bit words, no padding; in vector lanes where the machine has a form
//   that wins (eval/run_pass_wide.hpp: AVX2, AVX-512, IFMA), else scalar code compiled for the
//   machine's instruction set (on x86, BMI2's multiplication). The ratios with Shoup quotients
//   or in Montgomery form (one word less per term), as the caller chooses; the vector forms
//   take Shoup's and may make the quotients themselves.
// PassCode::portable runs the plain C++ form of both instead (base/pass_code.hpp).
// The kernels never allocate; the arrays must not overlap.
#pragma once

#include "arith/modmul.hpp"
#include "arith/modulus.hpp"
#include "base/pass_code.hpp"

#include <cstddef>
#include <cstdint>

namespace lift {

// The most images one pass makes.
inline constexpr int kMaxPassImages = 64;

// The number of 32-bit lanes of the narrow pass of `code`: runs are padded to a multiple of it.
[[nodiscard]] int narrow_lanes(PassCode code) noexcept;
// The name of the instruction set the narrow pass of `code` runs on ("AVX2", "SCALAR", ...).
[[nodiscard]] const char* pass_target(PassCode code) noexcept;

// The prime of a narrow pass and the stored forms of its ratios.
struct NarrowModulus {
    std::uint32_t p = 0;
    Mont32 mont;
    Shoup32 shoup;

    constexpr NarrowModulus() = default;
    explicit constexpr NarrowModulus(std::uint32_t prime) noexcept : p(prime), mont(prime), shoup(prime) {}
    // The forms of the context's prime, which must be narrow (mod.narrow()).
    explicit constexpr NarrowModulus(const Modulus& mod) noexcept
        : p(static_cast<std::uint32_t>(mod.p())), mont(mod.mont32()), shoup(static_cast<std::uint32_t>(mod.p())) {}

    // Below 2^31 the ratios travel with Shoup quotients, above in Montgomery form.
    [[nodiscard]] constexpr bool with_quotients() const noexcept { return p < (std::uint32_t{1} << 31); }
    // The stored ratio word and quotient word of a ratio r (a residue).
    [[nodiscard]] constexpr std::uint32_t ratio_word(std::uint32_t r) const noexcept {
        return with_quotients() ? r : mont.to_mont(r);
    }
    [[nodiscard]] constexpr std::uint32_t quotient_word(std::uint32_t r) const noexcept { return shoup.quotient(r); }
};

// The terms of a pass: `runs` runs of lengths len[0 ... runs-1], the terms of run q after those
// of run q-1, with their coefficients (advanced by the pass), ratio words and quotient words.
template <class W>
struct PassTerms {
    W* coef;
    const W* ratio;
    const W* quot;
    const std::uint32_t* len;
    int runs;
};

// Where a pass puts its run sums: the sum of run q after step b + 1 at sums[b * stride + q].
struct PassSums {
    std::uint64_t* sums;
    std::ptrdiff_t stride;
};

// The narrow pass of 1 <= images <= kMaxPassImages steps over the terms t (each run's length a
// multiple of narrow_lanes(code)). Coefficients are residues; ratio[i] = M.ratio_word(r_i) and,
// when M.with_quotients(), quot[i] = M.quotient_word(r_i) (quot is not read otherwise), or quot
// nullptr: the pass then makes the quotients of each block of terms itself. The arrays are best
// aligned to 64 bytes; any alignment works.
void run_pass32(const PassTerms<std::uint32_t>& t, int images, NarrowModulus M, PassSums out, PassCode code);

// The quotients floor(r[i] * 2^32 / p) (r[i] < p < 2^31, i < n) as the narrow pass of `code`
// makes them for its blocks when it is given no quotients (for the tests).
void narrow_quotients(const std::uint32_t* r, std::uint32_t* rq, std::size_t n, std::uint32_t p,
                      PassCode code) noexcept;

// The prime of a wide pass and the stored forms of its ratios: Shoup's (ordinary ratios and
// their quotients) or Montgomery's (no quotients), as `quotients` says.
struct WideModulus {
    std::uint64_t p = 0;
    Mont64 mont;
    Shoup64 shoup;
    bool quotients = true;

    constexpr WideModulus() = default;
    constexpr WideModulus(std::uint64_t prime, bool with_quotient_words) noexcept
        : p(prime), mont(prime), shoup(prime), quotients(with_quotient_words) {}
    // The forms of the context's prime, without making its Montgomery form again.
    constexpr WideModulus(const Modulus& mod, bool with_quotient_words) noexcept
        : p(mod.p()), mont(mod.mont()), shoup(mod.shoup()), quotients(with_quotient_words) {}

    [[nodiscard]] constexpr bool with_quotients() const noexcept { return quotients; }
    [[nodiscard]] constexpr std::uint64_t ratio_word(std::uint64_t r) const noexcept {
        return quotients ? r : mont.to_mont(r);
    }
    [[nodiscard]] constexpr std::uint64_t quotient_word(std::uint64_t r) const noexcept { return shoup.quotient(r); }
};

// The wide pass, with the same contract for 64-bit words and no padding. With Shoup's form
// (M.with_quotients()), quot may be nullptr where wide_form(M, code) is a vector form: the
// pass then makes the quotients of each block of terms itself.
void run_pass64(const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out, PassCode code);

}  // namespace lift
