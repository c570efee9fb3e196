// Whether a product f * g equals a given polynomial, found without forming the whole product:
// the pair products are made piece by piece, each piece a range of monomials with a bounded
// number of pairs (sparse/sparse.hpp's range product), and compared with the terms of the given
// polynomial in that range. So the check of a large A against its factors needs a few tens of
// MB, whatever the size of A and of f * g. The given polynomial may itself be made piece by
// piece (a polynomial at x_n = alpha, from the terms of the polynomial in n variables).
#pragma once

#include "arith/modulus.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The terms of a canonical polynomial, handed out in increasing order piece by piece.
class TermSource {
public:
    virtual ~TermSource() = default;
    // The terms below hi not handed out yet (hi never decreases from call to call); the view
    // stays valid until the next call.
    [[nodiscard]] virtual SparseView below(std::int64_t hi) = 0;
};

// The terms of a polynomial held whole.
class WholeSource final : public TermSource {
public:
    explicit WholeSource(SparseView a) : a_(a) {}
    [[nodiscard]] SparseView below(std::int64_t hi) override;

private:
    SparseView a_;
    std::size_t next_ = 0;
};

// The terms of a(x_n = beta) for a canonical a in n >= 2 variables, evaluated piece by piece
// (polneval1 on the block of a's terms whose image lies in the piece): a's terms that share
// their x1 ... x_(n-1) part are neighbours, and the image of a monomial keeps the order.
// powers: beta^0 ... beta^deg(a, x_n) mod p.
class EvaluatedSource final : public TermSource {
public:
    EvaluatedSource(SparseView a, int n, const std::uint64_t* powers, const Modulus& mod)
        : a_(a), n_(n), powers_(powers), mod_(mod) {}
    [[nodiscard]] SparseView below(std::int64_t hi) override;

private:
    SparseView a_;
    int n_;
    const std::uint64_t* powers_;
    Modulus mod_;
    std::size_t next_ = 0;
    std::vector<std::uint64_t> coef_;
    std::vector<std::int64_t> mons_;
};

// Compares f * g with a, all three canonical in m variables (packed as in sparse/monomial.hpp)
// over Z_p; when they differ, the first difference: of the degrees (which also keeps every sum
// of monomials within its fields), else the lowest monomial whose coefficients differ. Works in
// pieces of at most `piece_pairs` pair products (more only where one monomial alone has more).
[[nodiscard]] ProductComparison compare_product(SparseView f, SparseView g, SparseView a, int m, const Modulus& mod,
                                                std::size_t piece_pairs = std::size_t{1} << 22);

// The same with the terms of a from a source and its degrees given (a_degrees[j]: field j from
// the bottom, as polnsparsevecdeg64s gives them; an upper bound serves, then a term decides).
[[nodiscard]] ProductComparison compare_product(SparseView f, SparseView g, TermSource& a, const int* a_degrees, int m,
                                                const Modulus& mod, std::size_t piece_pairs = std::size_t{1} << 22);

}  // namespace lift
