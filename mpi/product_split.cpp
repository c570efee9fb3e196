/*
 * Divides the pair products of two sparse factors among ranks and forms one rank's share. Each
 * factor is sorted once with its kept fields on top; the constructor then bisects on the sums of
 * kept words for the rank bounds, and multiply turns a rank's bounds into a monomial range for the
 * task-based product. The bounds and counts are fixed at construction, so the later calls only
 * read them.
 */
#include "mpi/product_split.hpp"

#include "driver/product_tasks.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <numeric>

namespace lift {
inline namespace LIFT_BUILD {

std::int64_t kept_key(std::int64_t mon, int n) noexcept {
    if (n <= 2) return mon;
    const int w = field_width(n);
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    const std::int64_t e1 = mon >> ((n - 1) * w);
    const std::int64_t e2 = (mon >> ((n - 2) * w)) & mask;
    const std::int64_t en = mon & mask;
    return (e1 << (2 * w)) | (en << w) | e2;
}

std::int64_t kept_major(std::int64_t mon, int n) noexcept {
    if (n <= 2) return mon;
    const int w = field_width(n);
    const std::int64_t low = (std::int64_t{1} << ((n - 1) * w)) - 1;  // the fields below x1
    const std::int64_t field = (std::int64_t{1} << w) - 1;
    const std::int64_t below = mon & low;
    // With n = 4, exponents (1, 2, 3, 4) of x1 ... x4 become (1, 4, 2, 3): the lowest field moves
    // up two fields and the other two drop by one.
    return (mon & ~low) | ((below & field) << ((n - 2) * w)) | (below >> w);
}

std::int64_t from_kept_major(std::int64_t k, int n) noexcept {
    if (n <= 2) return k;
    const int w = field_width(n);
    const std::int64_t low = (std::int64_t{1} << ((n - 1) * w)) - 1;
    const std::int64_t rest = (std::int64_t{1} << ((n - 2) * w)) - 1;  // x2 ... x_(n-1) once turned
    const std::int64_t below = k & low;
    return (k & ~low) | ((below & rest) << w) | (below >> ((n - 2) * w));
}

KeptOrder kept_order(SparseView a, int n) {
    const int t = a.size();
    KeptOrder o;
    o.index.resize(t);
    std::iota(o.index.begin(), o.index.end(), 0);
    std::vector<std::int64_t> major(t);
    for (int i = 0; i < t; ++i) major[i] = kept_major(a.mons[i], n);
    // std::sort is not stable, so ties on the packed monomial go by position, which makes the
    // order fully determined by the input.
    std::sort(o.index.begin(), o.index.end(),
              [&](int x, int y) { return major[x] < major[y] || (major[x] == major[y] && x < y); });
    o.key.resize(t);
    o.major.resize(t);
    o.coef.resize(t);
    for (int i = 0; i < t; ++i) {
        o.major[i] = major[o.index[i]];
        // The keys come out ascending without a sort of their own, since the kept word is the
        // leading part of the packed monomial.
        o.key[i] = kept_key(a.mons[o.index[i]], n);
        o.coef[i] = a.coef[o.index[i]];
    }
    return o;
}

ProductSplit::ProductSplit(SparseView f, SparseView g, int n, int ranks)
    : f_(kept_order(f, n)), g_(kept_order(g, n)), n_(n), bound_(ranks + 1, 0), below_(ranks + 1, 0) {
    // With an empty factor all bounds and counts stay 0, so each rank owns an empty range; front()
    // and back() below need a term.
    if (f_.key.empty() || g_.key.empty()) return;
    const std::int64_t total = static_cast<std::int64_t>(f.size()) * g.size();
    const std::int64_t lo = f_.key.front() + g_.key.front();
    const std::int64_t hi = f_.key.back() + g_.key.back() + 1;
    bound_[0] = lo;
    bound_[ranks] = hi;
    below_[ranks] = total;
    // Rank r starts at the least key with r/ranks of the products below it. The bisections
    // are independent; large ones run as tasks.
    TaskGroup tg;
    for (int r = 1; r < ranks; ++r) {
        // Rounds down: 10 products on 4 ranks give the targets 2, 5 and 7.
        const std::int64_t target = total * r / ranks;
        // Each task writes only its own entry r of the two vectors, which already have their full
        // size, so no lock is needed.
        tg.spawn([this, r, target, lo, hi] {
            bound_[r] = least_with(f_.key, g_.key, target, lo, hi);
            below_[r] = products_below(bound_[r]);
        });
    }
    tg.wait();
}

std::int64_t ProductSplit::products_below(std::int64_t key) const noexcept { return pairs_below(f_.key, g_.key, key); }

int ProductSplit::multiply(int r, const Modulus& mod, int pieces, ProductRoom out) const {
    // The part's monomials (kept part on top) are [lo, hi): its kept words, shifted up over
    // x3 ... x_(n-1). They are formed so, and turned back to the monomials of A.
    const int shift = n_ >= 3 ? (n_ - 3) * field_width(n_) : 0;
    const SparseView f{f_.coef, f_.major}, g{g_.coef, g_.major};
    return multiply_range_on_tasks(f, g, {bound_[r] << shift, bound_[r + 1] << shift}, mod, pieces, out,
                                   MonomialMap{from_kept_major, n_});
}

}  // namespace LIFT_BUILD
}  // namespace lift
