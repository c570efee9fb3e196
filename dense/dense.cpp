// Dense univariate arithmetic over Z_p: sums, scaled sums, products, division, the
// linear update of the remainder sequence, and tables of powers.
#include "dense/dense.hpp"

#include "arith/modmul.hpp"
#include "base/fatal.hpp"
#include "dense/narrow_sums.hpp"

#include <cstdio>
#include <cstdlib>

namespace lift {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// (top * 2^128 + acc) mod P, with the 128-by-64 hardware division.
inline u64 reduce192(u64 top, u128 acc, u64 P) noexcept {
    auto h = static_cast<u64>(acc >> 64);
    const auto l = static_cast<u64>(acc);
    if (top != 0) [[unlikely]] {
        if (top >= P) top %= P;
        h = mod128(top, h, P);
    } else if (h >= P) {
        h = mod128(0, h, P);
    }
    return mod128(h, l, P);
}

// How many products of residues mod P a 128-bit word can sum without overflow, at least:
// with b the bit length of P - 1 a product is below 2^(2b), so 2^(128 - 2b) of them fit.
// 4 for 2^62 < P < 2^63, 256 for 2^59 < P < 2^60, and more than any dot product can have
// (capped at 2^30) for P <= 2^49.
inline int plain_sum_limit(u64 P) noexcept {
    const int b = 64 - __builtin_clzll(P - 1);
    return 128 - 2 * b >= 30 ? 1 << 30 : 1 << (128 - 2 * b);
}

// Sum of x[k] * y[-k] for k = 0 ... n-1, mod P (y is walked downwards), reduced once.
//
// kPlain: n <= plain_sum_limit(P), so the sum is a plain 128-bit sum, two products per step
// and no carry test. This is always the case for P <= 2^31 - 1, and for larger P when the
// operands are short.
// Otherwise: a product is below (2^63 - 1)^2 < 2^126, so any four add up in 128 bits; each
// group of four is summed so and added to a 192-bit accumulator whose top word counts the
// carries. Exact for every P < 2^63.
template <bool kPlain>
inline u64 dot_rev(const u64* x, const u64* y, int n, u64 P) noexcept {
    u128 acc = 0;
    u64 top = 0;
    int k = 0;
    if constexpr (kPlain) {
        for (; k + 2 <= n; k += 2) acc += static_cast<u128>(x[k]) * y[-k] + static_cast<u128>(x[k + 1]) * y[-k - 1];
        if (k < n) acc += static_cast<u128>(x[k]) * y[-k];
    } else {
        for (; k + 4 <= n; k += 4) {
            const u128 t = static_cast<u128>(x[k]) * y[-k] + static_cast<u128>(x[k + 1]) * y[-k - 1] +
                           static_cast<u128>(x[k + 2]) * y[-k - 2] + static_cast<u128>(x[k + 3]) * y[-k - 3];
            acc += t;
            top += acc < t;
        }
        u128 t = 0;
        for (; k < n; ++k) t += static_cast<u128>(x[k]) * y[-k];
        acc += t;
        top += acc < t;
    }
    return reduce192(top, acc, P);
}

// The two kernels are kept out of line: each gets its own registers, which measurably
// speeds up short products.
template <bool kPlain>
[[gnu::noinline]] int mul_rows(const u64* A, const u64* B, u64* R, int dA, int dB, u64 P) noexcept {
    // R[i] reads A and B at indices <= i only and is written after them, so R may be A or B.
    for (int i = dA + dB; i >= 0; --i) {
        const int lo = i > dB ? i - dB : 0;
        const int hi = i < dA ? i : dA;
        R[i] = dot_rev<kPlain>(A + lo, B + (i - lo), hi - lo + 1, P);
    }
    return dA + dB;
}

// Coefficient i of A is sum_j B[j] * q_{i-j} (+ r_i below dB); the q_{i-j} it needs sit at
// A[i - j + dB] > i, already computed since i runs downwards.
template <bool kPlain>
[[gnu::noinline]] void div_rows(u64* A, const u64* B, int dA, int dB, u64 u, ModRecip rec, u64 P) noexcept {
    for (int i = dA; i >= 0; --i) {
        const int lo = i + dB - dA > 0 ? i + dB - dA : 0;
        const int hi = dB - 1 < i ? dB - 1 : i;
        u64 v = A[i];
        if (hi >= lo) v = sub64s(v, dot_rev<kPlain>(B + lo, A + (i - lo + dB), hi - lo + 1, P), P);
        if (i >= dB && u != 1) v = mulrec64(v, u, rec);
        A[i] = v;
    }
}

}  // namespace

