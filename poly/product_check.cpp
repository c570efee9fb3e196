/*
 * Multiplies f and g over successive key ranges [lo, hi) and merges each range with the terms of
 * a, stopping at the first difference. Empty factors and degrees are settled first; then a binary
 * search on the pair count cuts the ranges. The position in a carries over between ranges, so they
 * must ascend without gaps.
 */
#include "poly/product_check.hpp"

#include "poly/monomial.hpp"
#include "poly/sparse.hpp"

#include <algorithm>
#include <vector>

namespace lift {

namespace {

// Walks the terms of a in increasing order beside the pieces of the product.
class TermsOfA {
public:
    TermsOfA(SparseView a, ProductComparison* out) : a_(a), out_(out) {}

    // Compares the product's terms (c, mons, t), all in [lo, hi), with a's in [lo, hi).
    bool compare(const std::uint64_t* c, const std::int64_t* mons, int t, std::int64_t hi) {
        int k = 0;
        // Runs until both sides are used up below hi; the smaller key, when unmatched, is the
        // difference, with 0 for the side that lacks it.
        while (k < t || (next_ < a_.size() && a_.mons[next_] < hi)) {
            const bool in_a = next_ < a_.size() && a_.mons[next_] < hi;
            if (k < t && in_a && mons[k] == a_.mons[next_]) {
                if (c[k] != a_.coef[next_]) return differ(mons[k], c[k], a_.coef[next_]);
                ++k, ++next_;
            } else if (k < t && (!in_a || mons[k] < a_.mons[next_])) {
                return differ(mons[k], c[k], 0);
            } else {
                return differ(a_.mons[next_], 0, a_.coef[next_]);
            }
        }
        return true;
    }

private:
    bool differ(std::int64_t mon, std::uint64_t in_product, std::uint64_t in_a) {
        out_->kind = ProductComparison::kTerm;
        out_->mon = mon;
        out_->in_product = in_product;
        out_->in_a = in_a;
        return false;
    }
    SparseView a_;
    ProductComparison* out_;
    // Kept across calls: terms of a below it are already matched.
    int next_ = 0;
};

}  // namespace

ProductComparison compare_product(SparseView f, SparseView g, SparseView a, int m, std::int64_t p,
                                  std::size_t piece_pairs) {
    ProductComparison out;
    TermsOfA terms(a, &out);
    if (f.size() == 0 || g.size() == 0) {
        // The product is zero here, so the lowest term of a, if there is one, is the difference.
        terms.compare(nullptr, nullptr, 0, INT64_MAX);
        return out;
    }
    std::vector<int> df(m), dg(m), da(m);
    polnsparsevecdeg64s(f.mons.data(), f.size(), m, df.data());
    polnsparsevecdeg64s(g.mons.data(), g.size(), m, dg.data());
    polnsparsevecdeg64s(a.mons.data(), a.size(), m, da.data());
    // An empty a has degrees 0, which would match two constant factors; the size test catches
    // that.
    for (int j = 0; j < m; ++j)
        if (df[j] + dg[j] != da[j] || a.size() == 0) {
            out.kind = ProductComparison::kDegrees;
            out.field = j;
            return out;
        }

    const std::int64_t* fm = f.mons.data();
    const std::int64_t* gm = g.mons.data();
    const int tf = f.size(), tg = g.size();
    const auto pairs = [&](std::int64_t lo, std::int64_t hi) { return polsparsepairs64s(fm, tf, gm, tg, lo, hi); };
    const auto budget = static_cast<std::int64_t>(std::max<std::size_t>(piece_pairs, 1));
    const std::int64_t end = fm[tf - 1] + gm[tg - 1] + 1;

    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    if (!terms.compare(nullptr, nullptr, 0, fm[0] + gm[0])) return out;  // a below the product's lowest term
    for (std::int64_t lo = fm[0] + gm[0]; lo < end;) {
        // The piece [lo, hi): the most monomials whose pairs stay within the budget.
        std::int64_t hi = end;
        if (pairs(lo, end) > budget) {
            // Here pairs(lo, bad) exceeds the budget, and good starts untested so that each piece
            // advances. With keys 0, 1, 2 in both factors and budget 3, the keys 0 to 4 have 1, 2,
            // 3, 2, 1 pairs, giving the pieces [0, 2), [2, 3), [3, 5).
            std::int64_t good = lo + 1, bad = end;  // pairs(lo, good) may exceed it: one monomial
            while (bad - good > 1) {
                const std::int64_t mid = good + (bad - good) / 2;
                (pairs(lo, mid) <= budget ? good : bad) = mid;
            }
            hi = good;
        }
        // One slot per pair is enough, since adding up equal monomials only shrinks the count. A
        // piece without pairs is still compared, as a may have terms there.
        const std::int64_t room = pairs(lo, hi);
        if (static_cast<std::int64_t>(coef.size()) < room) {
            coef.resize(static_cast<std::size_t>(room));
            mons.resize(static_cast<std::size_t>(room));
        }
        const int t =
            room == 0 ? 0
                      : polsparsemulrange64s(f.coef.data(), fm, tf, g.coef.data(), gm, tg, lo, hi, p, coef.data(), mons.data());
        if (!terms.compare(coef.data(), mons.data(), t, hi)) return out;
        lo = hi;
    }
    terms.compare(nullptr, nullptr, 0, INT64_MAX);  // a above the product's highest term
    return out;
}

}  // namespace lift
