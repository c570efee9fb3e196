// One transposed Vandermonde system: master polynomial, then the quadratic solve.
#include "lift/vandermonde.hpp"

#include "poly/vandermonde.hpp"

#include <algorithm>

namespace lift::inline LIFT_BUILD {

void VandermondeSolver(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                       std::int64_t p) {
    if (n <= 0) return;
    // Many rows of a sparse factor have no term at all: skip their master polynomials.
    if (std::all_of(v, v + n, [](std::uint64_t c) { return c == 0; })) {
        std::fill(x, x + n, std::uint64_t{0});
        return;
    }
    treemul(m, n, M, x, p);
    // Solves sum_i y[i] * m[i]^k = v[k] for k < n and divides y[i] = c[i] * m[i] by m[i],
    // one modular inversion shared by a block of components.
    polsolve_shifted64s(m, n, M, v, x, p);
}

int VandermondeSolverPar(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                         std::int64_t p) {
    VandermondeSolver(m, n, M, x, v, p);
    return 1;
}

}  // namespace lift::inline LIFT_BUILD
