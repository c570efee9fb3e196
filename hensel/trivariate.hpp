// Trivariate Hensel lifting by evaluation in z, bivariate lifting and Newton interpolation.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// Lifts A(x, alpha, z) = f_alpha * g_alpha to A = f * g with f(x, alpha, z) = f_alpha and
// g(x, alpha, z) = g_alpha. The lifted factors keep the leading coefficients in x of f_alpha
// and g_alpha, so this is the factorisation of A whenever those do not involve y.
//
// A (Ac, Am, nA): monomials of three 21-bit fields (x in bits 42-62, y in 21-41, z in 0-20),
// strictly increasing. f_alpha (fc, fm, nf) and g_alpha (gc, gm, ng): two 31-bit fields, x
// above z. With dx, dy, dz the degrees of A and fx, gx the x-degrees of the images:
// - Wf, Pf, Wg, Pg: dz + 1 slots each; Wf[j] an int array of at least dy + 2 entries, Pf[j] a
//   table of at least dy + 1 rows of at least dx + 1 words. They are scratch: the call rewrites
//   their contents (never the tables of pointers themselves).
// - Output for f: *dF = its y-degree; for k = 0 ... *dF, row k holds the coefficient of y^k
//   as FN[k] terms with coefficients Fc[k] and monomials Fm[k] = (z-degree << 31) | x-degree,
//   strictly increasing, no zero coefficient. FN needs dy + 1 entries, Fc and Fm dy + 1 rows
//   of (fx + 1)(deg_z f + 1) words. The same for g in dG, GN, Gc, Gm.
//
// Images are lifted at random non-zero, pairwise distinct points z_j drawn with rand64s (by
// this task only), in batches of at most NumCores (values below 1 count as 1); in liftpar
// every batch is evaluated and lifted as child tasks, and so are large Newton steps and
// conversions. liftseq makes the same calls in the same order: the same points, the same
// result. An image whose bivariate lifting fails is dropped and replaced by a fresh point.
// A free of z is lifted at one point. Workspace is allocated here and released on return.
//
// Returns 1 on success; 0 after the third failed bivariate lifting, with the line
// "Hensel2: Hensel 1 failed 3 times.", and 0 when Z_p has no point left for the next image
// (p - 1 at most the points taken and failed), with "Hensel2: no point of Z_p left for image
// N."; no output is written on failure.
int HenselLift2(const std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* fc,
                const std::int64_t* fm, int nf, const std::uint64_t* gc, const std::int64_t* gm, int ng,
                std::uint64_t alpha, std::int64_t p, int NumCores, int** Wf, std::uint64_t*** Pf, int** Wg,
                std::uint64_t*** Pg, int* dF, int* FN, std::uint64_t** Fc, std::int64_t** Fm, int* dG, int* GN,
                std::uint64_t** Gc, std::int64_t** Gm);

}  // namespace lift::inline LIFT_BUILD
