// Naive sparse polynomials for tests: a map from packed monomial to coefficient.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

namespace lift::test {

// Monomial -> non-zero coefficient; ordered like canonical arrays.
using SparseMap = std::map<std::int64_t, std::uint64_t>;

// Residue operations written plainly, through 128-bit integers: the naive side of the tests.
[[nodiscard]] std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::int64_t p);
[[nodiscard]] std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::int64_t p);
[[nodiscard]] std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::int64_t p);

// P += c * mon: the coefficient added mod p, the term dropped when the sum is 0.
void add_term(SparseMap& P, std::int64_t mon, std::uint64_t c, std::int64_t p);

// Terms as two vectors, in no particular order, repeats and zero coefficients allowed.
struct SparseTerms {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    [[nodiscard]] int size() const { return static_cast<int>(coef.size()); }
};

// The terms of P in increasing order of their monomials (canonical arrays).
[[nodiscard]] SparseTerms terms_of(const SparseMap& P);

// The polynomial of the terms: repeated monomials added mod p, zero sums left out.
[[nodiscard]] SparseMap to_map(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mons, std::int64_t p);

// True when the monomials strictly increase and no coefficient is 0.
[[nodiscard]] bool is_canonical(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mons);

// f * g term by term, with 128-bit products.
[[nodiscard]] SparseMap naive_mul(const SparseMap& f, const SparseMap& g, std::int64_t p);

// Exponents of a monomial of n variables, x1 first; the x1 field is read unmasked.
[[nodiscard]] std::vector<std::int64_t> unpack(std::int64_t mon, int n);

// The monomial of the exponents (x1 first) packed for their number of variables.
[[nodiscard]] std::int64_t pack(std::span<const std::int64_t> exps);

// f (n variables) at x_n = beta, as a polynomial in x1 ... x_{n-1}; powers by repeated
// multiplication.
[[nodiscard]] SparseMap naive_eval_last(const SparseMap& f, int n, std::uint64_t beta, std::int64_t p);

// t random terms in n variables with exponents 0 ... maxdeg and residues below p. With
// `zeros` some coefficients are 0; monomials repeat when the exponent range is small.
[[nodiscard]] SparseTerms random_terms(std::mt19937_64& rng, int n, int maxdeg, int t, std::int64_t p,
                                       bool zeros = true);

// The partition step of the sorts written out plainly: pivot t/2 swapped to 0, smaller keys
// copied down, others exchanged with the top. Returns the pivot's final index.
int plain_partition(std::int64_t* keys, std::uint64_t* comp, int t);

}  // namespace lift::test