int poladd64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod) {
    const u64 P = mod.p();
    const int m = dA < dB ? dA : dB;
    for (int i = 0; i <= m; ++i) R[i] = add64s(A[i], B[i], P);
    if (dA > dB) {
        if (R != A)
            for (int i = dB + 1; i <= dA; ++i) R[i] = A[i];
        return dA;
    }
    if (dA < dB) {
        if (R != B)
            for (int i = dA + 1; i <= dB; ++i) R[i] = B[i];
        return dB;
    }
    return top_degree(R, dA);
}

int polsub64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod) {
    const u64 P = mod.p();
    const int m = dA < dB ? dA : dB;
    for (int i = 0; i <= m; ++i) R[i] = sub64s(A[i], B[i], P);
    if (dA > dB) {
        if (R != A)
            for (int i = dB + 1; i <= dA; ++i) R[i] = A[i];
        return dA;
    }
    if (dA < dB) {
        for (int i = dA + 1; i <= dB; ++i) R[i] = neg64s(B[i], P);
        return dB;
    }
    return top_degree(R, dA);
}

int polsubsca64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, std::uint64_t s,
                 const Modulus& mod) {
    const u64 P = mod.p();
    const ModRecip rec = mod.rec();
    const int m = dA < dB ? dA : dB;
    for (int i = 0; i <= m; ++i) R[i] = sub64s(A[i], mulrec64(s, B[i], rec), P);
    if (dA > dB) {
        if (R != A)
            for (int i = dB + 1; i <= dA; ++i) R[i] = A[i];
        return dA;
    }
    if (dA < dB) {
        for (int i = dA + 1; i <= dB; ++i) R[i] = neg64s(mulrec64(s, B[i], rec), P);
        return dB;
    }
    return top_degree(R, dA);
}

void polscamul64s(std::uint64_t s, std::uint64_t* A, int dA, const Modulus& mod) {
    if (s == 1 || dA < 0) return;
    // A fixed multiplier: Shoup's form, its quotient once (no division per word).
    const Shoup64& S = mod.shoup();
    const u64 sq = S.quotient(s);
    for (int i = 0; i <= dA; ++i) A[i] = S.mul(A[i], s, sq);
}

void polcopy64s(const std::uint64_t* A, int dA, std::uint64_t* R) {
    for (int i = 0; i <= dA; ++i) R[i] = A[i];
}

int polmul64s(const std::uint64_t* A, const std::uint64_t* B, std::uint64_t* R, int dA, int dB, const Modulus& mod) {
    if (dA < 0 || dB < 0) return -1;
    const u64 P = mod.p();
    // Every dot product has at most min(dA, dB) + 1 terms.
    if ((dA < dB ? dA : dB) < plain_sum_limit(P)) return mul_rows<true>(A, B, R, dA, dB, P);
    return mul_rows<false>(A, B, R, dA, dB, P);
}

