// A sparse polynomial as one value: a non-owning view for reading, an owning form for the
// places where polynomials are born (the driver's test problem, the lifted factors).
//
// Both hold the three items the routines take as separate arguments: coefficients (residues),
// packed monomials (compared as signed words) and the term count.
#pragma once

#include "base/alloc.hpp"

#include <cstdint>
#include <span>

namespace lift {

// t terms: coef[i] times monomial mons[i]; coef and mons have the same length.
struct SparseView {
    std::span<const std::uint64_t> coef;
    std::span<const std::int64_t> mons;

    [[nodiscard]] int size() const noexcept { return static_cast<int>(coef.size()); }
};

// The view of t terms at coef, mons (none for t <= 0).
[[nodiscard]] inline SparseView sparse_view(const std::uint64_t* coef, const std::int64_t* mons, int t) noexcept {
    const auto n = static_cast<std::size_t>(t > 0 ? t : 0);
    return SparseView{{coef, n}, {mons, n}};
}

// t terms held in owned arrays that may have room for more (an output sized for the largest
// result, compacted in place by the routine that fills it).
struct SparsePoly {
    Owned<std::uint64_t> coef;
    Owned<std::int64_t> mons;
    int t = 0;

    // Arrays with room for `room` terms, none used yet.
    [[nodiscard]] static SparsePoly with_room(int room) {
        return SparsePoly{owned_array<std::uint64_t>(room), owned_array<std::int64_t>(room), 0};
    }
    [[nodiscard]] SparseView view() const noexcept {
        const auto n = static_cast<std::size_t>(t);
        return SparseView{{coef.get(), n}, {mons.get(), n}};
    }
};

// The terms of a sparse polynomial as writable spans: for routines that may overwrite the terms
// or give their arrays' pages back (the sort of A in lift/runs_of_a.hpp).
struct MutableSparseView {
    std::span<std::uint64_t> coef;
    std::span<std::int64_t> mons;

    [[nodiscard]] static MutableSparseView of(SparsePoly& a) noexcept {
        const auto n = static_cast<std::size_t>(a.t);
        return {{a.coef.get(), n}, {a.mons.get(), n}};
    }
    [[nodiscard]] int size() const noexcept { return static_cast<int>(coef.size()); }
    [[nodiscard]] SparseView view() const noexcept { return {coef, mons}; }
};

}  // namespace lift
