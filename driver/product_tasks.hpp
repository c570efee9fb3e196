// A product of two sparse polynomials cut into ranges of its monomials, each range formed by a
// task of its own.
//
// The monomials of f and g ascend, in a packing where the monomial of a pair product is the
// integer sum of its factors' words: sparse/monomial.hpp's packing, or one with its fields
// reordered (liftmpi's kept part on top, mpi/product_split.hpp). The number of pair products
// below a bound x is then one sweep of two pointers, and the bounds that cut the products into
// pieces of about equal numbers of pairs are found by bisection. The part of the product in a
// range [lo, hi) of monomials is the product of the pairs whose monomial lies in it
// (polsparsemulrange64s), whatever lies outside: the pieces are formed at once, each in the room
// of its own pairs, and moved together after. The pieces are ranges of the product's own order,
// so that one after another they are its terms in order. A monomial is never cut: a piece whose
// share of the pairs falls inside the pairs of one monomial is empty.
#pragma once

#include "arith/modulus.hpp"
#include "base/alloc.hpp"
#include "runtime/build.hpp"
#include "runtime/task.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The number of pairs (i, j) with a[i] + b[j] < x, a and b ascending.
[[nodiscard]] std::int64_t pairs_below(std::span<const std::int64_t> a, std::span<const std::int64_t> b,
                                       std::int64_t x) noexcept;

// The least x in [lo, hi] with at least `target` pairs below it, a and b ascending and
// pairs_below(lo) <= target <= pairs_below(hi).
[[nodiscard]] std::int64_t least_with(std::span<const std::int64_t> a, std::span<const std::int64_t> b,
                                      std::int64_t target, std::int64_t lo, std::int64_t hi) noexcept;

// The pieces of a product formed side by side, piece k at the front of its room
// [at[k], at[k + 1]) of (coef, mons) (at[0] = 0), moved together to the front of the arrays in
// the order of the pieces as they are formed: a piece's place is known once every piece before
// it is formed, and it moves then, on a task, while later pieces are still being formed.
class PieceGathering {
public:
    PieceGathering(std::span<const std::int64_t> at, std::uint64_t* coef, std::int64_t* mons);

    // Piece k holds its n terms (n <= at[k + 1] - at[k]) and is written no more: the pieces whose
    // places it completes are moved, on tasks of tg. From any thread, once for every piece.
    void formed(int k, std::int64_t n, TaskGroup& tg);

    // The number of terms, once every piece is formed and tg waited for.
    [[nodiscard]] std::int64_t terms() const noexcept { return t_.back(); }

private:
    void move_rest(int k) noexcept;

    std::span<const std::int64_t> at_;
    std::uint64_t* coef_;
    std::int64_t* mons_;
    std::mutex m_;
    int next_ = 0;                                  // the first piece not yet placed
    std::vector<char> formed_;                      // under m_
    std::vector<std::int64_t> n_, t_, e_;           // terms, places (t_[k] of piece k), stashed terms
    std::vector<Owned<std::uint64_t>> stash_coef_;  // piece k's stashed terms, from its placing to its move
    std::vector<Owned<std::int64_t>> stash_mons_;
};

// A map applied to every monomial of a product once it is formed (liftmpi's turn of the kept
// part back to the packing of A); a null map keeps the monomials as they are.
struct MonomialMap {
    std::int64_t (*map)(std::int64_t mon, int n) noexcept = nullptr;
    int n = 0;
};

// The room a product's terms are formed in, coefficients and monomials: all of it working
// room, the terms ending in front. It must not alias the factors.
struct ProductRoom {
    std::uint64_t* coef;
    std::int64_t* mons;
};

// The monomials [lo, hi).
struct MonomialRange {
    std::int64_t lo, hi;
};

// The terms of f * g over Z_p whose monomials lie in `range`, in ascending order of monomial
// (then passed through `turn`): f's and g's monomials ascending and non-negative,
// 0 <= lo <= hi. `pieces` tasks form them, each on a range of monomials with about the same
// number of pairs. `out` needs room for the pairs in the range (pairs_below(hi) -
// pairs_below(lo)). Returns the number of terms.
[[nodiscard]] int multiply_range_on_tasks(SparseView f, SparseView g, MonomialRange range, const Modulus& mod,
                                          int pieces, ProductRoom out, MonomialMap turn = {});

// The canonical product f * g of canonical f and g over Z_p, term for term that of
// polsparsemul64s, formed by `pieces` tasks (one piece: polsparsemul64s itself). `out` needs
// room for f.size() * g.size() entries. Returns the number of terms.
[[nodiscard]] int multiply_on_tasks(SparseView f, SparseView g, const Modulus& mod, int pieces, ProductRoom out);

}  // namespace LIFT_BUILD
}  // namespace lift
