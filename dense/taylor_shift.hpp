// Taylor shifts by +1 and -1 of polynomials in y whose coefficients are dense rows in x, by
// additions only: the passes of the classical scheme (for s = 0, 1, ..., top - 1, row j +=
// row (j + 1) for j = top - 1 down to s) shift p(y) to p(y + 1); with subtractions to p(y - 1).
// After pass s row s holds its final value, so a caller that needs the coefficients one at a
// time runs one pass per coefficient (the bivariate lifting's Taylor coefficients).
//
// Residues are 64-bit words in [0, p), p the prime (2 < p < 2^63) of the context mod; the rows are added in the
// vector lanes of the machine (chosen at run time; PassCode::portable runs the plain C++ form,
// see eval/run_pass.hpp). Nothing allocates.
#pragma once

#include "arith/modulus.hpp"
#include "base/pass_code.hpp"

#include <cstddef>
#include <cstdint>

namespace lift {

// Passes from, from + 1, ..., from + count - 1 (those below top) of a shift of the rows
// rows[0 ... top]: pass s sets, for j = top - 1 down to s, rows[j][e] := rows[j][e] +
// rows[j + 1][e] mod p (minus: - instead of +), e = 0 ... len - 1. The passes run in one sweep
// down the rows, each row read and written once for all of them.
void taylor_passes(std::uint64_t* const* rows, int from, int count, int top, int len, bool minus, const Modulus& mod,
                   PassCode code = default_pass_code());

// Rows at equal distances: row j is base + j * stride.
struct RowBlock {
    std::uint64_t* base;
    std::ptrdiff_t stride;
};

// The same passes over the rows of a block.
void taylor_passes_block(RowBlock rows, int from, int count, int top, int len, bool minus, const Modulus& mod,
                         PassCode code = default_pass_code());

// One pass (count 1) over the rows of a block.
inline void taylor_pass_block(RowBlock rows, int from, int top, int len, bool minus, const Modulus& mod,
                              PassCode code = default_pass_code()) {
    taylor_passes_block(rows, from, 1, top, len, minus, mod, code);
}

}  // namespace lift
