// Newton interpolation in z (see newton.hpp).
#include "hensel/newton.hpp"

#include "arith/residue.hpp"
#include "dense/dense.hpp"

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

// Newton coefficients combined by one call of polcombine64s; conversions of fewer points use
// it too (their table of scalars lives on the stack).
constexpr int kChunk = 256;

}  // namespace

int polnewton2eval64s(const NewtonTable& N, std::uint64_t zeta, std::uint64_t* out, const Modulus& mod) {
    const int n = N.n;
    if (n < 0) return -1;
    const int* degs = N.degs;
    std::uint64_t* const* c = N.c;
    const std::uint64_t* z = N.z;
    const u64 P = mod.p();
    const ModRecip rec = mod.rec();
    // N(zeta) = sum_m q_m c_m with q_m = prod_{j<m} (zeta - z_j), formed kChunk terms at a time
    // by polcombine64s; from the second chunk on, the sum so far is one more term.
    u64 q[kChunk + 1];
    const u64* rows[kChunk + 1];
    int d[kChunk + 1];
    u64 qm = 1;
    int dout = -1;
    for (int m0 = 0; m0 <= n; m0 += kChunk) {
        int t = 0;
        if (m0 > 0) {
            q[0] = 1;
            rows[0] = out;
            d[0] = dout;
            t = 1;
        }
        for (int m = m0; m <= n && m < m0 + kChunk; ++m, ++t) {
            if (m > 0) qm = mulrec64(qm, sub64s(zeta, z[m - 1], P), rec);
            q[t] = qm;
            rows[t] = c[m];
            d[t] = degs[m];
        }
        dout = polcombine64s(q, {rows, d, t}, out, mod);
    }
    return dout;
}

int parpolnewton2eval64s(const NewtonTable& N, std::uint64_t zeta, std::uint64_t* work, std::uint64_t* target,
                         std::uint64_t cfac, int dtarget, const Modulus& mod) {
    int d = polnewton2eval64s(N, zeta, work, mod);
    d = polsub64s(target, work, target, dtarget, d, mod);
    polscamul64s(cfac, target, d, mod);
    return d;
}

void newton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, const Modulus& mod) {
    if (n <= 0) return;
    const u64 P = mod.p();
    const ModRecip rec = mod.rec();
    if (n < kChunk) {
        // c_m := sum_{j=m}^{n} M[m][j] c_j for m = 0, 1, ..., with M[m][j] the coefficient of z^m
        // in prod_{l<j} (z - z_l); row m of M from row m - 1 in place, by
        // M[m][j + 1] = M[m - 1][j] - z_j M[m][j] and M[m][m] = 1. Row m of the result reads
        // only c_m ... c_n, which the rows before it have left as they were.
        u64 M[kChunk + 1];
        M[0] = 1;
        for (int j = 0; j < n; ++j) M[j + 1] = mulrec64(M[j], neg64s(z[j], P), rec);
        for (int m = 0; m < n; ++m) {
            if (m > 0) {
                u64 before = M[m];  // M[m - 1][m]
                M[m] = 1;
                for (int j = m; j < n; ++j) {
                    const u64 next = sub64s(before, mulrec64(z[j], M[j], rec), P);
                    before = M[j + 1];
                    M[j + 1] = next;
                }
            }
            degs[m] = polcombine64s(M + m, {c + m, degs + m, n - m + 1}, c[m], mod);
        }
        return;
    }
    // Horner in place: before step i, c_{i+1} ... c_n hold Q(z) = sum_k c_{i+1+k} z^k; the step
    // rewrites c_i + (z - z_i) Q(z) in powers of z, taking m upwards so that c_{m+1} is read
    // before it is rewritten. A zero point changes nothing and is skipped.
    for (int i = n - 1; i >= 0; --i) {
        const u64 s = z[i];
        if (s == 0) continue;
        for (int m = i; m < n; ++m) degs[m] = polsubsca64s(c[m], c[m + 1], c[m], degs[m], degs[m + 1], s, mod);
    }
}

}  // namespace LIFT_BUILD
}  // namespace lift
