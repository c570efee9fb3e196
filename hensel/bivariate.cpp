// Bivariate Hensel lifting: Taylor coefficients of A by prefix sums of binomials, products of
// known coefficients classically or through kept transforms, one diophantine solve per step,
// and the final change from powers of (y - alpha) to powers of y.
#include "hensel/bivariate.hpp"

#include "fft/ntt.hpp"
#include "hensel/diophantine.hpp"
#include "poly/dense.hpp"
#include "poly/gcdext.hpp"
#include "poly/monomial.hpp"
#include "poly/residue.hpp"

#include <algorithm>
#include <cstdio>

namespace lift::inline LIFT_BUILD {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u64 kSmallPrime = 0x7fffffff;  // up to here products stay below 2^62

// (h * 2^64 + l) mod P for any h.
inline u64 reduce(u64 h, u64 l, u64 P) noexcept {
    if (h >= P) h %= P;
    return mod128(h, l, P);
}

inline u64 reduce(u128 s, u64 P) noexcept { return reduce(static_cast<u64>(s >> 64), static_cast<u64>(s), P); }

// Brings a high word below 2P back below P.
inline void fold(u64& h, u64 P) noexcept { h -= h >= P ? P : 0; }

}  // namespace

int polbivarkeval64s(const std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* Bt,
                     std::uint64_t* out, int dx, int k, std::int64_t p) {
    if (dx < 0) return dx;
    const auto P = static_cast<u64>(p);
    std::fill(out, out + dx + 1, u64{0});
    // Walk A from its top term down. A run of x-exponent i holds the monomials
    // [i << 31, (i << 31) + 2^31); those at or above (i << 31) + k have y-exponent >= k.
    int t = nA - 1;
    while (t >= 0) {
        const std::int64_t base = Am[t] & ~kBiMask;
        const std::int64_t first = base + k;
        const auto i = static_cast<int>(bi_high(base));
        if (P <= kSmallPrime) {
            u128 s = out[i];
            for (; t >= 0 && Am[t] >= first; --t) s += static_cast<u128>(Ac[t]) * Bt[Am[t] - first];
            out[i] = reduce(s, P);
        } else {
            u64 h = 0, l = out[i];
            for (; t >= 0 && Am[t] >= first; --t) {
                mac128(h, l, Ac[t], Bt[Am[t] - first]);
                fold(h, P);
            }
            out[i] = mod128(h, l, P);
        }
        while (t >= 0 && Am[t] >= base) --t;  // the terms of the run with y-exponent below k
    }
    return top_degree(out, dx);
}

std::uint64_t zacc(const std::uint64_t* Frow, const std::uint64_t* Grow, int k, std::int64_t p) {
    if (k < 2) return 0;
    const auto P = static_cast<u64>(p);
    if (P <= kSmallPrime) {
        u128 s = 0;
        for (int i = 1; i < k; ++i) s += static_cast<u128>(Frow[i]) * Grow[k - i];
        return reduce(s, P);
    }
    // Two products raise a high word below P by less than P: one fold per pair keeps it below P.
    u64 h = 0, l = 0;
    int i = 1;
    for (; i + 1 < k; i += 2) {
        mac128(h, l, Frow[i], Grow[k - i]);
        mac128(h, l, Frow[i + 1], Grow[k - i - 1]);
        fold(h, P);
    }
    if (i < k) {
        mac128(h, l, Frow[i], Grow[k - i]);
        fold(h, P);
    }
    return mod128(h, l, P);
}

void hornerexpand64s(int* deg, std::uint64_t** rows, std::uint64_t alpha, std::int64_t p) {
    const int dz = deg[0];
    if (dz < 0) {
        std::printf("ERROR in hornerexpand: dz<0");
        return;
    }
    const auto P = static_cast<u64>(p);
    const ModRecip rec = recip1(P);
    const u64 s = neg64s(alpha, P);
    for (int c = dz - 1; c >= 0; --c)
        for (int i = c; i < dz; ++i)
            deg[i + 1] = poladdsca64s(rows[i], rows[i + 1], rows[i], deg[i + 1], deg[i + 2], s, p, rec);
}

