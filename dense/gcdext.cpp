// Extended Euclid on the remainder sequence r0 = A, r1 = B, ..., with the cofactor
// sequences s (s0 = 1, s1 = 0) and t (t0 = 0, t1 = 1) kept beside it. Each pair of
// sequences lives in two arrays that swap roles after every step; nothing is copied until
// the end.
#include "dense/gcdext.hpp"

#include "arith/residue.hpp"
#include "base/fatal.hpp"
#include "dense/dense.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lift {

namespace {

// One cofactor sequence: the pair (c0, c1) in two arrays that swap roles.
struct CofactorPair {
    std::uint64_t* c0;
    std::uint64_t* c1;
    int d0;
    int d1;

    // c0 := c0 - (q1 * x + q0) * c1.
    void sub_linear(std::uint64_t q1, std::uint64_t q0, const Modulus& mod) {
        d0 = polsubmul(c0, c1, q1, q0, d0, d1, mod);
    }

    // c0 := c0 - q * c1, with scratch for the product.
    void sub_product(const std::uint64_t* q, int dq, std::uint64_t* scratch, const Modulus& mod) {
        const int dprod = polmul64s(q, c1, scratch, dq, d1, mod);
        d0 = polsub64s(c0, scratch, c0, d0, dprod, mod);
    }

    void swap_roles() {
        std::swap(c0, c1);
        std::swap(d0, d1);
    }

    // Leaves c1 in out (m words) and returns its degree.
    int copy_out(std::uint64_t* out) const {
        if (c1 != out) polcopy64s(c1, d1, out);
        return d1;
    }
};

void scale(std::uint64_t* V, int d, std::uint64_t u, ModRecip rec) {
    for (int i = 0; i <= d; ++i) V[i] = mulrec64(V[i], u, rec);
}

}  // namespace

GcdextDegrees polgcdext64s(std::uint64_t* A, std::uint64_t* B, int dA, int dB, GcdextOut out, std::uint64_t* W,
                           const Modulus& mod) {
    const std::uint64_t P = mod.p();
    const ModRecip rec = mod.rec();
    std::uint64_t* const G = out.G;
    std::uint64_t* const S = out.S;
    std::uint64_t* const T = out.T;
    if (dA < 0 || dB < 0) {
        fatal_error("inputs must be non-zero");
    }
    const int m = (dA > dB ? dA : dB) + 1;

    std::uint64_t* r0 = A;
    std::uint64_t* r1 = B;
    int d0 = dA;
    int d1 = dB;
    CofactorPair s{S, W, 0, -1};
    CofactorPair t{T, W + m, -1, 0};
    if (S) S[0] = 1;
    if (T) W[m] = 1;

    for (;;) {
        if (d1 >= 1 && d0 == d1 + 1) {
            // Linear quotient q1 * x + q0 from the two top coefficients of each remainder.
            const std::uint64_t u = mod.inv(r1[d1]);
            const std::uint64_t q1 = mulrec64(r0[d0], u, rec);
            const std::uint64_t q0 = mulrec64(sub64s(r0[d0 - 1], mulrec64(q1, r1[d1 - 1], rec), P), u, rec);
            d0 = polsubmul(r0, r1, q1, q0, d0, d1, mod);
            if (S) s.sub_linear(q1, q0, mod);
            if (T) t.sub_linear(q1, q0, mod);
        } else if (d0 >= d1) {
            // r0 := remainder below index d1, quotient of degree d0 - d1 from index d1 on.
            const int dq = d0 - d1;
            d0 = poldiv64s(r0, r1, d0, d1, mod);
            const std::uint64_t* q = r0 + d1;
            if (S) s.sub_product(q, dq, G, mod);
            if (T) t.sub_product(q, dq, G, mod);
        }
        // d0 < d1 happens only on entry with dA < dB: the quotient is zero and r0 is its own
        // remainder, so the step reduces to the exchange below.
        if (d0 < 0) break;
        std::swap(r0, r1);
        std::swap(d0, d1);
        if (S) s.swap_roles();
        if (T) t.swap_roles();
    }

    polcopy64s(r1, d1, G);
    int ds = -1;
    int dt = -1;
    if (S) ds = s.copy_out(S);
    if (T) dt = t.copy_out(T);
    if (G[d1] != 1) {
        const std::uint64_t u = mod.inv(G[d1]);
        scale(G, d1, u, rec);
        if (S) scale(S, ds, u, rec);
        if (T) scale(T, dt, u, rec);
    }
    return GcdextDegrees{d1, ds, dt};
}

}  // namespace lift
