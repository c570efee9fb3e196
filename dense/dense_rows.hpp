// Dense polynomials as arguments: one polynomial (its array and its degree), and a group of
// rows (their arrays, their degrees and their count), as the sums of scaled rows
// (dense/dense.hpp, dense/narrow_sums.hpp) take them.
#pragma once

#include <cstdint>

namespace lift {

// A dense polynomial in x, read only: coef[0 ... deg], deg = -1 for zero (coef is then not read).
struct DenseRow {
    const std::uint64_t* coef = nullptr;
    int deg = -1;
};

// n rows of residues: row j is rows[j][0 ... degs[j]], degs[j] = -1 for a zero row (not read).
struct DenseRows {
    const std::uint64_t* const* rows;
    const int* degs;
    int n;
};

}  // namespace lift
