// Images at points of z and Newton interpolation in z (see newton.hpp).
#include "hensel/newton.hpp"

#include "poly/dense.hpp"
#include "poly/monomial.hpp"
#include "poly/residue.hpp"

#include <cstdio>

namespace lift::inline LIFT_BUILD {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

}  // namespace

int poltrivar3eval64s(const std::uint64_t* A, const std::int64_t* X, int n, const std::uint64_t* Z, std::uint64_t* B,
                      std::int64_t* Y, std::int64_t p) {
    if (n <= 0) return 0;
    const auto P = static_cast<u64>(p);
    const ModRecip rec = recip1(P);
    // One pass: each run of one (x, y) part is summed as it is read and written, when
    // non-zero, at the next output position. Writes never pass reads, so B may be A, Y may be X.
    int k = 0;
    int i = 0;
    while (i < n) {
        const std::int64_t xy = tri_xy(X[i]);
        const std::int64_t mon = tri_xy_as_bi(X[i]);
        u64 s = mulrec64(A[i], Z[tri_z(X[i])], rec);
        for (++i; i < n && tri_xy(X[i]) == xy; ++i) s = add64s(s, mulrec64(A[i], Z[tri_z(X[i])], rec), P);
        if (s != 0) {
            B[k] = s;
            Y[k] = mon;
            ++k;
        }
    }
    return k;
}

int polbivareval64s(const std::uint64_t* A, const std::int64_t* X, int n, const std::uint64_t* Z, std::uint64_t* out,
                    int d, std::int64_t p) {
    const auto P = static_cast<u64>(p);
    for (int e = 0; e <= d; ++e) out[e] = 0;
    // Deferred reduction. For odd p < 2^63 a product of residues is below (p - 1)^2 < (p - 1) 2^63,
    // so adding one to (h, l) raises h by c <= (p - 1) / 2 (carry included). With one
    // conditional subtraction between the two products of every pair, h < p + c at the start of
    // a pair, h < p + 2c < 2p after its first product, h < p after the subtraction: h never
    // overflows, and one more conditional subtraction at the end of a run brings it below p for
    // the single division.
    int i = 0;
    while (i < n) {
        const std::int64_t e = bi_high(X[i]);
        u64 l = out[e];
        u64 h = 0;
        for (;;) {
            mac128(h, l, A[i], Z[bi_low(X[i])]);
            if (++i == n || bi_high(X[i]) != e) break;
            if (h >= P) h -= P;
            mac128(h, l, A[i], Z[bi_low(X[i])]);
            if (++i == n || bi_high(X[i]) != e) break;
        }
        if (h >= P) h -= P;
        out[e] = mod128(h, l, P);
    }
    return top_degree(out, d);
}

int parevalakf0g0(int t, std::uint64_t zeta, int dz, std::uint64_t* Zt, const std::uint64_t* Acoef,
                  const std::int64_t* Amon, int nA, std::uint64_t* Aimg, std::int64_t* Aimgmon, int* Acount,
                  const std::uint64_t* fcoef, const std::int64_t* fmon, int nf, std::uint64_t* fimg, int fx, int* fdeg,
                  const std::uint64_t* gcoef, const std::int64_t* gmon, int ng, std::uint64_t* gimg, int gx, int* gdeg,
                  std::int64_t p) {
    vecpow64s(dz + 1, Zt, zeta, p);
    Acount[t] = poltrivar3eval64s(Acoef, Amon, nA, Zt, Aimg, Aimgmon, p);
    fdeg[t] = polbivareval64s(fcoef, fmon, nf, Zt, fimg, fx, p);
    gdeg[t] = polbivareval64s(gcoef, gmon, ng, Zt, gimg, gx, p);
    return 1;
}

int polnewton2eval64s(int n, const int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::uint64_t zeta,
                      std::uint64_t* out, std::int64_t p) {
    if (n < 0) return -1;
    const auto P = static_cast<u64>(p);
    const ModRecip rec = recip1(P);
    int d = degs[0];
    polcopy64s(c[0], d, out);
    u64 q = 1;  // prod_{j<m} (zeta - z_j)
    for (int m = 1; m <= n; ++m) {
        q = mulrec64(q, sub64s(zeta, z[m - 1], P), rec);
        if (q == 0) std::printf("ERROR: ZERO in polnewton2eval64s\n");
        if (degs[m] >= 0) d = poladdsca64s(out, c[m], out, d, degs[m], q, p, rec);
    }
    return d;
}

int parpolnewton2eval64s(int n, const int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::uint64_t zeta,
                         std::uint64_t* work, std::uint64_t* target, std::uint64_t cfac, int dtarget, std::int64_t p) {
    int d = polnewton2eval64s(n, degs, c, z, zeta, work, p);
    d = polsub64s(target, work, target, dtarget, d, p);
    polscamul64s(cfac, target, d, p);
    return d;
}

void newton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::int64_t p) {
    if (n <= 0) return;
    const ModRecip rec = recip1(static_cast<u64>(p));
    // Horner in place: before step i, c_{i+1} ... c_n hold Q(z) = sum_k c_{i+1+k} z^k; the step
    // rewrites c_i + (z - z_i) Q(z) in powers of z, taking m upwards so that c_{m+1} is read
    // before it is rewritten. A zero point changes nothing and is skipped.
    for (int i = n - 1; i >= 0; --i) {
        const u64 s = z[i];
        if (s == 0) continue;
        for (int m = i; m < n; ++m) degs[m] = polsubsca64s(c[m], c[m + 1], c[m], degs[m], degs[m + 1], s, p, rec);
    }
}

int parnewton2standard64s(int n, int* degs, std::uint64_t* const* c, const std::uint64_t* z, std::int64_t p) {
    newton2standard64s(n, degs, c, z, p);
    return 1;
}

}  // namespace lift::inline LIFT_BUILD
