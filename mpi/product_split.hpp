// The division of A = f * g among the ranks of a run, by kept monomial.
//
// The images of A that the lifting needs keep x1, x_n and x2 and evaluate every other
// variable: terms of A with different kept parts (x1, x_n, x2) never meet in an image. So A is
// cut by kept part. The kept part of a product of two terms is the sum of its factors' kept
// parts, and, read as one word with x1 on top, then x_n, then x2 (the order of the images),
// that sum is the integer sum of the factors' words and their order is the order of the
// images. With f's and g's kept words sorted, the number of pair products whose kept word is
// below any bound K is one sweep of two pointers, and the bounds that give every rank its share
// of the #f * #g pair products are found by bisection. Rank r owns the kept words in
// [first_key(r), first_key(r + 1)): a contiguous range, so a rank's part of an image is one
// piece of the image in key order, and the image is the ranks' parts one after another.
//
// Every rank computes the same division from the same f and g: no communication. A kept part
// is never cut: a rank's share is within the weight of one kept monomial of #f * #g / ranks, and
// a rank whose share falls inside one heavy kept monomial owns nothing.
//
// A rank's part is a range of the product's monomials once they are packed with their kept
// part on top (kept_major): with f and g so packed, it is the product restricted to that range,
// which itself cuts into ranges for tasks (driver/product_tasks.hpp, as liftpar's whole product).
// The counts of pairs below a bound and the bisections are those of the same file.
#pragma once

#include "arith/modulus.hpp"
#include "driver/product_tasks.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The kept word of a monomial of n variables (packed as in sparse/monomial.hpp, field width
// 63 / n): (e1 << 2w) | (en << w) | e2 for n >= 3, the monomial itself for n = 2, whose kept
// variables x1, x2 are all of them. The x1 exponent is read whole, spare bits included.
// kept_key(a + b) = kept_key(a) + kept_key(b) whenever no field of a + b overflows.
[[nodiscard]] std::int64_t kept_key(std::int64_t mon, int n) noexcept;

// The monomial with its kept part on top: x1 (read whole), then x_n, then x2 ... x_(n-1), the
// fields below x1 turned by one so that x_n comes first. Its order is that of the kept words,
// and within a kept word that of x3 ... x_(n-1); kept_key(mon) is its top 3 fields (n >= 3).
// Sums are kept as they are: kept_major(a + b) = kept_major(a) + kept_major(b).
[[nodiscard]] std::int64_t kept_major(std::int64_t mon, int n) noexcept;
// The monomial of kept_major(mon) = k.
[[nodiscard]] std::int64_t from_kept_major(std::int64_t k, int n) noexcept;

// A factor's terms in increasing order of their monomials with the kept part on top.
struct KeptOrder {
    std::vector<std::int64_t> key;    // kept words, ascending
    std::vector<std::int64_t> major;  // the monomials, kept part on top (kept_major), ascending
    std::vector<std::uint64_t> coef;  // the terms' coefficients in that order
    std::vector<int> index;           // the terms' positions in the factor
};
[[nodiscard]] KeptOrder kept_order(SparseView a, int n);

class ProductSplit {
public:
    // The division of the products of f and g (n variables each, any order of terms) among
    // `ranks` ranks.
    ProductSplit(SparseView f, SparseView g, int n, int ranks);

    [[nodiscard]] int ranks() const noexcept { return static_cast<int>(bound_.size()) - 1; }
    // The number of pair products whose kept word is below key.
    [[nodiscard]] std::int64_t products_below(std::int64_t key) const noexcept;
    // Rank r owns the kept words [first_key(r), first_key(r + 1)).
    [[nodiscard]] std::int64_t first_key(int r) const noexcept { return bound_[r]; }
    // The number of pair products rank r forms.
    [[nodiscard]] std::int64_t products_of(int r) const noexcept { return below_[r + 1] - below_[r]; }

    // Rank r's part of A = f * g over Z_p: the terms of A whose kept words rank r owns, in
    // increasing order of kept_major (by kept word, then by x3 ... x_(n-1)). coef and mons need
    // room for products_of(r) entries; returns the number of terms. The product runs as
    // `pieces` tasks, each on a range of the part's monomials of about the same number of pair
    // products.
    int multiply(int r, const Modulus& mod, int pieces, ProductRoom out) const;

    // Calls visit(i, j) for every pair product of rank r, i and j the positions of the terms in
    // f and g as given.
    template <class Visit>
    void for_each_pair(int r, Visit&& visit) const {
        pair_ranges(r, [&](int i, int j0, int j1) {
            for (int j = j0; j < j1; ++j) visit(f_.index[i], g_.index[j]);
        });
    }

private:
    // Calls range(i, j0, j1) for every term i of f (kept order) whose products with the terms
    // j0 ... j1-1 of g (kept order) are rank r's, j0 < j1.
    template <class Range>
    void pair_ranges(int r, Range&& range) const {
        const std::int64_t lo = bound_[r], hi = bound_[r + 1];
        const int nf = static_cast<int>(f_.key.size());
        int jl = static_cast<int>(g_.key.size()), jh = jl;
        for (int i = 0; i < nf; ++i) {
            const std::int64_t a = f_.key[i];
            while (jh > 0 && a + g_.key[jh - 1] >= hi) --jh;
            while (jl > 0 && a + g_.key[jl - 1] >= lo) --jl;
            if (jl < jh) range(i, jl, jh);
        }
    }
    KeptOrder f_, g_;
    int n_;
    std::vector<std::int64_t> bound_;  // ranks + 1 keys: bound_[0] <= every kept word < bound_[ranks]
    std::vector<std::int64_t> below_;  // products_below(bound_[r])
};

}  // namespace LIFT_BUILD
}  // namespace lift
