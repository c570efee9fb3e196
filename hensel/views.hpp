// The views the routines of hensel/ take in place of pointer and degree arguments: a
// polynomial in x and y by rows, the fixed operands of the diophantine equations of one lifting
// (dense polynomials in x, DenseRow of dense/dense_rows.hpp), and where a solve writes its
// solution.
#pragma once

#include "dense/dense_rows.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// A polynomial in x and y by rows (hensel/bivariate.hpp): rows[i] the dense array in x of the
// coefficient of y^i, deg[0] the highest row in use and deg[i + 1] the x-degree of row i.
struct BivarRows {
    std::uint64_t** rows = nullptr;
    int* deg = nullptr;
};

// The fixed operands of the equations sigma A + tau B = E of one lifting, with S A = 1 (mod B)
// (dS < dB) where the solves are to succeed.
struct Cofactors {
    DenseRow A, B, S;
};

// Where a solve writes its solution: sigma (room for dB words), tau (room for dA words) and
// their degrees (-1 for zero). A solve that fails leaves what its routine says unwritten.
struct DiosolOut {
    std::uint64_t* sigma;
    std::uint64_t* tau;
    int dsigma = -1;
    int dtau = -1;
};

}  // namespace LIFT_BUILD
}  // namespace lift
