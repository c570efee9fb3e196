// Evaluation of the last variable of a sparse polynomial.
#pragma once

#include "arith/modulus.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {

// powers[i] = beta^i mod p for i = 0 ... d; powers[1] is beta itself,
// so beta must be a residue. d < 0 writes nothing.
void evalbeta(std::uint64_t* powers, int d, std::uint64_t beta, const Modulus& mod) noexcept;

// The polynomial a (terms in n >= 2 variables, 63/n bits per field) at
// x_n = beta, powers[] the table of evalbeta covering every exponent of x_n. The output
// (oc, om, room for a.size() terms) is packed for the n-1 variables x1 ... x_{n-1} with 63/(n-1)
// bits per field; runs of adjacent terms that become equal are added up and zero sums
// dropped, so a canonical input gives a canonical output. Every exponent, x1's included,
// must fit 63/n bits. Returns the number of output terms; no terms write nothing.
[[nodiscard]] int polneval1(SparseView a, const std::uint64_t* powers, std::uint64_t* oc, std::int64_t* om, int n,
                            const Modulus& mod) noexcept;

}  // namespace lift
