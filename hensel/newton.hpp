// Newton interpolation in z of dense coefficient polynomials in x, and the change from
// Newton form to powers of z.
//
// Residues are words in [0, p), p a prime with 2 < p < 2^63 used at its full width everywhere.
//
// A Newton table (n, degs, c, z) stands for N(z) = sum_{m=0}^{n} c_m * prod_{j<m} (z - z_j):
// c[m] is a dense polynomial in x of degree degs[m] (-1 for zero), z[0 ... n-1] the points.
// The tables point into the caller's arrays; the routines work on them in place. The
// evaluations read a table as one NewtonTable value.
//
// Nothing here allocates, spawns or keeps state: every routine is reentrant, and the par*
// forms are the bodies that the trivariate lifting runs as child tasks, one per row.
#pragma once

#include "arith/modulus.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// The Newton table (n, degs, c, z), read only.
struct NewtonTable {
    int n;
    const int* degs;
    std::uint64_t* const* c;
    const std::uint64_t* z;
};

// out := N(zeta) for the Newton table N = (n, degs, c, z); out needs max_m degs[m] + 1 words and
// must not be one of the c[m]. zeta may equal one of z_0 ... z_{n-1} (HenselLift2's points never
// do): the value is still N(zeta). n = -1 writes nothing and returns -1. Returns the degree of
// the output.
int polnewton2eval64s(const NewtonTable& N, std::uint64_t zeta, std::uint64_t* out, const Modulus& mod);

// One Newton update of one coefficient position: work := N(zeta) of the table N = (n, degs, c, z),
// then target := cfac * (target - work) over the degree of the difference. With target
// holding the data's value v at a new point zeta and cfac = 1 / prod_{j<=n} (zeta - z_j),
// z_0 ... z_n the points of the data already folded in (only z_0 ... z_{n-1} are read here),
// the target becomes the next Newton coefficient c_{n+1}. work and target are distinct from
// each other and from the c[m]; each needs max(dtarget, max_m degs[m]) + 1 words. Returns the new degree of the target.
int parpolnewton2eval64s(const NewtonTable& N, std::uint64_t zeta, std::uint64_t* work, std::uint64_t* target,
                         std::uint64_t cfac, int dtarget, const Modulus& mod);

// Rewrites the Newton table (n, degs, c, z) in place in powers of z: afterwards c[m] is the
// coefficient of z^m of N(z) and degs[m] its degree. c[n] never changes; n <= 0 changes
// nothing. Each c[m] must have room for max_m degs[m] + 1 words.
void newton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, const Modulus& mod);

}  // namespace LIFT_BUILD
}  // namespace lift
