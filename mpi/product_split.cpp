#include "mpi/product_split.hpp"

#include "poly/monomial.hpp"
#include "poly/residue.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <numeric>

namespace lift::inline LIFT_BUILD {

std::int64_t kept_key(std::int64_t mon, int n) noexcept {
    if (n <= 2) return mon;
    const int w = field_width(n);
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    const std::int64_t e1 = mon >> ((n - 1) * w);
    const std::int64_t e2 = (mon >> ((n - 2) * w)) & mask;
    const std::int64_t en = mon & mask;
    return (e1 << (2 * w)) | (en << w) | e2;
}

KeptOrder kept_order(SparseView a, int n) {
    const int t = a.size();
    KeptOrder o;
    o.index.resize(t);
    std::iota(o.index.begin(), o.index.end(), 0);
    std::vector<std::int64_t> key(t);
    for (int i = 0; i < t; ++i) key[i] = kept_key(a.mons[i], n);
    std::sort(o.index.begin(), o.index.end(),
              [&](int x, int y) { return key[x] < key[y] || (key[x] == key[y] && x < y); });
    o.key.resize(t);
    o.coef.resize(t);
    o.mons.resize(t);
    for (int i = 0; i < t; ++i) {
        o.key[i] = key[o.index[i]];
        o.coef[i] = a.coef[o.index[i]];
        o.mons[i] = a.mons[o.index[i]];
    }
    return o;
}

ProductSplit::ProductSplit(SparseView f, SparseView g, int n, int ranks)
    : f_(kept_order(f, n)), g_(kept_order(g, n)), bound_(ranks + 1, 0), below_(ranks + 1, 0) {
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
        const std::int64_t target = total * r / ranks;
        tg.spawn([this, r, target, lo, hi] {
            bound_[r] = least_key_with(target, lo, hi);
            below_[r] = products_below(bound_[r]);
        });
    }
    tg.wait();
}

std::int64_t ProductSplit::products_below(std::int64_t key) const noexcept {
    std::int64_t count = 0;
    int j = static_cast<int>(g_.key.size());
    for (const std::int64_t a : f_.key) {
        while (j > 0 && a + g_.key[j - 1] >= key) --j;
        if (j == 0) break;
        count += j;
    }
    return count;
}

std::int64_t ProductSplit::least_key_with(std::int64_t target, std::int64_t lo, std::int64_t hi) const noexcept {
    // products_below(lo) = 0 and products_below(hi) = #f * #g; it never decreases.
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (products_below(mid) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

std::int64_t ProductSplit::form_products(int r, std::int64_t p, std::uint64_t* coef, std::int64_t* mons) const {
    const auto P = static_cast<std::uint64_t>(p);
    const ModRecip R = recip1(P);
    std::int64_t k = 0;
    pair_ranges(r, [&](int i, int j0, int j1) {
        const std::uint64_t c = f_.coef[i];
        const std::int64_t m = f_.mons[i];
        for (int j = j0; j < j1; ++j, ++k) {
            coef[k] = mulrec64(c, g_.coef[j], R);
            mons[k] = m + g_.mons[j];
        }
    });
    return k;
}

}  // namespace lift::inline LIFT_BUILD