int poldiv64s(std::uint64_t* A, const std::uint64_t* B, int dA, int dB, const Modulus& mod) {
    if (dB < 0) {
        fatal_error("division by zero");
    }
    if (dA < dB) return dA;
    const u64 P = mod.p();
    // A monic divisor (the usual case) needs no inverse.
    const u64 u = B[dB] == 1 ? 1 : mod.inv(B[dB]);
    const ModRecip& rec = mod.rec();
    // Every dot product has at most min(dB, dA - dB + 1) terms.
    const int terms = dB < dA - dB + 1 ? dB : dA - dB + 1;
    if (terms <= plain_sum_limit(P))
        div_rows<true>(A, B, dA, dB, u, rec, P);
    else
        div_rows<false>(A, B, dA, dB, u, rec, P);
    return top_degree(A, dB - 1);
}

int polsubmul(std::uint64_t* A, const std::uint64_t* B, std::uint64_t s1, std::uint64_t s0, int dA, int dB,
              const Modulus& mod) {
    if (dB < 0) return dA;
    const u64 P = mod.p();
    int d = dA;
    if (dB >= dA) {
        for (int i = dA + 1; i <= dB + 1; ++i) A[i] = 0;
        d = dB + 1;
    }
    A[0] = sub64s(A[0], mul64s(s0, B[0], P), P);
    // Two products sum below 2 p^2 < p * 2^64: the high word is already below p.
    for (int i = 1; i <= dB; ++i) {
        const u128 t = static_cast<u128>(s1) * B[i - 1] + static_cast<u128>(s0) * B[i];
        A[i] = sub64s(A[i], mod128(static_cast<u64>(t >> 64), static_cast<u64>(t), P), P);
    }
    A[dB + 1] = sub64s(A[dB + 1], mul64s(s1, B[dB], P), P);
    return top_degree(A, d);
}

namespace {

// One word of polcombine64s: sum_{j<n, degs[j] >= e} s[j] * rows[j][e] mod P.
template <bool kPlain>
inline u64 combine_word(const u64* s, const std::uint64_t* const* rows, const int* degs, int n, int e, u64 P) noexcept {
    u128 acc = 0;
    u64 top = 0;
    if constexpr (kPlain) {
        for (int j = 0; j < n; ++j)
            if (degs[j] >= e) acc += static_cast<u128>(s[j]) * rows[j][e];
    } else {
        // Any four products add up in 128 bits (see dot_rev).
        int j = 0;
        while (j < n) {
            u128 t = 0;
            for (int g = 0; g < 4 && j < n; ++j)
                if (degs[j] >= e) {
                    t += static_cast<u128>(s[j]) * rows[j][e];
                    ++g;
                }
            acc += t;
            top += acc < t;
        }
    }
    return reduce192(top, acc, P);
}

// Four words e ... e + 3 of polcombine64s at once, all rows reaching e + 3 (kPlain only):
// each row's pointer and scalar are loaded once for four products.
inline void combine_four(const u64* s, const std::uint64_t* const* rows, const int* degs, int n, int e, u64* R,
                         u64 P) noexcept {
    u128 a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int j = 0; j < n; ++j) {
        const int d = degs[j];
        const u64 c = s[j];
        const u64* r = rows[j] + e;
        if (d >= e + 3) {
            a0 += static_cast<u128>(c) * r[0];
            a1 += static_cast<u128>(c) * r[1];
            a2 += static_cast<u128>(c) * r[2];
            a3 += static_cast<u128>(c) * r[3];
        } else {
            if (d >= e) a0 += static_cast<u128>(c) * r[0];
            if (d >= e + 1) a1 += static_cast<u128>(c) * r[1];
            if (d >= e + 2) a2 += static_cast<u128>(c) * r[2];
        }
    }
    R[e] = reduce192(0, a0, P);
    R[e + 1] = reduce192(0, a1, P);
    R[e + 2] = reduce192(0, a2, P);
    R[e + 3] = reduce192(0, a3, P);
}

