// Newton interpolation in z (see newton.hpp).
#include "hensel/newton.hpp"

#include "poly/dense.hpp"
#include "poly/residue.hpp"

#include <cstdio>

namespace lift::inline LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

}  // namespace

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
