// The largest value of every field of packed monomials (the degree vector of a sparse
// polynomial), on the widest vectors of the machine: a pass over the monomials at about the speed
// of memory.
#pragma once

#include <cstdint>

namespace lift {

// The same result as polnsparsevecdeg64s: D[f] = the largest value of field f (f = 0 the bottom
// field) over the t monomials in m fields of width 63 / m, the top field read from the low 32
// bits of what lies above the others; all 0 when t <= 0.
void field_maxima(const std::int64_t* mons, int t, int m, int* D) noexcept;

}  // namespace lift
