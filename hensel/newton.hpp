// Images of the trivariate lifting problem at points of z, and Newton interpolation in z of
// dense coefficient polynomials.
//
// Variables: x is kept dense, y is lifted, z is evaluated and interpolated. Residues are
// words in [0, p), p a prime with 2 < p < 2^63 used at its full width everywhere.
//
// Monomial forms:
//   trivariate: x-degree in bits 42-62, y-degree in bits 21-41, z-degree in bits 0-20;
//   bivariate:  high field in bits 31-62 (read unmasked), low field in bits 0-30.
// A power table of a point zeta holds zeta^e mod p for e = 0 ... deg_z and is indexed by
// the z-degree of a term.
//
// A Newton table (n, degs, c, z) stands for N(z) = sum_{m=0}^{n} c_m * prod_{j<m} (z - z_j):
// c[m] is a dense polynomial in x of degree degs[m] (-1 for zero), z[0 ... n-1] the points.
// The tables point into the caller's arrays; the routines work on them in place.
//
// Nothing here allocates, spawns or keeps state: every routine is reentrant, and the par*
// forms are the bodies that the trivariate lifting runs as child tasks, one per slot or row.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// B, Y := A(x, y, zeta) for A given by its coefficients A, trivariate monomials X and term
// count n, with Z the power table of zeta (at least deg_z(A) + 1 words). The terms sharing
// an (x, y) part must be adjacent (any order sorted by the packed monomial is); each such run
// is summed, zero sums are dropped, and the surviving terms go out in input order with the
// bivariate monomial (x-degree << 31) | y-degree. B and Y need n words; only the returned
// number of entries is written (none when n <= 0). B may be A and Y may be X.
// Returns the number of terms written.
int poltrivar3eval64s(const std::uint64_t* A, const std::int64_t* X, int n, const std::uint64_t* Z, std::uint64_t* B,
                      std::int64_t* Y, std::int64_t p);

// out := A(x, zeta) as a dense polynomial in x, for A given by its coefficients, bivariate
// monomials X (x-degree in the high field, z-degree in the low field) and term count n, with
// Z the power table of zeta. The terms need not be sorted; d must be at least every x-degree
// present, and out needs d + 1 words, all of which are written (none when d < 0). Each run of
// terms with one x-degree is accumulated in 128 bits and reduced by a single division.
// Returns the degree of the output, -1 when it is zero.
int polbivareval64s(const std::uint64_t* A, const std::int64_t* X, int n, const std::uint64_t* Z, std::uint64_t* out,
                    int d, std::int64_t p);

// The evaluations of one image, slot t, at the point zeta:
//   Zt[0 ... dz] := powers of zeta (dz = deg_z(A));
//   Acount[t] := poltrivar3eval64s of (Acoef, Amon, nA) into (Aimg, Aimgmon);
//   fdeg[t]   := polbivareval64s of (fcoef, fmon, nf) into fimg with bound fx;
//   gdeg[t]   := the same for g with bound gx.
// Reads A, f and g only; writes only the slot's arrays and entry t of the three int arrays.
// Returns 1.
int parevalakf0g0(int t, std::uint64_t zeta, int dz, std::uint64_t* Zt, const std::uint64_t* Acoef,
                  const std::int64_t* Amon, int nA, std::uint64_t* Aimg, std::int64_t* Aimgmon, int* Acount,
                  const std::uint64_t* fcoef, const std::int64_t* fmon, int nf, std::uint64_t* fimg, int fx, int* fdeg,
                  const std::uint64_t* gcoef, const std::int64_t* gmon, int ng, std::uint64_t* gimg, int gx, int* gdeg,
                  std::int64_t p);

// out := N(zeta) for the Newton table (n, degs, c, z); out needs max_m degs[m] + 1 words and
// must not be one of the c[m]. When zeta equals one of z_0 ... z_{n-1} the running product
// vanishes: the line "ERROR: ZERO in polnewton2eval64s" is written for the first m at which
// it does and for every later m, and the value computed is still N(zeta).
// n = -1 writes nothing and returns -1. Returns the degree of the output.
int polnewton2eval64s(int n, const int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::uint64_t zeta,
                      std::uint64_t* out, std::int64_t p);

// One Newton update of one coefficient position: work := N(zeta) of the table (n, degs, c, z),
// then target := cfac * (target - work) over the degree of the difference. With target
// holding the data's value v at a new point zeta and cfac = 1 / prod_{j<=n} (zeta - z_j),
// z_0 ... z_n the points of the data already folded in (only z_0 ... z_{n-1} are read here),
// the target becomes the next Newton coefficient c_{n+1}. work and target are distinct from
// each other and from the c[m]; each needs max(dtarget, max_m degs[m]) + 1 words. Returns the new degree of the target.
int parpolnewton2eval64s(int n, const int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::uint64_t zeta,
                         std::uint64_t* work, std::uint64_t* target, std::uint64_t cfac, int dtarget, std::int64_t p);

// Rewrites the Newton table (n, degs, c, z) in place in powers of z: afterwards c[m] is the
// coefficient of z^m of N(z) and degs[m] its degree. c[n] never changes; n <= 0 changes
// nothing. Each c[m] must have room for max_m degs[m] + 1 words.
void newton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::int64_t p);

// newton2standard64s as a task body; returns 1.
int parnewton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::int64_t p);

}  // namespace lift::inline LIFT_BUILD
