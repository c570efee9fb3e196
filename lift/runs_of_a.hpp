// The terms QLIFT evaluates, sorted into runs of equal kept monomial and prepared for the
// evaluation engine (lift/eval_engine.hpp).
//
// A keeps x1, xj and x2 and evaluates x3 ... x(j-1). Only the order of the runs matters to the
// images, so A is sorted by a counting sort on its kept monomial: one pass counts the terms of
// every kept monomial, the runs are laid out from the counts, a second pass moves every
// coefficient to its place and a third one, backwards, finds the same places again and stores
// the ratios there. The passes are cut into chunks of terms that run as tasks; each chunk
// counts into its own table, so the places it moves its terms to are known in advance and no
// two chunks write the same word.
// f0 and g0 keep x1 and x2, which lead their packing: their terms are already in runs.
#pragma once

#include "arith/modulus.hpp"
#include "lift/eval_engine.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// Passes over A are cut into chunks from this many terms.
inline constexpr int kSortChunkMin = 200000;

// A counting table has at most this many kept monomials (bins); above, the kept monomials that
// occur are numbered first (a comparison sort of the distinct ones), which takes 12 bytes per
// term of A during the sort.
inline constexpr std::uint64_t kMaxDenseBins = std::uint64_t{1} << 20;

// polnsparsevecdeg64s (the largest exponent of every field of t monomials in m variables, D[0]
// for the bottom field) over chunks of terms that run as tasks, from kSortChunkMin terms.
void parpolnsparsevecdeg64s(int NumCores, const std::int64_t* mons, int t, int m, int* D);

// A in runs, and the seconds spent sorting it (counting and moving its coefficients) and
// preparing it (the ratios).
struct RunsOfA {
    RunTerms terms;
    double sort_seconds = 0;
    double prepare_seconds = 0;
};

// What the sort of A leaves of A's arrays: A as it was (kKeepA: only read), or nothing
// (kReleaseA: nothing reads A after the sort, so the pages of A's arrays are spent as the sort
// reads them for the last time, those of the coefficients as they move to their runs and those
// of the monomials as the ratios are made; A and its runs then never live at full size
// together). Where one chunk (one thread) makes the passes and A's monomials come in increasing
// order, spent pages move into the runs' arrays a slab of x1 ahead of the writes instead of
// going back to the system and being cleared and faulted in again; otherwise they go back. The
// arrays must be the process's private memory (from allocate or the heap, not a mapping of a
// file); they stay valid memory of their owner, their contents lost.
enum class AfterSort { kKeepA, kReleaseA };

// The points of the images of A: x_v = beta_v^k (v = 3 ... j-1) with T[v-3][e] = beta_v^e mod p
// for e = 0 ... D[v-1], D[i] = deg(A, x(i+1)).
struct ImagePoints {
    int j;
    const int* D;
    const std::uint64_t* const* T;
};

// Sorts A (j = points.j variables in fields of 63 / j bits, x1 on top and read whole) into runs
// of equal (x1, xj, x2) part, in increasing order of the kept monomial pack3(e1, ej, e2), and
// prepares it for the images at `points`. At most NumCores chunks of terms (one below
// kSortChunkMin terms); the passes of the result are cut for NumCores as well.
[[nodiscard]] RunsOfA sort_runs_of_a(MutableSparseView A, ImagePoints points, const Modulus& mod, int NumCores,
                                     AfterSort after = AfterSort::kKeepA);

// The runs of maximal blocks of consecutive terms with equal kept[t] (non-decreasing), with
// coefficients coef[t] and ratios ratio[t] (residues modulo p), t < kept.size(). For f0 and g0
// after evalinit.
[[nodiscard]] RunTerms runs_of_sorted(const std::uint64_t* coef, const std::uint64_t* ratio,
                                      std::span<const std::int64_t> kept, const Modulus& mod, int NumCores);

}  // namespace LIFT_BUILD
}  // namespace lift
