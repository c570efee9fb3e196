// Whether a product f * g equals a given polynomial, found without forming the whole product:
// the pair products are made piece by piece, each piece a range of monomials with a bounded
// number of pairs (poly/sparse.hpp's range product), and compared with the terms of the given
// polynomial in that range. So the check of a large A against its factors needs a few tens of
// MB, whatever the size of A and of f * g.
#pragma once

#include "poly/sparse_poly.hpp"

#include <cstddef>
#include <cstdint>

namespace lift {

struct ProductComparison {
    enum Kind {
        kEqual,
        kDegrees,  // deg(f) + deg(g) != deg(a) in some variable: field `field` (0: the last variable)
        kTerm,     // they differ at the monomial `mon`: coefficient `in_product` in f * g, `in_a` in a
    };
    Kind kind = kEqual;
    int field = -1;
    std::int64_t mon = 0;
    std::uint64_t in_product = 0, in_a = 0;

    [[nodiscard]] bool equal() const noexcept { return kind == kEqual; }
};

// Compares f * g with a, all three canonical in m variables (packed as in poly/monomial.hpp)
// over Z_p; when they differ, the first difference: of the degrees (which also keeps every sum
// of monomials within its fields), else the lowest monomial whose coefficients differ. Works in
// pieces of at most `piece_pairs` pair products (more only where one monomial alone has more).
[[nodiscard]] ProductComparison compare_product(SparseView f, SparseView g, SparseView a, int m, std::int64_t p,
                                                std::size_t piece_pairs = std::size_t{1} << 22);

}  // namespace lift
