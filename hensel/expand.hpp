// Assembly of a polynomial from its coefficients with respect to a new last variable.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// Given rows f_k (k = 0 ... d) of N[k] terms each, coefficients Co[k] and monomials Mo[k]
// packed with nv variables, writes f = sum_k f_k * x^k as one sparse polynomial in nv + 1
// variables, x the new lowest field: old field r becomes field r + 1 of width 63 / (nv + 1),
// and k goes into field 0. The output is row 0's terms, then row 1's, ..., each row in its own
// order, so it is grouped by the power of x and not sorted. No coefficient is touched.
//
// outcoef and outmon need room for the sum of the positive N[k]. Every Mo[k][t] is rewritten
// in place to its repacked form (without k). Returns the number of terms written, 0 for d < 0.
// Nothing checks that the exponents and d fit fields of 63 / (nv + 1) bits.
int Expand(int d, int nv, const int* N, const std::uint64_t* const* Co, std::int64_t** Mo, std::uint64_t* outcoef,
           std::int64_t* outmon);

}  // namespace LIFT_BUILD
}  // namespace lift
