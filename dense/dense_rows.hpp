// A group of dense rows as one argument: the rows' arrays, their degrees and their count, as
// the sums of scaled rows (dense/dense.hpp, dense/narrow_sums.hpp) take them.
#pragma once

#include <cstdint>

namespace lift {

// n rows of residues: row j is rows[j][0 ... degs[j]], degs[j] = -1 for a zero row (not read).
struct DenseRows {
    const std::uint64_t* const* rows;
    const int* degs;
    int n;
};

}  // namespace lift
