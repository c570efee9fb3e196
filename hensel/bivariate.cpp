// Bivariate Hensel lifting: Taylor coefficients of A by prefix sums of binomials, products of
// known coefficients classically or through kept transforms, one diophantine solve per step,
// and the final change from powers of (y - alpha) to powers of y.
#include "hensel/bivariate.hpp"

#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "dense/gcdext.hpp"
#include "dense/narrow_sums.hpp"
#include "dense/taylor_shift.hpp"
#include "fft/ntt.hpp"
#include "fft/primitive.hpp"
#include "hensel/diophantine.hpp"
#include "hensel/split.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <cstdio>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Passes of a Taylor shift made in one sweep down the rows (the rows of one step stay in L1).
constexpr int kShiftSweep = 4;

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

int polbivarkeval64s(SparseView A, const std::uint64_t* Bt, std::uint64_t* out, int dx, int k, const Modulus& mod) {
    if (dx < 0) return dx;
    const std::uint64_t* Ac = A.coef.data();
    const std::int64_t* Am = A.mons.data();
    const int nA = A.size();
    const u64 P = mod.p();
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

std::uint64_t zacc(const std::uint64_t* Frow, const std::uint64_t* Grow, int k, const Modulus& mod) {
    if (k < 2) return 0;
    const u64 P = mod.p();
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

namespace {

// Rows 0 ... X.deg[0] from powers of (y - alpha) to powers of y. With y = alpha w,
// sum_k f_k (y - alpha)^k = sum_k (alpha^k f_k) (w - 1)^k: the rows alpha^k f_k (already so when
// `scaled`) shifted by -1 in w (subtractions only), then row m times alpha^-m. Every row is
// first cleared above its degree up to the largest one.
void rows_to_powers(BivarRows X, std::uint64_t alpha, const Modulus& mod, bool scaled) {
    int* deg = X.deg;
    std::uint64_t** rows = X.rows;
    const int dz = deg[0];
    const std::int64_t p = mod.sp();
    int width = 0;
    for (int k = 0; k <= dz; ++k) width = std::max(width, deg[k + 1] + 1);
    for (int k = 0; k <= dz; ++k) std::fill(rows[k] + deg[k + 1] + 1, rows[k] + width, u64{0});
    const ModRecip rec = mod.rec();
    if (!scaled) {
        u64 a = 1;
        for (int k = 1; k <= dz; ++k) {
            a = mulrec64(a, alpha, rec);
            polscamul64s(a, rows[k], width - 1, mod);
        }
    }
    for (int s = 0; s < dz; s += kShiftSweep) taylor_passes(rows, s, kShiftSweep, dz, width, true, mod);
    const u64 u = static_cast<u64>(modinv64s(static_cast<std::int64_t>(alpha), p));
    u64 a = 1;
    for (int m = 0; m <= dz; ++m) {
        if (m > 0) {
            a = mulrec64(a, u, rec);
            polscamul64s(a, rows[m], width - 1, mod);
        }
        deg[m + 1] = top_degree(rows[m], width - 1);
    }
}

}  // namespace

void start_lifted_factors(DenseRow f0, DenseRow g0, BivarRows F, BivarRows G) {
    F.deg[0] = 0;
    F.deg[1] = f0.deg;
    polcopy64s(f0.coef, f0.deg, F.rows[0]);
    G.deg[0] = 0;
    G.deg[1] = g0.deg;
    polcopy64s(g0.coef, g0.deg, G.rows[0]);
}

namespace {

// The regions of the workspace W of a lifting of A of degrees dx, dy (m = dx + 1 words each
// unless said; hensel1_work_words counts them).
struct WorkRegions {
    int dx, dy;
    u64* R0;   // f0 for the gcd; then T_k and the error e_k
    u64* R1;   // g0 for the gcd
    u64* R2;   // S with S g0 = 1 mod f0
    u64* R3;   // the gcd
    u64* R4;   // 2m: gcd work; then transform buffer, product buffer, solver work
    u64* R6;   // 2m: the product sum P_k
    u64* R8;   // dy + 1: powers of alpha, then the binomial table
    u64* R9;   // m^2 + 3m below kCofactorTableDegree: the cofactor tables
    u64* R10;  // m (dy + 1): A by rows, shifted in y
    u64* R11;  // 2m (dy + 1): the padded g_i of the classical sums in lanes

    WorkRegions(u64* W, int dx_, int dy_) : dx(dx_), dy(dy_) {
        const long long m = dx + 1;
        R0 = W;
        R1 = W + m;
        R2 = W + 2 * m;
        R3 = W + 3 * m;
        R4 = W + 4 * m;
        R6 = W + 6 * m;
        R8 = W + 8 * m;
        R9 = R8 + std::max(dy, 0) + 1;
        R10 = R9 + (dx < kCofactorTableDegree ? m * m + 3 * m : 0);
        R11 = R10 + m * (std::max(dy, 0) + 1);
    }
};

// The product sum P_k = sum_{i=1}^{k-1} f_i g_{k-i} into R, by classical products summed in R;
// buf has room for one product. Only the pairs with f_i and g_{k-i} both nonzero are formed.
int product_sum_classical(int k, int sF, int sG, BivarRows f_rows, BivarRows g_rows, u64* buf, u64* R,
                          const Modulus& mod) {
    const u64* const* F = f_rows.rows;
    const int* Fdeg = f_rows.deg;
    const u64* const* G = g_rows.rows;
    const int* Gdeg = g_rows.deg;
    int dP = -1;
    for (int i = std::max(1, k - sG); i <= sF; ++i) {
        if (Fdeg[i + 1] == -1 || Gdeg[k - i + 1] == -1) continue;
        const int db = polmul64s(F[i], G[k - i], buf, Fdeg[i + 1], Gdeg[k - i + 1], mod);
        dP = poladd64s(buf, R, R, db, dP, mod);
    }
    return dP;
}

// The rows of kept values of one factor, one row per point of the transform order: a table of
// row pointers, or rows of `stride` words from `base`.
struct HatRows {
    std::uint64_t* const* rows = nullptr;
    u64* base = nullptr;
    long long stride = 0;
    [[nodiscard]] u64* operator[](int j) const noexcept { return rows != nullptr ? rows[j] : base + j * stride; }
};

// The product sum P_k into R through transforms over p: f_{k-1} and g_{k-1} are transformed
// and kept, the values of P_k are convolution sums over the kept columns, and one inverse
// transform interpolates P_k. ninv = n^-1 mod p; buf holds n words. Tables that do not belong
// together can give a P_k above deg(A, x), which the lifting reports.
struct OwnTableSums {
    // The kept columns are the values of the Taylor coefficients themselves (HenselLift1's
    // contract), so this lifting runs in y - alpha rather than in the scaled variable.
    static constexpr bool kScaled = false;
    HatRows Fhat, Ghat;
    const u64* T;
    const u64* Tinv;
    int n;
    u64 ninv;
    u64* buf;
    const Modulus& mod;

    // Transforms row (degree d >= -1) into buf[0 ... n-1] and stores the values as column col of hat.
    void transform_column(const u64* row, int d, int col, HatRows hat) const {
        if (d < 0) {
            std::fill(buf, buf + n, u64{0});
        } else {
            polcopy64s(row, d, buf);
            if (d + 1 < n) std::fill(buf + d + 1, buf + n, u64{0});
            FFT64s1(n, buf, T, mod);
        }
        for (int j = 0; j < n; ++j) hat[j][col] = buf[j];
    }

    int operator()(int k, int /*sF*/, int /*sG*/, BivarRows F, BivarRows G, u64* R) const {
        transform_column(F.rows[k - 1], F.deg[k], k - 1, Fhat);
        transform_column(G.rows[k - 1], G.deg[k], k - 1, Ghat);
        if (k < 2) return -1;  // the empty sum
        for (int j = 0; j < n; ++j) buf[j] = zacc(Fhat[j], Ghat[j], k, mod);
        FFT64s2(n, buf, Tinv, mod);
        const int dP = top_degree(buf, n - 1);
        const ModRecip rec = mod.rec();
        for (int j = 0; j <= dP; ++j) R[j] = mulrec64(ninv, buf[j], rec);
        return dP;
    }
};

// Classical product sums. For P up to 2^31 - 1 every product is below 2^62, so the whole sum
// of every output word fits 128 bits: each word is summed over all pairs and reduced once
// (with the reciprocal of P, no division instruction), instead of once per pair.
struct ClassicalSums {
    static constexpr bool kScaled = true;
    u64* buf;
    const Modulus& mod;

    int operator()(int k, int sF, int sG, BivarRows f_rows, BivarRows g_rows, u64* R) const {
        const u64 P = mod.p();
        if (P > kSmallPrime) return product_sum_classical(k, sF, sG, f_rows, g_rows, buf, R, mod);
        const u64* const* F = f_rows.rows;
        const int* Fdeg = f_rows.deg;
        const u64* const* G = g_rows.rows;
        const int* Gdeg = g_rows.deg;
        int top = -1;
        for (int i = std::max(1, k - sG); i <= sF; ++i)
            if (Fdeg[i + 1] >= 0 && Gdeg[k - i + 1] >= 0) top = std::max(top, Fdeg[i + 1] + Gdeg[k - i + 1]);
        if (top < 0) return -1;
        const ModRecip rec = mod.rec();
        for (int e = 0; e <= top; ++e) {
            u128 acc = 0;
            for (int i = std::max(1, k - sG); i <= sF; ++i) {
                const int da = Fdeg[i + 1], db = Gdeg[k - i + 1];
                if (da < 0 || db < 0) continue;
                const u64* f = F[i];
                const u64* g = G[k - i] + e;
                const int hi = std::min(da, e);
                for (int a = std::max(0, e - db); a <= hi; ++a) acc += static_cast<u128>(f[a]) * g[-a];
            }
            R[e] = rem_preinv(rem_preinv(0, static_cast<u64>(acc >> 64), rec), static_cast<u64>(acc), rec);
        }
        return top_degree(R, top);
    }
};

// sum_{i=lo}^{hi} x[i] * y[-i] mod q for residues below q < 2^62, reduced once: sixteen
// products at a time in 128 bits (each is below 2^124), their sums added to a 192-bit
// accumulator.
inline u64 dot_kept(const u64* x, const u64* y, int lo, int hi, ModRecip recq) noexcept {
    u128 acc = 0;
    u64 top = 0;
    for (int i = lo; i <= hi;) {
        const int end = std::min(hi + 1, i + 16);
        u128 t = 0;
        for (; i < end; ++i) t += static_cast<u128>(x[i]) * y[-i];
        acc += t;
        top += acc < t;
    }
    const u64 h = rem_preinv(rem_preinv(0, top, recq), static_cast<u64>(acc >> 64), recq);
    return rem_preinv(h, static_cast<u64>(acc), recq);
}

// The pairs (i, k - i), i = lo ... hi, of the sum of step k over the kept values fv of f and gv
// of g (of one modulus; dy the stride of WordForm's rows).
struct KeptPairs {
    const u64* fv;
    const u64* gv;
    int lo, hi, k, dy;
};

// P_k from the sums' residues, buf(m) holding those mod modulus m of r: a copy when the one
// modulus is p itself, otherwise every coefficient brought back mod p by crt. P_k has degree at
// most dx - 2 < n. Its degree.
template <int kMaxModuli, class Crt, class Buffers>
int sums_mod_p(bool own_prime, int r, const Crt& crt, int dx, int n, const Buffers& buf, u64* R) {
    const int top = std::min(dx, n - 1);
    if (own_prime) {
        polcopy64s(buf(0), top, R);
    } else {
        u64 res[kMaxModuli];
        for (int e = 0; e <= top; ++e) {
            for (int m = 0; m < r; ++m) res[m] = buf(m)[e];
            R[e] = crt(res);
        }
    }
    return top_degree(R, top);
}

// Classical product sums for p < 2^31 in vector lanes (narrow_product_sum): g_i (i >= 1) is
// copied once, when first needed, into row i of `padded` (rows of `width` words, df zero words
// below the coefficients and zeros above them), and each sum is one call over its pairs.
struct NarrowClassicalSums {
    static constexpr bool kScaled = true;
    u64* padded;
    int width;
    int df;
    NarrowPrime M;

    int operator()(int k, int sF, int sG, BivarRows f_rows, BivarRows g_rows, u64* R) const {
        u64* const* F = f_rows.rows;
        const int* Fdeg = f_rows.deg;
        const u64* const* G = g_rows.rows;
        const int* Gdeg = g_rows.deg;
        if (k >= 2) {  // g_(k-1), padded
            u64* row = padded + static_cast<long long>(k - 1) * width;
            std::fill(row, row + width, u64{0});
            polcopy64s(G[k - 1], Gdeg[k], row + df);
        }
        const int lo = std::max(1, k - sG), hi = std::min(k - 1, sF);
        int top = -1;
        for (int i = lo; i <= hi; ++i)
            if (Fdeg[i + 1] >= 0 && Gdeg[k - i + 1] >= 0) top = std::max(top, Fdeg[i + 1] + Gdeg[k - i + 1]);
        if (top < 0) return -1;
        return narrow_product_sum({F + lo, Fdeg + lo + 1, hi - lo + 1},
                                  {padded + static_cast<long long>(k - lo) * width, width, Gdeg + k - lo + 1, df}, top,
                                  R, M);
    }
};

// The kept values of the word transforms (ProductPlan::Kind::kWordTransforms): over the word
// primes, or p itself below 2^62, in 64-bit words. Point j's value of the i-th coefficient at
// values[j * dy + i]; the sums at the points are 128-bit dot products. One transform buffer per
// modulus.
struct WordForm {
    static constexpr int kMaxModuli = kMaxWordPrimes;
    static constexpr int kBuffers = 1;
    static const Ntt62& ntt(const ProductPlan& plan, int m) noexcept { return plan.ntt(m); }
    static const CrtToP& crt(const ProductPlan& plan) noexcept { return plan.crt(); }
    static long long block(int n, int dy) noexcept { return static_cast<long long>(n) * dy; }

    // b[e] := row[e] mod q for e = 0 ... d (residues mod p < 2q).
    static void reduce(const u64* row, int d, u64 q, u64* b) noexcept {
        for (int e = 0; e <= d; ++e) b[e] = row[e] >= q ? row[e] - q : row[e];
    }
    static void forward(const Ntt62& t, u64* b) noexcept { ntt62_forward(t, b); }
    static void inverse(const Ntt62& t, u64* b) noexcept { ntt62_inverse(t, b); }
    static void store(const u64* b, int n, int i, int dy, u64* values) noexcept {
        for (int j = 0; j < n; ++j) values[static_cast<long long>(j) * dy + i] = b[j];
    }
    // out[j - e0] := sum_{i=lo}^{hi} f_i g_(k-i) at the points j = e0 ... e0 + len - 1. Out of
    // line: the loop is then compiled the same whatever else the compiler inlines into the
    // lifting around it (inlined, it took 2 to 5% more instructions, depending on the rest).
    [[gnu::noinline]] static void sums(const Ntt62& t, const KeptPairs& q, int e0, int len, u64* out) noexcept {
        const u64* const fv = q.fv;
        const u64* const gv = q.gv;
        const int lo = q.lo, hi = q.hi, k = q.k, dy = q.dy;
        const ModRecip recq = recip1(t.q);
        for (int j = e0; j < e0 + len; ++j) {
            const long long row = static_cast<long long>(j) * dy;
            out[j - e0] = dot_kept(fv + row, gv + row + k, lo, hi, recq);
        }
    }
};

// The kept values of the transforms in vector lanes (ProductPlan::Kind::kNarrowTransforms,
// p < 2^31): over the narrow primes, or p itself. The values of the i-th coefficient as packed
// row i (rows of packed_words(n) words); the sums at the points by narrow_pair_sums. Two
// transform buffers per modulus, f's (which also takes the sums) and g's, so that the
// transforms of f and g may run at once.
struct NarrowForm {
    static constexpr int kMaxModuli = kMaxNarrowPrimes;
    static constexpr int kBuffers = 2;
    static const NarrowNtt& ntt(const ProductPlan& plan, int m) noexcept { return plan.narrow_ntt(m); }
    static const NarrowCrt& crt(const ProductPlan& plan) noexcept { return plan.narrow_crt(); }
    static long long block(int n, int dy) noexcept { return static_cast<long long>(packed_words(n)) * dy; }

    static void reduce(const u64* row, int d, u64 q, u64* b) noexcept {
        const Barrett64 red(q);
        for (int e = 0; e <= d; ++e) b[e] = red.reduce(row[e]);
    }
    static void forward(const NarrowNtt& t, u64* b) { narrow_ntt_forward(t, b); }
    static void inverse(const NarrowNtt& t, u64* b) { narrow_ntt_inverse(t, b); }
    static void store(const u64* b, int n, int i, int /*dy*/, u64* values) noexcept {
        const int stride = packed_words(n);
        u64* v = values + static_cast<long long>(i) * stride;
        for (int w = 0; w < stride; ++w) v[w] = packed_word(b[2 * w], 2 * w + 1 < n ? b[2 * w + 1] : 0);
    }
    // e0 even: the pieces lie on whole packed words.
    static void sums(const NarrowNtt& t, const KeptPairs& q, int e0, int len, u64* out) {
        const int stride = packed_words(t.n);
        narrow_pair_sums(q.fv + static_cast<long long>(q.lo) * stride + e0 / 2,
                         q.gv + static_cast<long long>(q.k - q.lo) * stride + e0 / 2, stride, q.hi - q.lo + 1, len, out,
                         NarrowPrime(t.q));
    }
};

// The product sums through kept transforms, in the words of Form (WordForm, NarrowForm). For
// every modulus m, `kept` holds the values of f_i and g_i (i = 1 ... dy - 1) at the n points,
// F(m) then G(m), then Form::kBuffers transform buffers of n words per modulus
// (ProductPlan::kept_words). Each coefficient is transformed once, when it is first needed; the
// sum of step k is formed at every point over the pairs (i, k - i) with both factors possibly
// non-zero, interpolated, and brought back mod p.
template <class Form>
struct KeptSums {
    static constexpr bool kScaled = true;
    const ProductPlan& plan;
    u64* kept;
    int dy;
    int dx;
    int tasks = 1;  // tasks a step may split its transforms and sums into

    [[nodiscard]] long long block() const noexcept { return Form::block(plan.length(), dy); }
    [[nodiscard]] u64* Fv(int m) const noexcept { return kept + 2 * m * block(); }
    [[nodiscard]] u64* Gv(int m) const noexcept { return kept + (2 * m + 1) * block(); }
    // Transform buffer h of modulus m (h = 0 for f and the sums, 1 for g when there are two).
    [[nodiscard]] u64* buf(int m, int h = 0) const noexcept {
        return kept + 2 * plan.moduli() * block() + static_cast<long long>(Form::kBuffers * m + h) * plan.length();
    }

    // The values of row (degree d, residues mod p) mod modulus m at the points, as the i-th
    // coefficient in values, through buffer h.
    void keep(const u64* row, int d, int i, u64* values, int m, int h) const {
        const auto& t = Form::ntt(plan, m);
        u64* b = buf(m, h);
        Form::reduce(row, d, t.q, b);
        std::fill(b + std::max(d + 1, 0), b + t.n, u64{0});
        if (d >= 0) Form::forward(t, b);
        Form::store(b, t.n, i, dy, values);
    }

    int operator()(int k, int sF, int sG, BivarRows F, BivarRows G, u64* R) const {
        const int lo = std::max(1, k - sG), hi = std::min(k - 1, sF);
        if (tasks > 1)
            on_tasks(k, lo, hi, F, G);
        else
            in_turn(k, lo, hi, F, G);
        if (lo > hi) return -1;  // no pair of non-zero factors
        return sums_mod_p<Form::kMaxModuli>(
            plan.own_prime(), plan.moduli(), Form::crt(plan), dx, plan.length(), [this](int m) { return buf(m); }, R);
    }

    // The transforms of f_(k-1) and g_(k-1) (f_0 and g_0 take part in no sum), then, when the
    // pairs lo ... hi are not empty, the sums at the points and their interpolation, one modulus
    // after another.
    void in_turn(int k, int lo, int hi, BivarRows F, BivarRows G) const {
        const int r = plan.moduli();
        if (k >= 2) {
            for (int m = 0; m < r; ++m) {
                keep(F.rows[k - 1], F.deg[k], k - 1, Fv(m), m, 0);
                keep(G.rows[k - 1], G.deg[k], k - 1, Gv(m), m, Form::kBuffers - 1);
            }
        }
        if (lo > hi) return;
        for (int m = 0; m < r; ++m) {
            const auto& t = Form::ntt(plan, m);
            Form::sums(t, KeptPairs{Fv(m), Gv(m), lo, hi, k, dy}, 0, t.n, buf(m));
            Form::inverse(t, buf(m));
        }
    }

    // The same on tasks (liftpar with cores to spare): one task per modulus and factor for the
    // transforms (both factors in one where they share the buffer), then per modulus and piece of
    // the points for the sums (pieces of at least 64 points, on whole packed words), then per
    // modulus for the interpolation.
    void on_tasks(int k, int lo, int hi, BivarRows F, BivarRows G) const {
        const int r = plan.moduli();
        const int n = plan.length();
        TaskGroup tg;
        if (k >= 2) {
            for (int m = 0; m < r; ++m) {
                const auto keep_f = [this, F, k, m] { keep(F.rows[k - 1], F.deg[k], k - 1, Fv(m), m, 0); };
                const auto keep_g = [this, G, k, m] {
                    keep(G.rows[k - 1], G.deg[k], k - 1, Gv(m), m, Form::kBuffers - 1);
                };
                if constexpr (Form::kBuffers > 1) {
                    tg.spawn(keep_f);
                    tg.spawn(keep_g);
                } else {
                    tg.spawn([keep_f, keep_g] {
                        keep_f();
                        keep_g();
                    });
                }
            }
            tg.wait();
        }
        if (lo > hi) return;
        const int pieces = std::clamp((tasks + r - 1) / r, 1, std::max(n / 64, 1));
        const int piece = (n / pieces + 1) / 2 * 2;
        for (int m = 0; m < r; ++m)
            for (int e0 = 0; e0 < n; e0 += piece)
                tg.spawn([this, m, e0, lo, hi, k, n, piece] {
                    Form::sums(Form::ntt(plan, m), KeptPairs{Fv(m), Gv(m), lo, hi, k, dy}, e0, std::min(piece, n - e0),
                               buf(m) + e0);
                });
        tg.wait();
        for (int m = 0; m < r; ++m) tg.spawn([this, m] { Form::inverse(Form::ntt(plan, m), buf(m)); });
        tg.wait();
    }
};

using WordSums = KeptSums<WordForm>;
using NarrowWordSums = KeptSums<NarrowForm>;

// Whether column c of rows 1 ... dy (rows of m words) has a non-zero word.
bool y_in_column(const u64* rows, int m, int dy, int c) {
    for (int j = 1; j <= dy; ++j)
        if (rows[static_cast<long long>(j) * m + c] != 0) return true;
    return false;
}

// The lifting itself, with the product sums of `sums` (ClassicalSums, NarrowClassicalSums,
// OwnTableSums, WordSums, NarrowWordSums).
//
// With Sums::kScaled the lifting runs in u = y / alpha - 1: A(x, alpha (1 + u)) has the Taylor
// coefficients T_k = alpha^k a_k, and the factors come out as alpha^k f_k and alpha^k g_k (the
// same unique solution, every product sum and solve scaled alike), so no step multiplies by
// alpha^-k; the conversion to powers of y takes them so. Otherwise T_k is multiplied by
// alpha^-k and the factors are the f_k, g_k themselves.
//
// The T_k: A dense enough (an eighth of its (dx + 1)(dy + 1) terms) is laid out by rows of
// A(x, alpha y) and shifted by one in y, one pass of additions per step (taylor_pass_block);
// otherwise each T_k is a walk over the terms with the binomials binom(j, k). With `ready`, A is
// not read from in.Ac, in.Am: A(x, alpha y) is given by rows in R10.
template <class Sums>
Lift1Result lift(const Lift1Input& in, const WorkRegions& R, bool ready, BivarRows f, BivarRows g, const Sums& sums,
                 int tasks = 1) {
    std::uint64_t* const Ac = in.Ac.data();
    const std::int64_t* const Am = in.Am.data();
    const int nA = static_cast<int>(in.Ac.size());
    const std::uint64_t* const f0 = in.f0.coef;
    const std::uint64_t* const g0 = in.g0.coef;
    const int df = in.f0.deg, dg = in.g0.deg, dx = R.dx, dy = R.dy;
    const std::uint64_t alpha = in.alpha;
    const Modulus& mod = in.mod;
    const std::int64_t p = mod.sp();
    std::uint64_t** const F = f.rows;
    int* const Fdeg = f.deg;
    std::uint64_t** const G = g.rows;
    int* const Gdeg = g.deg;
    Lift1Result result;
    result.dy = dy;
    const auto failed = [&result](Lift1End why) {
        result.end = why;
        return result;
    };
    if (df + dg != dx) return failed(Lift1End::kDegreesDiffer);
    // The corrections f_k, g_k (k >= 1) stay below degrees df and dg: the leading coefficient
    // of A in x, the run ending at the top term (the column dx of the rows), must be free of y.
    const int m = dx + 1;
    if (ready ? y_in_column(R.R10, m, dy, dx) : nA > 0 && (Am[nA - 1] & kBiMask) != 0)
        return failed(Lift1End::kLeadingCoefficientY);

    const u64 P = mod.p();
    const ModRecip rec = mod.rec();

    polcopy64s(g0, dg, R.R1);
    polcopy64s(f0, df, R.R0);
    const GcdextDegrees gcd = polgcdext64s(R.R1, R.R0, dg, df, {R.R3, R.R2, nullptr}, R.R4, mod);
    const int dG = gcd.g, dS = gcd.s;
    if (dG > 0) return failed(Lift1End::kCommonFactor);

    start_lifted_factors(in.f0, in.g0, f, g);
    if (dy <= 0) return result;  // A is free of y: f = f0, g = g0, and Ac times alpha^0 is Ac

    // Ac := A(x, alpha y), whose k-th Taylor coefficient at y = 1 is alpha^k a_k.
    u64* const binom = R.R8;
    u64* const rows = R.R10;
    bool shift = true;
    if (!ready) {
        vecpow64s(dy + 1, binom, alpha, mod);
        for (int t = 0; t < nA; ++t) Ac[t] = mulrec64(Ac[t], binom[Am[t] & kBiMask], rec);
        std::fill(binom, binom + dy + 1, u64{1});
        shift = 8LL * nA >= static_cast<long long>(m) * (dy + 1);
        if (shift) {
            std::fill(rows, rows + static_cast<long long>(m) * (dy + 1), u64{0});
            for (int t = 0; t < nA; ++t) rows[(Am[t] & kBiMask) * m + bi_high(Am[t])] = Ac[t];
        }
    }
    const u64 u = static_cast<u64>(modinv64s(static_cast<std::int64_t>(alpha), p));
    const CofactorSolver solve({in.g0, in.f0, {R.R2, dS}}, mod,
                               {dx < kCofactorTableDegree ? R.R9 : nullptr, R.R4, tasks});

    int sF = 0, sG = 0;  // the highest k with f_k, resp. g_k, nonzero
    u64 c = 1;           // alpha^-k
    int shifted = 0;     // passes of the shift done: rows below it are final
    for (int k = 1; sF + sG < dy; ++k) {
        if (k > dy) return failed(Lift1End::kNotEnded);  // the rows and the transform columns end here
        const u64* Tk = R.R0;
        int da;
        if (shift) {
            // Passes shifted ... shifted + kShiftSweep - 1 in one sweep when T_k is not final yet
            // (the columns are independent: pieces of at least 128).
            if (shifted <= k) {
                split_range(m, tasks, 128, 8, [&](int lo, int hi) {
                    taylor_passes_block({rows + lo, m}, shifted, kShiftSweep, dy, hi - lo, false, mod);
                });
                shifted += kShiftSweep;
            }
            Tk = rows + static_cast<long long>(k) * m;
            da = top_degree(Tk, dx);
        } else {
            // After this pass binom[i] = binom(i + k, k): binom[j - k] = binom(j, k).
            for (int i = 1; i <= dy - k; ++i) binom[i] = add64s(binom[i], binom[i - 1], P);
            da = polbivarkeval64s(SparseView{in.Ac, in.Am}, binom, R.R0, dx, k, mod);
        }
        if constexpr (!Sums::kScaled) {
            c = k == 1 ? u : mulrec64(u, c, rec);
            if (Tk != R.R0) polcopy64s(Tk, da, R.R0);
            Tk = R.R0;
            VECSMULREC64s(R.R0, da + 1, c, mod);
        }

        const int dP = sums(k, sF, sG, f, g, R.R6);
        if (dP > dx) result.sum_above_dx = true;
        const int de = polsub64s(Tk, R.R6, R.R0, da, dP, mod);

        DiosolOut out{F[k], G[k]};
        result.solve = solve({R.R0, de}, out);
        if (!result.solve.solved()) return failed(Lift1End::kSolveFailed);
        const int dfk = out.dsigma, dgk = out.dtau;
        Fdeg[k + 1] = dfk;
        if (dfk >= 0) Fdeg[0] = sF = k;
        Gdeg[k + 1] = dgk;
        if (dgk >= 0) Gdeg[0] = sG = k;
    }

    rows_to_powers(f, alpha, mod, Sums::kScaled);
    rows_to_powers(g, alpha, mod, Sums::kScaled);
    return result;
}

// The least power of two above d (1 for d < 1).
int power_of_two_above(int d) {
    int n = 1;
    while (n <= d) n <<= 1;
    return n;
}

// Whether kept transforms over r moduli of n points beat classical product sums for A of
// degrees dx, dy. Over a lifting of about dy^2 / 4 pairs of coefficients, a pair costs about
// dx^2 / 4 products classically and r n products through the transforms, and every step
// transforms and interpolates its coefficients (r n log2 n per step); fitted to
// bench/hensel1_bench.cpp (BM_BivariateLifting, BM_BivariateCutoff): the transforms pay when
// dx^2 dy > r n (a dy + b log2 n), with a = 4.4, b = 128 for the 128-bit sums and a = 9.5,
// b = 250 when both paths sum in vector lanes (p < 2^31: the classical products gain more from
// the lanes than the transforms, whose butterflies are partly scalar).
bool transforms_pay(int dx, int dy, int r, int n, bool lanes) {
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    const double a = lanes ? 9.5 : 4.4, b = lanes ? 250.0 : 128.0;
    const double lhs = static_cast<double>(dx) * dx * dy;
    const double rhs = static_cast<double>(r) * n * (a * dy + b * lg);
    return lhs > rhs;
}

}  // namespace

namespace {

// The classical lifting: product sums in vector lanes below 2^31, in 128-bit sums above.
Lift1Result lift_classical(const Lift1Input& in, const WorkRegions& R, bool ready, BivarRows F, BivarRows G,
                           int tasks = 1) {
    const u64 P = in.mod.p();
    if (P < kNarrowPrimeLimit)
        return lift(in, R, ready, F, G, NarrowClassicalSums{R.R11, in.f0.deg + R.dx + 1, in.f0.deg, NarrowPrime(P)},
                    tasks);
    return lift(in, R, ready, F, G, ClassicalSums{R.R4, in.mod}, tasks);
}

// The regions of W for A given by its terms, of A's degrees.
WorkRegions regions_of_terms(const Lift1Input& in, std::uint64_t* W) {
    const auto nA = static_cast<int>(in.Am.size());
    return WorkRegions(W, polnsparsedeg64s(in.Am.data(), nA, 2, 1), polnsparsedeg64s(in.Am.data(), nA, 2, 2));
}

}  // namespace

Lift1Result HenselLift1(const Lift1Input& in, BivarRows F, BivarRows G, std::uint64_t* W,
                        const Hensel1Transforms& transforms) {
    const WorkRegions R = regions_of_terms(in, W);
    if (transforms.n == 0) return lift_classical(in, R, false, F, G);
    const std::int64_t p = in.mod.sp();
    const OwnTableSums sums{HatRows{transforms.Fhat},
                            HatRows{transforms.Ghat},
                            transforms.T,
                            transforms.Tinv,
                            transforms.n,
                            static_cast<u64>(modinv64s(transforms.n, p)),
                            R.R4,
                            in.mod};
    return lift(in, R, false, F, G, sums);
}

bool admits_hensel1_length(int dx, const Modulus& mod) noexcept {
    return (mod.p() - 1) % static_cast<u64>(power_of_two_above(dx)) == 0;
}

ProductPlan ProductPlan::choose(int dx, int dy, const Modulus& mod) {
    if (dy < 2) return ProductPlan{};  // no step has a sum of two or more products
    ProductPlan plan = transforms(dx, dy, mod, false);
    const int r = plan.kind_ == Kind::kOwnTables ? 1 : plan.moduli_;
    if (!transforms_pay(dx, dy, r, plan.n_, plan.kind_ == Kind::kNarrowTransforms)) return ProductPlan{};
    return plan;
}

ProductPlan ProductPlan::transforms(int dx, int dy, const Modulus& mod, bool word_primes) {
    const std::int64_t p = mod.sp();
    const u64 P = mod.p();
    ProductPlan plan;
    // P_k = sum f_i g_{k-i} with i, k - i >= 1 has degree at most dx - 2: n > dx - 2 points.
    const int n = power_of_two_above(dx - 2);
    const double terms = static_cast<double>(std::max(dy, 1)) * (dx + 1);
    if (P < kNarrowPrimeLimit) {
        if (!word_primes && (P - 1) % static_cast<u64>(n) == 0) {
            const auto root = static_cast<u64>(powmod64s(smallest_primitive_element(mod), (p - 1) / n, p));
            plan.kind_ = Kind::kNarrowTransforms;
            plan.n_ = n;
            plan.moduli_ = 1;
            plan.own_ = true;
            plan.narrow_ntt_[0] = make_narrow_ntt(n, P, root);
            return plan;
        }
        const int r = narrow_primes_needed(terms, mod);
        if (r > 0 && n <= (1 << kNarrowPrimeTwoAdicity)) {
            plan.kind_ = Kind::kNarrowTransforms;
            plan.n_ = n;
            plan.moduli_ = r;
            for (int m = 0; m < r; ++m)
                plan.narrow_ntt_[m] = make_narrow_ntt(n, kNarrowPrimes[m], narrow_prime_root(m, n));
            plan.narrow_crt_ = NarrowCrt(r, mod);
            return plan;
        }
    }
    constexpr u64 kWordLimit = u64{1} << 62;
    if (!word_primes && P < kWordLimit && (P - 1) % static_cast<u64>(n) == 0) {
        const auto root = static_cast<u64>(powmod64s(smallest_primitive_element(mod), (p - 1) / n, p));
        plan.kind_ = Kind::kWordTransforms;
        plan.n_ = n;
        plan.moduli_ = 1;
        plan.own_ = true;
        plan.ntt_[0] = make_ntt62(n, P, root);
        return plan;
    }
    const int H = power_of_two_above(dx);
    if (!word_primes && (P - 1) % static_cast<u64>(H) == 0) {  // p above 2^62: HenselLift1's transform
        const auto omega = static_cast<u64>(powmod64s(smallest_primitive_element(mod), (p - 1) / H, p));
        plan.kind_ = Kind::kOwnTables;
        plan.n_ = H;
        plan.T_ = owned_array(H);
        plan.Tinv_ = owned_array(H);
        MakeW64(H, omega, plan.T_.get(), mod);
        MakeW64(H, static_cast<u64>(modinv64s(static_cast<std::int64_t>(omega), p)), plan.Tinv_.get(), mod);
        return plan;
    }
    const int r = word_primes_needed(terms, mod);
    plan.kind_ = Kind::kWordTransforms;
    plan.n_ = n;
    plan.moduli_ = r;
    for (int m = 0; m < r; ++m) plan.ntt_[m] = make_ntt62(n, kWordPrimes[m].q, word_prime_root(m, n));
    plan.crt_ = CrtToP(r, mod);
    return plan;
}

long long ProductPlan::kept_words(int dy) const noexcept {
    switch (kind_) {
        case Kind::kClassical:
            return 0;
        case Kind::kOwnTables:
            return 2LL * n_ * (dy + 1);
        case Kind::kWordTransforms:
            return static_cast<long long>(moduli_) * n_ * (2LL * dy + 1);
        case Kind::kNarrowTransforms:
            return static_cast<long long>(moduli_) * (2LL * std::max(dy, 1) * packed_words(n_) + 2LL * n_);
    }
    return 0;
}

namespace {

// hensel_lift1 on A given by terms or, when `ready`, by the rows in R10.
Lift1Result lift_with_plan(const Lift1Input& in, const WorkRegions& R, bool ready, BivarRows F, BivarRows G,
                           const ProductPlan& plan, const Lift1Work& work) {
    const int dy = R.dy;
    switch (plan.kind()) {
        case ProductPlan::Kind::kClassical:
            break;
        case ProductPlan::Kind::kOwnTables: {
            const int n = plan.length();
            const long long stride = dy + 1;
            const std::int64_t p = in.mod.sp();
            const OwnTableSums sums{HatRows{nullptr, work.kept, stride},
                                    HatRows{nullptr, work.kept + n * stride, stride},
                                    plan.T(),
                                    plan.Tinv(),
                                    n,
                                    static_cast<u64>(modinv64s(n, p)),
                                    R.R4,
                                    in.mod};
            return lift(in, R, ready, F, G, sums);
        }
        case ProductPlan::Kind::kWordTransforms:
            return lift(in, R, ready, F, G, WordSums{plan, work.kept, std::max(dy, 1), in.f0.deg + in.g0.deg},
                        work.tasks);
        case ProductPlan::Kind::kNarrowTransforms:
            return lift(in, R, ready, F, G,
                        NarrowWordSums{plan, work.kept, std::max(dy, 1), in.f0.deg + in.g0.deg, work.tasks},
                        work.tasks);
    }
    return lift_classical(in, R, ready, F, G, work.tasks);
}

}  // namespace

Lift1Result hensel_lift1(const Lift1Input& in, BivarRows F, BivarRows G, const ProductPlan& plan,
                         const Lift1Work& work) {
    return lift_with_plan(in, regions_of_terms(in, work.W), false, F, G, plan, work);
}

std::uint64_t* hensel1_rows(std::uint64_t* W, int dx, int dy) noexcept { return WorkRegions(W, dx, dy).R10; }

Lift1Result hensel_lift1_rows(const Lift1Input& in, int dx, int dy, BivarRows F, BivarRows G, const ProductPlan& plan,
                              const Lift1Work& work) {
    return lift_with_plan(in, WorkRegions(work.W, dx, dy), true, F, G, plan, work);
}

}  // namespace LIFT_BUILD
}  // namespace lift
