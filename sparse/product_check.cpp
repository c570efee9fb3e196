/*
 * Tests f * g against a by merging two ascending streams of terms over successive ranges of
 * monomials, stopping at the first mismatch. compare_product settles zero factors and degrees
 * first, then cuts the product's span into pieces [lo, hi), multiplies each one out and hands it
 * to Comparison, which draws a's terms below the same hi from a TermSource. The source remembers
 * how far it has read, so the bounds must not decrease. Comparisons with an empty product before
 * the first piece and after the last catch terms of a outside that span.
 */
#include "sparse/product_check.hpp"

#include "sparse/eval_last.hpp"
#include "sparse/monomial.hpp"
#include "sparse/sparse.hpp"

#include <algorithm>
#include <vector>

namespace lift {

namespace {

// The pieces of the product beside the terms of a, compared as they come.
class Comparison {
public:
    Comparison(TermSource& a, ProductComparison* out) : a_(a), out_(out) {}

    // Compares the product's terms (c, mons, t), all below hi, with a's below hi.
    bool compare(const std::uint64_t* c, const std::int64_t* mons, int t, std::int64_t hi) {
        const SparseView b = a_.below(hi);
        int k = 0, i = 0;
        const int tb = b.size();
        // Both lists ascend, so the smaller head is missing from the other side. With product
        // monomials 3, 7 and a's 3, 5, the 3s pair up, then 5 < 7 reports monomial 5 with 0 in the
        // product.
        while (k < t || i < tb) {
            if (k < t && i < tb && mons[k] == b.mons[i]) {
                if (c[k] != b.coef[i]) return differ(mons[k], c[k], b.coef[i]);
                ++k, ++i;
            } else if (k < t && (i == tb || mons[k] < b.mons[i])) {
                return differ(mons[k], c[k], 0);
            } else {
                return differ(b.mons[i], 0, b.coef[i]);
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
    TermSource& a_;
    ProductComparison* out_;
};

constexpr std::int64_t kAbove = INT64_MAX;  // above every monomial

}  // namespace

SparseView WholeSource::below(std::int64_t hi) {
    const auto first = static_cast<std::ptrdiff_t>(next_);
    // The search starts at next_, so no term is handed out twice; with nothing left below hi the
    // view is empty.
    const auto end = std::lower_bound(a_.mons.begin() + first, a_.mons.end(), hi) - a_.mons.begin();
    next_ = static_cast<std::size_t>(end);
    const auto n = static_cast<std::size_t>(end - first);
    return SparseView{a_.coef.subspan(static_cast<std::size_t>(first), n),
                      a_.mons.subspan(static_cast<std::size_t>(first), n)};
}

SparseView EvaluatedSource::below(std::int64_t hi) {
    // The image of a monomial drops its last field and repacks the others; an image below hi
    // is one whose monomial lies below the least monomial with image hi.
    const int w = field_width(n_), v = field_width(n_ - 1);
    const std::int64_t field = (std::int64_t{1} << w) - 1;
    // With fields of 21 bits for n = 3 and 31 bits for n - 1 = 2, x1^2*x2*x3^5 is 2<<42 | 1<<21 |
    // 5 and its image 2<<31 | 1.
    const auto image = [&](std::int64_t mon) {
        std::int64_t out = 0;
        for (int k = 1; k < n_; ++k) {
            const int shift = (n_ - k) * w;
            const std::int64_t e = k == 1 ? mon >> shift : (mon >> shift) & field;
            out += e << ((n_ - 1 - k) * v);
        }
        return out;
    };
    const auto first = static_cast<std::ptrdiff_t>(next_);
    // Terms differing only in the last variable have one image and fall on the same side of the
    // cut, so no sum is split between two calls.
    const auto end = std::partition_point(a_.mons.begin() + first, a_.mons.end(),
                                          [&](std::int64_t mon) { return image(mon) < hi; }) -
                     a_.mons.begin();
    next_ = static_cast<std::size_t>(end);
    const int t = static_cast<int>(end - first);
    // Evaluation merges terms but never adds any, so t places are enough. The buffers are reused,
    // which is why the next call invalidates the view.
    if (coef_.size() < static_cast<std::size_t>(t)) {
        coef_.resize(static_cast<std::size_t>(t));
        mons_.resize(static_cast<std::size_t>(t));
    }
    const int k =
        t == 0 ? 0
               : polneval1(SparseView{a_.coef.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(t)),
                                      a_.mons.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(t))},
                           powers_, coef_.data(), mons_.data(), n_, mod_);
    const auto n = static_cast<std::size_t>(k);
    return SparseView{{coef_.data(), n}, {mons_.data(), n}};
}

ProductComparison compare_product(SparseView f, SparseView g, SparseView a, int m, const Modulus& mod,
                                  std::size_t piece_pairs) {
    std::vector<int> da(static_cast<std::size_t>(m), 0);
    polnsparsevecdeg64s(a.mons.data(), a.size(), m, da.data());
    WholeSource terms(a);
    if (a.size() == 0) std::fill(da.begin(), da.end(), -1);  // no degree: only a zero product matches
    return compare_product(f, g, terms, da.data(), m, mod, piece_pairs);
}

ProductComparison compare_product(SparseView f, SparseView g, TermSource& a, const int* a_degrees, int m,
                                  const Modulus& mod, std::size_t piece_pairs) {
    ProductComparison out;
    Comparison terms(a, &out);
    // The code below reads the first and last term of both factors, so a zero factor must leave
    // here; a then matches only if it has no terms.
    if (f.size() == 0 || g.size() == 0) {
        terms.compare(nullptr, nullptr, 0, kAbove);
        return out;
    }
    std::vector<int> df(static_cast<std::size_t>(m)), dg(static_cast<std::size_t>(m));
    polnsparsevecdeg64s(f.mons.data(), f.size(), m, df.data());
    polnsparsevecdeg64s(g.mons.data(), g.size(), m, dg.data());
    for (int j = 0; j < m; ++j)
        if (df[j] + dg[j] != a_degrees[j]) {
            out.kind = ProductComparison::kDegrees;
            out.field = j;
            return out;
        }

    const std::int64_t* fm = f.mons.data();
    const std::int64_t* gm = g.mons.data();
    const int tf = f.size(), tg = g.size();
    const auto pairs = [&](std::int64_t lo, std::int64_t hi) { return polsparsepairs64s(fm, tf, gm, tg, lo, hi); };
    const auto budget = static_cast<std::int64_t>(std::max<std::size_t>(piece_pairs, 1));
    // Packed exponents add, so the two last monomials sum to the product's highest, and end is one
    // past it.
    const std::int64_t end = fm[tf - 1] + gm[tg - 1] + 1;

    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    if (!terms.compare(nullptr, nullptr, 0, fm[0] + gm[0])) return out;  // a below the product's lowest term
    for (std::int64_t lo = fm[0] + gm[0]; lo < end;) {
        // The piece [lo, hi): the most monomials whose pairs stay within the budget.
        std::int64_t hi = end;
        if (pairs(lo, end) > budget) {
            std::int64_t good = lo + 1, bad = end;  // pairs(lo, good) may exceed it: one monomial
            // Every bad exceeds the budget, and good keeps within it unless it is still lo + 1. If
            // lo, lo+1, lo+2 have 3, 1, 2 pairs and the budget is 4, good moves to lo+2 and the
            // piece holds 4 pairs. As hi > lo, the outer loop always advances.
            while (bad - good > 1) {
                const std::int64_t mid = good + (bad - good) / 2;
                (pairs(lo, mid) <= budget ? good : bad) = mid;
            }
            hi = good;
        }
        // Each product term comes from at least one pair, so the pair count bounds the terms to
        // store. A piece without pairs is still compared, since a may have terms there.
        const std::int64_t room = pairs(lo, hi);
        if (static_cast<std::int64_t>(coef.size()) < room) {
            coef.resize(static_cast<std::size_t>(room));
            mons.resize(static_cast<std::size_t>(room));
        }
        const int t = room == 0 ? 0 : polsparsemulrange64s(f, g, lo, hi, mod, coef.data(), mons.data());
        if (!terms.compare(coef.data(), mons.data(), t, hi)) return out;
        lo = hi;
    }
    // The result can be ignored: a difference is already recorded in out.
    terms.compare(nullptr, nullptr, 0, kAbove);  // a above the product's highest term
    return out;
}

}  // namespace lift
