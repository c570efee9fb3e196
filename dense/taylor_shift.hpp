// Taylor shifts by +1 and -1 of polynomials in y whose coefficients are dense rows in x, by
// additions only: the passes of the classical scheme (for s = 0, 1, ..., top - 1, row j +=
// row (j + 1) for j = top - 1 down to s) shift p(y) to p(y + 1); with subtractions to p(y - 1).
// After pass s row s holds its final value, so a caller that needs the coefficients one at a
// time runs one pass per coefficient (the bivariate lifting's Taylor coefficients).
//
// Residues are 64-bit words in [0, p), p a prime with 2 < p < 2^63; the rows are added in the
// vector lanes of the machine (chosen at run time; PassCode::portable runs the plain C++ form,
// see eval/run_pass.hpp). Nothing allocates.
#pragma once

#include "base/pass_code.hpp"

#include <cstddef>
#include <cstdint>

namespace lift {

// Passes from, from + 1, ..., from + count - 1 (those below top) of a shift of the rows
// rows[0 ... top]: pass s sets, for j = top - 1 down to s, rows[j][e] := rows[j][e] +
// rows[j + 1][e] mod p (minus: - instead of +), e = 0 ... len - 1. The passes run in one sweep
// down the rows, each row read and written once for all of them.
void taylor_passes(std::uint64_t* const* rows, int from, int count, int top, int len, bool minus, std::uint64_t p,
                   PassCode code = default_pass_code());

// The same passes over rows block + j * stride.
void taylor_passes_block(std::uint64_t* block, std::ptrdiff_t stride, int from, int count, int top, int len, bool minus,
                         std::uint64_t p, PassCode code = default_pass_code());

// One pass (count 1) over rows block + j * stride.
inline void taylor_pass_block(std::uint64_t* block, std::ptrdiff_t stride, int from, int top, int len, bool minus,
                              std::uint64_t p, PassCode code = default_pass_code()) {
    taylor_passes_block(block, stride, from, 1, top, len, minus, p, code);
}

}  // namespace lift
