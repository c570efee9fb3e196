// Master polynomials by a product tree, and the quadratic solution of transposed
// Vandermonde systems by synthetic division of the master polynomial.
#include "dense/vandermonde.hpp"

#include "dense/dense.hpp"

#include <algorithm>

namespace lift {

void treemul(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* W, const Modulus& mod) {
    const std::uint64_t P = mod.p();
    if (n <= 0) return;
    if (n == 1) {
        M[0] = neg64s(m[0], P);
        M[1] = 1;
        return;
    }
    if (n == 2) {
        M[0] = mul64s(m[0], m[1], P);
        M[1] = neg64s(add64s(m[0], m[1], P), P);
        M[2] = 1;
        return;
    }
    // (z^h + L)(z^(n-h) + R) = z^n + z^(n-h) L + z^h R + L R, with L and R the two halves'
    // products less their leading 1. The right half's product lands on M[h ... n] and so
    // overwrites the left one's leading 1 only.
    const int h = n / 2;
    treemul(m, h, M, W, mod);
    treemul(m + h, n - h, M + h, W, mod);
    polcopy64s(M, n - 1, W);  // W[0 ... h-1] = L, W[h ... n-1] = R
    polmul64s(W, W + h, M, h - 1, n - h - 1, mod);
    M[n - 1] = 0;
    poladd64s(M + (n - h), W, M + (n - h), h - 1, h - 1, mod);
    poladd64s(M + h, W + h, M + h, n - h - 1, n - h - 1, mod);
    M[n] = 1;
}

namespace {

using u64 = std::uint64_t;

// Components that share one modular inversion (the inverses of a block are taken together
// by Montgomery's trick; each further component costs three products instead of an
// extended Euclid). Stack storage: two words per component.
constexpr int kBlock = 32;

// Components solved side by side: each one is two chains of dependent products, and two
// components in flight keep the multiplier busy while a product is under way.
constexpr int kLanes = 2;

// For the L nodes m[0 ... L-1], run synthetic division of M by (z - m[j]) from the top:
// the quotient's coefficients q_(n-1) = 1, q_(n-2), ..., q_0 are consumed as they appear.
// s[j] := sum_k q_k * v[k] and e[j] := Q_j(m[j]) (Horner on the same coefficients).
//
// The sum s is accumulated in 128 bits (h, l) and reduced once: a product of residues is
// below P^2 < P * 2^63, so its high word is below P / 2, and one conditional subtraction
// per product keeps h below P.
template <int L>
inline void quotient_sums(const u64* m, int n, const u64* M, const u64* v, u64* s, u64* e, u64 P, ModRecip R) noexcept {
    u64 q[L], h[L], l[L], b[L];
    for (int j = 0; j < L; ++j) {
        q[j] = 1;
        h[j] = 0;
        l[j] = v[n - 1];
        b[j] = 1;
    }
    for (int k = n - 1; k >= 1; --k) {
        const u64 c = M[k];
        const u64 w = v[k - 1];
#pragma GCC unroll 2
        for (int j = 0; j < L; ++j) {
            q[j] = add64s(mulrec64(q[j], m[j], R), c, P);
            const unsigned __int128 t = static_cast<unsigned __int128>(q[j]) * w + l[j];
            l[j] = static_cast<u64>(t);
            const u64 hj = h[j] + static_cast<u64>(t >> 64);
            h[j] = hj >= P ? hj - P : hj;
            b[j] = add64s(mulrec64(b[j], m[j], R), q[j], P);
        }
    }
    for (int j = 0; j < L; ++j) {
        s[j] = mod128(h[j], l[j], P);
        e[j] = b[j];
    }
}

// x[i] := s_i / (Q_i(m_i) * m_i), and 0 where the denominator is 0.
void solve(const u64* m, int n, const u64* M, const u64* v, u64* x, const Modulus& mod) noexcept {
    const u64 P = mod.p();
    const ModRecip R = mod.rec();
    u64 den[kBlock];
    u64 pre[kBlock];
    for (int b = 0; b < n; b += kBlock) {
        const int nb = std::min(kBlock, n - b);
        u64* xb = x + b;
        const u64* mb = m + b;
        int j = 0;
        for (; j + kLanes <= nb; j += kLanes) quotient_sums<kLanes>(mb + j, n, M, v, xb + j, den + j, P, R);
        for (; j < nb; ++j) quotient_sums<1>(mb + j, n, M, v, xb + j, den + j, P, R);
        for (j = 0; j < nb; ++j) den[j] = mulrec64(den[j], mb[j], R);
        // pre[j] = product of the non-zero den[0 ... j-1]; a product of non-zero residues
        // modulo a prime is non-zero, so one inversion serves the block.
        u64 acc = 1;
        for (j = 0; j < nb; ++j) {
            pre[j] = acc;
            if (den[j] != 0) acc = mulrec64(acc, den[j], R);
        }
        u64 inv = mod.inv(acc);  // 1 / acc
        for (j = nb - 1; j >= 0; --j) {
            if (den[j] == 0) {
                xb[j] = 0;
                continue;
            }
            // inv = 1 / (den[0] ... den[j]) over the non-zero ones.
            const u64 dinv = mulrec64(inv, pre[j], R);
            inv = mulrec64(inv, den[j], R);
            xb[j] = mulrec64(xb[j], dinv, R);
        }
    }
}

}  // namespace

void polsolve_shifted64s(const std::uint64_t* m, int n, const std::uint64_t* M, const std::uint64_t* v,
                         std::uint64_t* x, const Modulus& mod) {
    solve(m, n, M, v, x, mod);
}

void VandermondeSolver(const std::uint64_t* m, int n, std::uint64_t* M, std::uint64_t* x, const std::uint64_t* v,
                       const Modulus& mod) {
    if (n <= 0) return;
    // Many rows of a sparse factor have no term at all: skip their master polynomials.
    if (std::all_of(v, v + n, [](std::uint64_t c) { return c == 0; })) {
        std::fill(x, x + n, std::uint64_t{0});
        return;
    }
    treemul(m, n, M, x, mod);
    // Solves sum_i y[i] * m[i]^k = v[k] for k < n and divides y[i] = c[i] * m[i] by m[i],
    // one modular inversion shared by a block of components.
    polsolve_shifted64s(m, n, M, v, x, mod);
}

}  // namespace lift
