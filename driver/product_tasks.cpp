#include "driver/product_tasks.hpp"

#include "poly/alloc.hpp"
#include "poly/sparse.hpp"
#include "runtime/task.hpp"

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

// The stash of the terms that other pieces' moves would overwrite may take at most this share
// of the room (a quarter: 4 bytes a pair, less than the lifting's copy of A takes later); beyond
// it the pieces move one after another.
constexpr std::int64_t kStashShare = 4;

}  // namespace

// Piece k moves down by its shift s[k] = at[k] - t[k] (t[k]: the terms of the pieces before
// it), the terms the rooms before it had to spare, and its last e[k] = min(n[k], s[k]) terms
// lie where the pieces after it land: those are stashed first. Then every piece moves the rest
// of its terms at once (their places hold only its own terms, stashed terms and unused room),
// and last the stashed terms go to their places.
std::int64_t gather_pieces(std::span<const std::int64_t> at, std::span<const std::int64_t> n, std::uint64_t* coef,
                           std::int64_t* mons) {
    const int P = static_cast<int>(n.size());
    std::vector<std::int64_t> t(P + 1, 0), e(P, 0), stash_at(P + 1, 0);
    for (int k = 0; k < P; ++k) {
        t[k + 1] = t[k] + n[k];
        e[k] = std::min(n[k], at[k] - t[k]);
        stash_at[k + 1] = stash_at[k] + e[k];
    }
    const std::int64_t stashed = stash_at[P];
    if (stashed == 0) return t[P];  // every piece with terms is in its place already
    if (stashed > at[P] / kStashShare) {
        for (int k = 1; k < P; ++k) move_terms(coef + t[k], mons + t[k], coef + at[k], mons + at[k], n[k]);
        return t[P];
    }

    const Owned<std::uint64_t> sc = owned_array<std::uint64_t>(static_cast<int>(stashed));
    const Owned<std::int64_t> sm = owned_array<std::int64_t>(static_cast<int>(stashed));
    const auto each_piece = [P](auto&& step) {
        TaskGroup tg;
        for (int k = 1; k < P; ++k) tg.spawn([&step, k] { step(k); });
        step(0);
        tg.wait();
    };
    each_piece([&](int k) {
        const std::int64_t from = at[k] + n[k] - e[k];
        move_terms(sc.get() + stash_at[k], sm.get() + stash_at[k], coef + from, mons + from, e[k]);
    });
    each_piece([&](int k) { move_terms(coef + t[k], mons + t[k], coef + at[k], mons + at[k], n[k] - e[k]); });
    each_piece([&](int k) {
        const std::int64_t to = t[k + 1] - e[k];
        move_terms(coef + to, mons + to, sc.get() + stash_at[k], sm.get() + stash_at[k], e[k]);
    });
    return t[P];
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

int multiply_range_on_tasks(SparseView f, SparseView g, std::int64_t lo, std::int64_t hi, std::int64_t p, int pieces,
                            std::uint64_t* coef, std::int64_t* mons, MonomialMap turn) {
    const std::int64_t before = pairs_below(f.mons, g.mons, lo);
    const std::int64_t all = pairs_below(f.mons, g.mons, hi) - before;
    if (all <= 0) return 0;
    // Piece k takes the monomials [cut[k], cut[k + 1]), about all / P pairs, in the room at at[k].
    const int P = static_cast<int>(std::clamp<std::int64_t>(pieces, 1, all));
    std::vector<std::int64_t> cut(P + 1, lo), at(P + 1, 0), n(P, 0);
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

    const auto piece = [&](int k) {
        std::int64_t* m = mons + at[k];
        const int t = polsparsemulrange64s(f.coef.data(), f.mons.data(), f.size(), g.coef.data(), g.mons.data(),
                                           g.size(), cut[k], cut[k + 1], p, coef + at[k], m);
        if (turn.map != nullptr)
            for (int i = 0; i < t; ++i) m[i] = turn.map(m[i], turn.n);
        n[k] = t;
    };
    {
        TaskGroup tg;
        for (int k = 1; k < P; ++k) tg.spawn([&piece, k] { piece(k); });
        piece(0);
        tg.wait();
    }
    return static_cast<int>(gather_pieces(at, n, coef, mons));
}

int multiply_on_tasks(SparseView f, SparseView g, std::int64_t p, int pieces, std::uint64_t* coef,
                      std::int64_t* mons) {
    if (f.size() == 0 || g.size() == 0) return 0;
    if (pieces <= 1)
        return polsparsemul64s(f.coef.data(), f.mons.data(), f.size(), g.coef.data(), g.mons.data(), g.size(), p, coef,
                               mons);
    const std::int64_t lo = f.mons.front() + g.mons.front();
    const std::int64_t hi = f.mons.back() + g.mons.back() + 1;
    return multiply_range_on_tasks(f, g, lo, hi, p, pieces, coef, mons);
}

}  // namespace LIFT_BUILD
}  // namespace lift
