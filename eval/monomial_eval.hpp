// Repeated evaluation of a sparse polynomial at the powers of one point.
//
// A contiguous range x_b ... x_c of the nv packed variables is evaluated; the other nk =
// nv + b - c - 1 variables are kept symbolic. Image k substitutes x_v = beta_v^k for every
// evaluated x_v. evalinit stores per term its ratio (the value of its evaluated part at beta)
// and its kept monomial (the kept exponents repacked into nk fields of width 63 / nk, the
// first kept variable in the top field). Each advancing pass then multiplies every
// coefficient by its ratio in place, so that after k steps coefficient t holds c_t * ratio_t^k,
// and adds up the terms sharing a kept monomial: one multiplication and one addition per term
// and image.
//
// Order invariant of the advancing passes: terms with equal kept monomials are consecutive and
// the kept monomials never decrease along the array. It holds when the kept variables are the
// leading fields of the packing and the input is sorted. The images are then canonical:
// strictly increasing kept monomials, no zero coefficient.
//
// The chunked task forms are in lift/eval_engine.hpp.
#pragma once

#include <cstdint>

namespace lift {

// For t = 0 ... count-1: ratio[t] = prod_{v=b..c} T[v-b][e_v] mod p and kept[t] = the kept
// exponents of mons[t] repacked, e_v being the exponent of x_v (1-based) in mons[t], packed
// in nv fields of width 63 / nv. The top field (x1) is read whole, spare bits included.
// T[v-b] must cover every exponent of x_v that occurs, with T[v-b][0] = 1; 1 <= b <= c <= nv,
// nk >= 1, 2 < p < 2^63. ratio and kept need count words each; coefficients are not read.
void evalinit(const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
              std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p);

// Advances coef by one step in place (coef[t] *= ratio[t]) and writes the next image: the
// nonzero sums of the runs of equal kept monomial, into outcoef/outmon. Returns its term
// count. The outputs need room for the number of distinct kept monomials (at most count) and
// must not alias the inputs.
[[nodiscard]] int evalnext(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                           std::uint64_t* outcoef, std::int64_t* outmon, std::uint64_t p);

// Advances coef by two steps in place and writes the earlier image into c1/m1 and the later
// one into c2/m2; a run whose sum vanishes in one image may be present in the other. Returns
// (k1 << 32) + k2, the term counts of the earlier and the later image. max is the capacity of
// each output, used only for the diagnostics printed when a count exceeds it.
[[nodiscard]] std::int64_t evalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio,
                                     int count, std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1,
                                     std::int64_t* m2, std::uint64_t p, int max);

// The counts of a pair (k1 << 32) + k2 returned by evalnext2 and parevalpar2.
[[nodiscard]] constexpr int pair_first(std::int64_t pair) noexcept { return static_cast<int>(pair >> 32); }
[[nodiscard]] constexpr int pair_second(std::int64_t pair) noexcept { return static_cast<int>(pair & 0xffffffff); }
[[nodiscard]] constexpr std::int64_t make_pair_of_counts(int k1, int k2) noexcept {
    return (static_cast<std::int64_t>(k1) << 32) + k2;
}

}  // namespace lift
