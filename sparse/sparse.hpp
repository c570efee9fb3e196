// Sorting, combining and multiplying sparse polynomials.
//
// A sparse polynomial is a coefficient array (residues), a packed-monomial array (compared
// as signed 64-bit words) and a term count. The routines here bring such arrays to
// canonical form (strictly increasing monomials, no zero coefficient) in place; none of
// them allocates. The radix sort they use for large products is in sparse/radix_sort.hpp.
#pragma once

#include "arith/modulus.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {

// Sorts keys[0 ... t-1] ascending (signed order) and applies the same permutation to
// comp[0 ... t-1]. Quicksort with the middle entry as pivot, insertion sort for ranges of at
// most 40 entries; recursion on the part before the pivot, a loop on the part after it.
// t <= 1 leaves both arrays unchanged.
void sort2vec64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept;

// One partition step of sort2vec64s on keys[0 ... t-1] and comp[0 ... t-1]: the entry at
// t/2 is the pivot; entries with smaller keys end before it, the others (equal keys
// included) after it. Returns the pivot's final index, the number of smaller keys; t <= 1
// changes nothing and returns 0.
[[nodiscard]] int vec2partition64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept;

// Moves the entries of keys[0 ... t-1] (with their companions) whose key equals `key` to
// the front of the range, keeping the relative order of neither part; returns how many
// there are. The sorts use it when the pivot turns out to be the least key of its range, so
// that a run of equal keys costs one pass instead of one partition step per entry.
[[nodiscard]] int move_equal_keys_first(std::int64_t* keys, std::uint64_t* comp, int t, std::int64_t key) noexcept;

// Brings coef[0 ... t-1], mons[0 ... t-1] to canonical form: sorts by monomial, adds the
// coefficients of equal monomials mod p and drops zero sums. Coefficients must be residues.
// Returns the new count t' <= t; the first t' entries hold the result.
[[nodiscard]] int pol2simp64s(std::uint64_t* coef, std::int64_t* mons, int t, const Modulus& mod) noexcept;

// The canonical product of f and g, both packed for the same number of variables, sorted or
// not. ac and am need room for f.size() * g.size() entries (a signed 32-bit count): all of it
// is working room (the pair products, and the counters and scratch of their sort), and the
// terms of the product end in front.
// The pairs are sorted by a radix sort on their monomials, bucket by bucket of the leading
// bits; the product is the same as that of sorting them all with sort2vec64s and combining.
// Fastest when g ascends (canonical g). No exponent of the product may overflow its field
// (x1 may use the spare bits). Returns the number of terms. Outputs must not alias inputs.
// Allocates nothing; on Linux, maps the pages of large output arrays in one call first, as
// it writes all of them.
[[nodiscard]] int polsparsemul64s(SparseView f, SparseView g, const Modulus& mod, std::uint64_t* ac,
                                  std::int64_t* am) noexcept;

// The part of f * g whose monomials lie in [lo, hi): the terms of the product of the pairs
// (i, j) with lo <= f.mons[i] + g.mons[j] < hi, canonical, which are the product's terms in that range.
// For the parts of one product made apart (by the ranks of an MPI run, by tasks). g must
// ascend, every monomial of f and g be non-negative and 0 <= lo <= hi. ac and am need room
// for polsparsepairs64s(f.mons, f.size(), g.mons, g.size(), lo, hi) entries, all of it working room; otherwise
// as polsparsemul64s.
[[nodiscard]] int polsparsemulrange64s(SparseView f, SparseView g, std::int64_t lo, std::int64_t hi, const Modulus& mod,
                                       std::uint64_t* ac, std::int64_t* am) noexcept;

// The number of pairs (i, j) with lo <= fm[i] + gm[j] < hi, for g ascending: one search of g per
// term of f.
[[nodiscard]] std::int64_t polsparsepairs64s(const std::int64_t* fm, int tf, const std::int64_t* gm, int tg,
                                             std::int64_t lo, std::int64_t hi) noexcept;

}  // namespace lift
