// Bivariate Hensel lifting by doubling the precision in y (quadratic lifting).
//
// The same problem and the same factors as HenselLift1 (hensel/bivariate.hpp): A(x, y) = f * g
// over Z_p with the leading coefficient of A in x free of y, f0 = f(x, alpha) and g0 = g(x, alpha)
// coprime, the corrections of f and g below degrees df and dg in x. Instead of one power of
// (y - alpha) per step, every step doubles the precision: from f, g mod (y - alpha)^k and the
// cofactors s, t with s g + t f = 1 mod (y - alpha)^k, one step gives f, g mod (y - alpha)^2k
// through one diophantine solve of a whole block of k coefficients, then lifts s and t (and the
// inverse of the reversed f that the divisions by f use) by one more. Every operation is a
// product of bivariate polynomials, formed by Kronecker substitution into one transform over p
// itself (when p < 2^62 admits the length) or over the word primes of fft/multimod.hpp brought
// back mod p: exact for every prime 2 < p < 2^63.
//
// The lifting runs in u = y / alpha - 1 (the coefficients alpha^k f_k, as the scaled liftings of
// bivariate.cpp) and ends with the change to powers of y.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// Lifts A = f * g as HenselLift1 does, with A sparse (Ac, Am, nA, read only; monomials as in
// bivariate.hpp) of degrees dx, dy: F, Fdeg and G, Gdeg as HenselLift1's (dy + 1 rows of
// df + 1, resp. dg + 1, words and dy + 2 ints), and the same rows in use: f and g by powers of
// y, D[0] the y-degree the linear lifting stops at (the first k at which the y-degrees of the
// factors mod (y - alpha)^(k+1) add up to dy). Returns 1, or 0 after the message HenselLift1
// prints in the same case (df + dg != dx, a leading coefficient in x that depends on y, f0 and
// g0 not coprime, a lifting that does not end within dy steps). Allocates its own working
// storage: about 10 (dx + 1) (dy + 1) words, and transform buffers of at most the least power
// of two above 2 (dx + 1) (dy + 1) words, one per modulus and one more.
int quadratic_lift(const std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* f0, int df,
                   const std::uint64_t* g0, int dg, std::uint64_t alpha, std::int64_t p, std::uint64_t** F, int* Fdeg,
                   std::uint64_t** G, int* Gdeg);

// R := A * B, the products of the lifting on their own: A of La rows of a words (row j the
// coefficient of y^j, dense in x), B of Lb rows of b words, R of La + Lb - 1 rows of a + b - 1
// words; every array contiguous by rows. Nothing for a, b, La or Lb below 1.
void bivariate_product(const std::uint64_t* A, int a, int La, const std::uint64_t* B, int b, int Lb, std::uint64_t* R,
                       std::int64_t p);

}  // namespace LIFT_BUILD
}  // namespace lift
