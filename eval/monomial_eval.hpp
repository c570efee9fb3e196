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
// The passes themselves are the engine's (lift/eval_engine.hpp); its tests hold it against the
// plain passes of tests/support/eval_reference.hpp.
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>
#include <span>

namespace lift {

// For t = 0 ... mons.size()-1: ratio[t] = prod_{v=b..c} T[v-b][e_v] mod p and kept[t] = the kept
// exponents of mons[t] repacked, e_v being the exponent of x_v (1-based) in mons[t], packed
// in nv fields of width 63 / nv. The top field (x1) is read whole, spare bits included.
// T[v-b] must cover every exponent of x_v that occurs, with T[v-b][0] = 1; 1 <= b <= c <= nv,
// nk >= 1, p the prime of mod. ratio and kept need mons.size() words each; coefficients are
// not read.
void evalinit(std::span<const std::int64_t> mons, int nv, int b, int c, const std::uint64_t* const* T,
              std::uint64_t* ratio, std::int64_t* kept, const Modulus& mod);

}  // namespace lift
