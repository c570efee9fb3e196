// Transposed Vandermonde systems of the sparse interpolation, one per group of terms.
//
// The unknowns c[i] belong to pairwise distinct, non-zero nodes m[i] and are tied to the
// values v by v[k-1] = sum_i c[i] * m[i]^k mod p for k = 1 ... n. A solve costs O(n^2)
// products and needs, besides the solution, only n + 1 words for the master polynomial.
// Calls on disjoint x and M may run at the same time; m and v are only read.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// x[i] := c[i] with sum_i c[i] * m[i]^k = v[k-1] for k = 1 ... n. M is scratch of n + 1
// words (its contents are meaningless afterwards); x holds n words and also serves as the
// product tree's workspace. An all-zero v gives x = 0 without touching M. A zero node, or
// a node equal to another, gives the component 0. Nothing for n <= 0.
void VandermondeSolver(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                       std::int64_t p);

// VandermondeSolver as a child task: same arguments, returns 1.
int VandermondeSolverPar(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                         std::int64_t p);

}  // namespace lift::inline LIFT_BUILD