template <bool kPlain>
[[gnu::noinline]] int combine_rows(const u64* s, const std::uint64_t* const* rows, const int* degs, int n, u64* R,
                                   u64 P) noexcept {
    int d = -1;
    for (int j = 0; j < n; ++j) d = degs[j] > d ? degs[j] : d;
    int e = 0;
    if constexpr (kPlain)
        for (; e + 3 <= d; e += 4) combine_four(s, rows, degs, n, e, R, P);
    for (; e <= d; ++e) R[e] = combine_word<kPlain>(s, rows, degs, n, e, P);
    return top_degree(R, d);
}

// Rows i ... i + 3 of polmatvec64s (kPlain: every sum fits 128 bits).
inline void matvec_four(const u64* M, long long ld, const u64* v, int n, u64* out, u64 P) noexcept {
    u128 a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    const u64 *m0 = M, *m1 = M + ld, *m2 = M + 2 * ld, *m3 = M + 3 * ld;
    for (int j = 0; j < n; ++j) {
        const u64 x = v[j];
        a0 += static_cast<u128>(m0[j]) * x;
        a1 += static_cast<u128>(m1[j]) * x;
        a2 += static_cast<u128>(m2[j]) * x;
        a3 += static_cast<u128>(m3[j]) * x;
    }
    out[0] = reduce192(0, a0, P);
    out[1] = reduce192(0, a1, P);
    out[2] = reduce192(0, a2, P);
    out[3] = reduce192(0, a3, P);
}

}  // namespace

void polmatvec64s(const std::uint64_t* M, int ld, int rows, const std::uint64_t* v, int n, std::uint64_t* out,
                  const Modulus& mod) {
    const u64 P = mod.p();
    if (n <= 0) {
        for (int i = 0; i < rows; ++i) out[i] = 0;
        return;
    }
    const bool plain = n < plain_sum_limit(P);
    int i = 0;
    if (plain)
        for (; i + 4 <= rows; i += 4) matvec_four(M + static_cast<long long>(i) * ld, ld, v, n, out + i, P);
    // The remaining rows (all rows for a large p): a carry count above the 128-bit sum.
    for (; i < rows; ++i) {
        const u64* row = M + static_cast<long long>(i) * ld;
        u128 acc = 0;
        u64 top = 0;
        for (int j = 0; j < n; ++j) {
            const u128 t = static_cast<u128>(row[j]) * v[j];
            acc += t;
            top += acc < t;
        }
        out[i] = reduce192(top, acc, P);
    }
}

int polcombine64s(const std::uint64_t* s, DenseRows a, std::uint64_t* R, const Modulus& mod) {
    const u64 P = mod.p();
    if (P < kNarrowPrimeLimit) {  // in vector lanes
        int d = -1;
        for (int j = 0; j < a.n; ++j) d = a.degs[j] > d ? a.degs[j] : d;
        return narrow_combine(s, a, d, R, NarrowPrime(mod));
    }
    if (a.n < plain_sum_limit(P)) return combine_rows<true>(s, a.rows, a.degs, a.n, R, P);
    return combine_rows<false>(s, a.rows, a.degs, a.n, R, P);
}

void vecpow64s(int n, std::uint64_t* V, std::uint64_t a, const Modulus& mod) {
    if (n <= 0) return;
    const ModRecip rec = mod.rec();
    V[0] = 1;
    const int head = n < 4 ? n : 4;
    for (int i = 1; i < head; ++i) V[i] = mulrec64(V[i - 1], a, rec);
    int i = 4;
    if (n >= 8) {
        const u64 c = mulrec64(V[3], a, rec);
        for (; i + 3 < n; i += 4) {
            V[i] = mulrec64(c, V[i - 4], rec);
            V[i + 1] = mulrec64(c, V[i - 3], rec);
            V[i + 2] = mulrec64(c, V[i - 2], rec);
            V[i + 3] = mulrec64(c, V[i - 1], rec);
        }
    }
    for (; i < n; ++i) V[i] = mulrec64(V[i - 1], a, rec);
}

}  // namespace lift
