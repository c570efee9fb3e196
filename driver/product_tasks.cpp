#include "driver/product_tasks.hpp"

#include "base/alloc.hpp"
#include "runtime/task.hpp"
#include "sparse/sparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// Moves `count` terms from (from_c, from_m) to (to_c, to_m); the ranges may overlap.
void move_terms(std::uint64_t* to_c, std::int64_t* to_m, const std::uint64_t* from_c, const std::int64_t* from_m,
                std::int64_t count) noexcept {
    if (count <= 0 || to_c == from_c) return;
    const auto n = static_cast<std::size_t>(count);
    std::memmove(to_c, from_c, n * sizeof(std::uint64_t));
    std::memmove(to_m, from_m, n * sizeof(std::int64_t));
}

// The stash of a piece's terms that other pieces' moves would overwrite may take at most this
// share of its room (a quarter: 4 bytes a pair, less than the lifting's copy of A takes later).
constexpr std::int64_t kStashShare = 4;

}  // namespace

// Piece k moves down by its shift s = at[k] - t[k] (t[k]: the terms of the pieces before it),
// the terms the rooms before it had to spare. Its last e = min(n[k], s) terms lie where the
// pieces after it land: when it is placed (under the lock, in the order of the pieces) they are
// stashed, and the rest of its terms then moves on a task, at once with the other pieces' moves
// (its places hold only its own terms, stashed terms and unused room), the stashed terms after
// it. A piece with more to stash than a quarter of its room (kStashShare) moves whole, under the
// lock: no later piece moves until it has.
PieceGathering::PieceGathering(std::span<const std::int64_t> at, std::uint64_t* coef, std::int64_t* mons)
    : at_(at),
      coef_(coef),
      mons_(mons),
      formed_(at.size() - 1, 0),
      n_(at.size() - 1, 0),
      t_(at.size(), 0),
      e_(at.size() - 1, 0),
      stash_coef_(at.size() - 1),
      stash_mons_(at.size() - 1) {}

void PieceGathering::formed(int k, std::int64_t n, TaskGroup& tg) {
    const int P = static_cast<int>(n_.size());
    std::vector<int> placed;  // pieces to move on tasks
    {
        const std::lock_guard<std::mutex> lock(m_);
        n_[k] = n;
        formed_[k] = 1;
        for (; next_ < P && formed_[next_]; ++next_) {
            const int j = next_;
            t_[j + 1] = t_[j] + n_[j];
            const std::int64_t e = std::min(n_[j], at_[j] - t_[j]);
            if (e == 0) continue;  // in its place, or empty
            if (e == n_[j] || e > (at_[j + 1] - at_[j]) / kStashShare) {
                move_terms(coef_ + t_[j], mons_ + t_[j], coef_ + at_[j], mons_ + at_[j], n_[j]);
                continue;
            }
            const std::int64_t from = at_[j] + n_[j] - e;
            stash_coef_[j] = owned_array<std::uint64_t>(static_cast<int>(e));
            stash_mons_[j] = owned_array<std::int64_t>(static_cast<int>(e));
            move_terms(stash_coef_[j].get(), stash_mons_[j].get(), coef_ + from, mons_ + from, e);
            e_[j] = e;
            placed.push_back(j);
        }
    }
    for (const int j : placed) tg.spawn([this, j] { move_rest(j); });
}

void PieceGathering::move_rest(int k) noexcept {
    const std::int64_t e = e_[k], to = t_[k + 1] - e;
    move_terms(coef_ + t_[k], mons_ + t_[k], coef_ + at_[k], mons_ + at_[k], n_[k] - e);
    move_terms(coef_ + to, mons_ + to, stash_coef_[k].get(), stash_mons_[k].get(), e);
    stash_coef_[k].reset();
    stash_mons_[k].reset();
}

std::int64_t pairs_below(std::span<const std::int64_t> a, std::span<const std::int64_t> b, std::int64_t x) noexcept {
    std::int64_t count = 0;
    std::size_t j = b.size();
    for (const std::int64_t u : a) {
        while (j > 0 && u + b[j - 1] >= x) --j;
        if (j == 0) break;
        count += static_cast<std::int64_t>(j);
    }
    return count;
}

std::int64_t least_with(std::span<const std::int64_t> a, std::span<const std::int64_t> b, std::int64_t target,
                        std::int64_t lo, std::int64_t hi) noexcept {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (pairs_below(a, b, mid) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int multiply_range_on_tasks(SparseView f, SparseView g, MonomialRange range, const Modulus& mod, int pieces,
                            ProductRoom out, MonomialMap turn) {
    const auto [lo, hi] = range;
    std::uint64_t* const coef = out.coef;
    std::int64_t* const mons = out.mons;
    const std::int64_t before = pairs_below(f.mons, g.mons, lo);
    const std::int64_t all = pairs_below(f.mons, g.mons, hi) - before;
    if (all <= 0) return 0;
    // Piece k takes the monomials [cut[k], cut[k + 1]), about all / P pairs, in the room at at[k].
    const int P = static_cast<int>(std::clamp<std::int64_t>(pieces, 1, all));
    std::vector<std::int64_t> cut(P + 1, lo), at(P + 1, 0);
    cut[P] = hi;
    at[P] = all;
    {
        TaskGroup tg;
        for (int k = 1; k < P; ++k)
            tg.spawn([&, k] {
                cut[k] = least_with(f.mons, g.mons, before + all * k / P, lo, hi);
                at[k] = pairs_below(f.mons, g.mons, cut[k]) - before;
            });
        tg.wait();
    }

    TaskGroup tg;
    PieceGathering gathering(at, coef, mons);
    const auto piece = [&](int k) {
        std::int64_t* m = mons + at[k];
        const int t = polsparsemulrange64s(f, g, cut[k], cut[k + 1], mod, coef + at[k], m);
        if (turn.map != nullptr)
            for (int i = 0; i < t; ++i) m[i] = turn.map(m[i], turn.n);
        gathering.formed(k, t, tg);
    };
    for (int k = 1; k < P; ++k) tg.spawn([&piece, k] { piece(k); });
    piece(0);
    tg.wait();
    return static_cast<int>(gathering.terms());
}

int multiply_on_tasks(SparseView f, SparseView g, const Modulus& mod, int pieces, ProductRoom out) {
    if (f.size() == 0 || g.size() == 0) return 0;
    if (pieces <= 1) return polsparsemul64s(f, g, mod, out.coef, out.mons);
    const std::int64_t lo = f.mons.front() + g.mons.front();
    const std::int64_t hi = f.mons.back() + g.mons.back() + 1;
    return multiply_range_on_tasks(f, g, {lo, hi}, mod, pieces, out);
}

}  // namespace LIFT_BUILD
}  // namespace lift
