// Random sparse test polynomials drawn from the run's random stream.
#pragma once

#include "arith/modulus.hpp"

#include <cstdint>

namespace lift {

// Draws t terms in n variables into coef[0 ... t-1] and mons[0 ... t-1], in drawing order
// (not sorted, monomials may repeat). Term i: a non-zero coefficient below p, an x1
// exponent below D[0] and an x_k exponent in 0 ... D[k-1] for k = 2 ... n. The last term is
// then replaced by 1 * x1^D[0] and the x1 field of term 0 is cleared, so that after
// combining like terms the polynomial is monic in x1 of degree exactly D[0].
// Needs n >= 1, t >= 1, D[0] >= 1 and every bound below 2^(63/n).
void randpoly64s(int n, const int* D, int t, std::uint64_t* coef, std::int64_t* mons, const Modulus& mod);

}  // namespace lift
