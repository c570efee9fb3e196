// Master polynomials and transposed Vandermonde systems over Z_p.
//
// For pairwise distinct nodes m[0 ... n-1] the master polynomial is the monic product
// M(z) = (z - m[0]) ... (z - m[n-1]). Dividing it by one linear factor gives
// Q_i(z) = M(z) / (z - m[i]), which vanishes at every node but m[i]; so the dot product of
// Q_i's coefficients with the right-hand side of sum_l x[l] * m[l]^k = v[k] (k < n) is
// x[i] * Q_i(m[i]). Both steps take O(n^2) multiplications and no storage besides M.
//
// mod is the context of a prime p with 2 < p < 2^63; nodes and right-hand sides are residues
// in [0, p).
// Nothing here allocates or spawns.
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>

namespace lift {

// M[0 ... n] := the coefficients of prod_i (z - m[i]), M[n] = 1, by a product tree split at
// the middle. W is scratch of n words; m, M and W disjoint. Needs n >= 1.
void treemul(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* W, const Modulus& mod);

// Given M from treemul of the nodes m, writes x[i] with sum_i x[i] * m[i]^(k+1) = v[k] for
// k = 0 ... n-1. Reads M[1 ... n-1] only; x disjoint from m, M and v. A zero node, or a node
// equal to another, gives the component 0. Needs n >= 1.
void polsolve_shifted64s(const std::uint64_t* m, int n, const std::uint64_t* M, const std::uint64_t* v,
                         std::uint64_t* x, const Modulus& mod);

// QLIFT's solve of one support group: the group's unknown coefficients c[0 ... n-1] belong to
// its monomials, whose values at the evaluation points are the nodes m[i], and image k gave
// v[k-1] = sum_i c[i] * m[i]^k mod p (k = 1 ... n). Writes x[i] := c[i]. M is scratch of n + 1
// words for the master polynomial (meaningless afterwards); x, n words, doubles as the product
// tree's workspace before it receives the solution. An all-zero v (a coefficient that
// vanishes in every image) gives x = 0 without building M. A zero node, or a node equal to
// another, gives the component 0; QLIFT's choice of points rules both out. Nothing for n <= 0.
// m and v are only read, so calls on disjoint x and M may run at the same time.
void VandermondeSolver(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                       const Modulus& mod);

}  // namespace lift