namespace {

// The product sum P_k = sum_{i=1}^{k-1} f_i g_{k-i} into R, by classical products summed in R;
// buf has room for one product. Only the pairs with f_i and g_{k-i} both nonzero are formed.
int product_sum_classical(int k, int sF, int sG, std::uint64_t* const* F, const int* Fdeg, std::uint64_t* const* G,
                          const int* Gdeg, u64* buf, u64* R, std::int64_t p) {
    int dP = -1;
    for (int i = std::max(1, k - sG); i <= sF; ++i) {
        if (Fdeg[i + 1] == -1 || Gdeg[k - i + 1] == -1) continue;
        const int db = polmul64s(F[i], G[k - i], buf, Fdeg[i + 1], Gdeg[k - i + 1], p);
        dP = poladd64s(buf, R, R, db, dP, p);
    }
    return dP;
}

// Transforms row (degree d) into buf[0 ... n-1] and stores the values as column col of hat.
void transform_column(const u64* row, int d, int col, std::uint64_t* const* hat, u64* buf, const u64* T, int n,
                      std::int64_t p, ModRecip rec) {
    if (d < -1) std::printf("ERROR in ffteval: df=%d\n", d);
    if (d < 0) {
        std::fill(buf, buf + n, u64{0});
    } else {
        polcopy64s(row, d, buf);
        if (d + 1 < n) std::fill(buf + d + 1, buf + n, u64{0});
        FFT64s1(n, buf, T, p, rec);
    }
    for (int j = 0; j < n; ++j) hat[j][col] = buf[j];
}

// The product sum P_k into R through the transforms: f_{k-1} and g_{k-1} are transformed and
// kept, the values of P_k are convolution sums over the kept columns, and one inverse
// transform interpolates P_k. ninv = n^-1 mod p.
int product_sum_transform(int k, std::uint64_t* const* F, const int* Fdeg, std::uint64_t* const* G, const int* Gdeg,
                          std::uint64_t* const* Fhat, std::uint64_t* const* Ghat, const u64* T, const u64* Tinv, int n,
                          u64 ninv, int dx, u64* buf, u64* R, std::int64_t p, ModRecip rec) {
    transform_column(F[k - 1], Fdeg[k], k - 1, Fhat, buf, T, n, p, rec);
    transform_column(G[k - 1], Gdeg[k], k - 1, Ghat, buf, T, n, p, rec);
    if (k < 2) return -1;  // the empty sum
    for (int j = 0; j < n; ++j) buf[j] = zacc(Fhat[j], Ghat[j], k, p);
    FFT64s2(n, buf, Tinv, p, rec);
    const int dP = top_degree(buf, n - 1);
    for (int j = 0; j <= dP; ++j) R[j] = mulrec64(ninv, buf[j], rec);
    if (dP > dx) std::printf("Error in FFT eval/interp degree too big");
    return dP;
}

}  // namespace

