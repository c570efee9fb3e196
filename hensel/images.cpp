// Images of the trivariate problem at a point of z (see images.hpp).
#include "hensel/images.hpp"

#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "sparse/monomial.hpp"

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

}  // namespace

int poltrivar3eval64s(SparseView Av, const std::uint64_t* Z, std::uint64_t* B, std::int64_t* Y, const Modulus& mod) {
    const int n = Av.size();
    if (n <= 0) return 0;
    const std::uint64_t* A = Av.coef.data();
    const std::int64_t* X = Av.mons.data();
    const u64 P = mod.p();
    // One pass: each run of one (x, y) part is summed as it is read, in 128 bits with a single
    // division, and written, when non-zero, at the next output position. Writes never pass
    // reads, so B may be A and Y may be X. Up to 2^31 - 1 a product is below 2^62 and no run
    // can overflow the sum; above, the high word is kept below P as in polbivareval64s.
    const bool plain = P <= 0x7fffffff;
    int k = 0;
    int i = 0;
    while (i < n) {
        const std::int64_t xy = tri_xy(X[i]);
        const std::int64_t mon = tri_xy_as_bi(X[i]);
        u64 h = 0, l = 0;
        if (plain) {
            unsigned __int128 s = 0;
            for (; i < n && tri_xy(X[i]) == xy; ++i) s += static_cast<unsigned __int128>(A[i]) * Z[tri_z(X[i])];
            h = static_cast<u64>(s >> 64);
            l = static_cast<u64>(s);
            if (h >= P) h %= P;
        } else {
            for (; i < n && tri_xy(X[i]) == xy; ++i) {
                mac128(h, l, A[i], Z[tri_z(X[i])]);
                if (h >= P) h -= P;
            }
        }
        const u64 s = mod128(h, l, P);
        if (s != 0) {
            B[k] = s;
            Y[k] = mon;
            ++k;
        }
    }
    return k;
}

int polbivareval64s(SparseView Av, const std::uint64_t* Z, std::uint64_t* out, int d, const Modulus& mod) {
    const int n = Av.size();
    const std::uint64_t* A = Av.coef.data();
    const std::int64_t* X = Av.mons.data();
    const u64 P = mod.p();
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

}  // namespace LIFT_BUILD
}  // namespace lift