int HenselLift1(std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* f0, int df,
                const std::uint64_t* g0, int dg, std::uint64_t alpha, std::int64_t p, std::uint64_t* W,
                std::uint64_t** F, int* Fdeg, std::uint64_t** G, int* Gdeg, std::uint64_t** Fhat, std::uint64_t** Ghat,
                const std::uint64_t* T, const std::uint64_t* Tinv, int n) {
    const int dx = polnsparsedeg64s(Am, nA, 2, 1);
    const int dy = polnsparsedeg64s(Am, nA, 2, 2);
    if (df + dg != dx) {
        std::printf("error in HenselLift1: df+dg <> deg(A,x)");
        return 0;
    }
    // The corrections f_k, g_k (k >= 1) stay below degrees df and dg: the leading coefficient
    // of A in x, the run ending at the top term, must be free of y.
    if (nA > 0 && (Am[nA - 1] & kBiMask) != 0) {
        std::printf("Hensel1: leading coefficient in x depends on y\n");
        return 0;
    }

    const auto P = static_cast<u64>(p);
    const ModRecip rec = recip1(P);
    const int m = dx + 1;
    u64* const R0 = W;          // f0 for the gcd; then a_k and the error e_k
    u64* const R1 = W + m;      // g0 for the gcd
    u64* const R2 = W + 2 * m;  // S with S g0 = 1 mod f0
    u64* const R3 = W + 3 * m;  // the gcd
    u64* const R4 = W + 4 * m;  // gcd work; then transform buffer, product buffer, solver work
    u64* const R6 = W + 6 * m;  // the product sum P_k
    u64* const R8 = W + 8 * m;  // powers of alpha, then the binomial table

    polcopy64s(g0, dg, R1);
    polcopy64s(f0, df, R0);
    int dG = -1, dS = -1;
    polgcdext64s(R1, R0, dg, df, R3, R2, nullptr, &dG, &dS, nullptr, R4, p);
    if (dG > 0) {
        std::printf("Hensel1: deg(G)>0\n");
        return 0;
    }

    Fdeg[0] = 0;
    Fdeg[1] = df;
    polcopy64s(f0, df, F[0]);
    Gdeg[0] = 0;
    Gdeg[1] = dg;
    polcopy64s(g0, dg, G[0]);
    if (dy <= 0) return 1;  // A is free of y: f = f0, g = g0, and Ac times alpha^0 is Ac

    // Ac := A(x, alpha y), whose k-th Taylor coefficient at y = 1 is alpha^k a_k.
    vecpow64s(dy + 1, R8, alpha, p);
    for (int t = 0; t < nA; ++t) Ac[t] = mulrec64(Ac[t], R8[Am[t] & kBiMask], rec);
    std::fill(R8, R8 + dy + 1, u64{1});
    const u64 u = static_cast<u64>(modinv64s(static_cast<std::int64_t>(alpha), p));
    const u64 ninv = n > 0 ? static_cast<u64>(modinv64s(n, p)) : 0;

    int sF = 0, sG = 0;  // the highest k with f_k, resp. g_k, nonzero
    u64 c = 1;           // alpha^-k
    for (int k = 1; sF + sG < dy; ++k) {
        if (k > dy) {  // the rows and the transform columns end here
            std::printf("Hensel1: lifting did not end within dy=%d steps\n", dy);
            return 0;
        }
        // After this pass R8[i] = binom(i + k, k): R8[j - k] = binom(j, k).
        for (int i = 1; i <= dy - k; ++i) R8[i] = add64s(R8[i], R8[i - 1], P);
        const int da = polbivarkeval64s(Ac, Am, nA, R8, R0, dx, k, p);
        c = k == 1 ? u : mulrec64(u, c, rec);
        VECSMULREC64s(R0, da + 1, c, rec);

        const int dP =
            n > 0 ? product_sum_transform(k, F, Fdeg, G, Gdeg, Fhat, Ghat, T, Tinv, n, ninv, dx, R4, R6, p, rec)
                  : product_sum_classical(k, sF, sG, F, Fdeg, G, Gdeg, R4, R6, p);
        const int de = polsub64s(R0, R6, R0, da, dP, p);

        int dfk = -1, dgk = -1;
        if (poldiosol64s(g0, f0, R0, R2, dg, df, de, dS, F[k], G[k], &dfk, &dgk, R4, p) != 0) return 0;
        Fdeg[k + 1] = dfk;
        if (dfk >= 0) Fdeg[0] = sF = k;
        Gdeg[k + 1] = dgk;
        if (dgk >= 0) Gdeg[0] = sG = k;
    }

    hornerexpand64s(Fdeg, F, alpha, p);
    hornerexpand64s(Gdeg, G, alpha, p);
    return 1;
}

}  // namespace lift::inline LIFT_BUILD
