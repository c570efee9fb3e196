// Quadratic bivariate Hensel lifting: blocks of Taylor coefficients in u = y / alpha - 1, each
// block found from the ones below by products of bivariate polynomials (Kronecker substitution
// into number-theoretic transforms) and divisions by f through the lifted inverse of its reverse.
#include "hensel/quadratic_lift.hpp"

#include "arith/modmul.hpp"
#include "arith/residue.hpp"
#include "base/alloc.hpp"
#include "dense/dense.hpp"
#include "dense/gcdext.hpp"
#include "dense/narrow_sums.hpp"
#include "dense/taylor_shift.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt62.hpp"
#include "fft/primitive.hpp"
#include "hensel/bivariate.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <cstdio>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

constexpr int kMaxLog = 41;               // transforms up to 2^40 points
constexpr u64 kWordLimit = u64{1} << 62;  // p itself is a transform prime only below it
constexpr int kShiftSweep = 4;            // passes of a Taylor shift in one sweep down the rows

// A new array of n words, n counted in 64 bits (the sizes here are products of two degrees).
Owned<u64> owned_words(long long n) {
    return Owned<u64>(static_cast<u64*>(allocate(detail::checked_bytes(n, sizeof(u64)))));
}

// A word array that keeps the largest size asked of it.
class Buffer {
public:
    u64* get(long long n) {
        if (n > size_) {
            data_ = owned_words(n);
            size_ = n;
        }
        return data_.get();
    }

private:
    Owned<u64> data_;
    long long size_ = 0;
};

// Truncated products of bivariate polynomials over Z_p. A polynomial is a block of rows by
// powers of u, row j at P + j * ld holding `a` words (the coefficients of x^0 ... x^(a-1)).
// The product is formed through Kronecker substitution, u = z^S with S = a + b - 1, as one
// cyclic convolution of a power-of-two length N: over p itself when N divides p - 1, otherwise
// over as many transform primes as the largest coefficient sum needs, brought back mod p by
// Chinese remaindering. For p < 2^31 the transforms run in vector lanes (fft/narrow_ntt.hpp, over
// p or the narrow primes), otherwise over p < 2^62 or the word primes (fft/ntt62.hpp). Rows
// below `w` of the result are not wanted, so the rows of the full product above the truncation
// may wrap onto them: N need only exceed the full length less w rows.
class KroneckerProducts {
public:
    explicit KroneckerProducts(std::int64_t p) : p_(p), P_(static_cast<u64>(p)) {
        if (P_ < kWordLimit) {
            u64 e = 0;
            while (((P_ - 1) >> e & 1) == 0) ++e;
            own_log_ = static_cast<int>(std::min<u64>(e, kMaxLog - 1));
            if (own_log_ >= 4) {
                const std::int64_t g = smallest_primitive_element(p);
                own_root_ = static_cast<u64>(powmod64s(g, (p - 1) >> own_log_, p));
            } else {
                own_log_ = -1;
            }
        }
    }

    // R rows w ... L-1 (row j at R + (j - w) * ldr, a + b - 1 words) := those of A * B mod u^L,
    // A of La rows of a words (stride lda), B of Lb rows of b words (stride ldb).
    void mul(const u64* A, int a, int La, long long lda, const u64* B, int b, int Lb, long long ldb, u64* R,
             long long ldr, int L, int w) {
        La = std::min(La, L);
        Lb = std::min(Lb, L);
        const int S = a + b - 1;
        if (a <= 0 || b <= 0 || La <= 0 || Lb <= 0) {
            for (int j = w; j < L && S > 0; ++j) std::fill(R + (j - w) * ldr, R + (j - w) * ldr + S, u64{0});
            return;
        }
        const int top = std::min(L, La + Lb - 1);  // rows of the product that can be non-zero
        const long long full = static_cast<long long>(La + Lb - 1) * S;
        const long long least = std::max(static_cast<long long>(top) * S, full - static_cast<long long>(w) * S);
        int lg = 0;
        while ((1LL << lg) < least) ++lg;
        const long long N = 1LL << lg;
        const double terms = static_cast<double>(std::min(La, Lb)) * std::min(a, b);
        const bool own = lg <= own_log_;
        const bool narrow =
            P_ < kNarrowPrimeLimit && (own || (lg <= kNarrowPrimeTwoAdicity && narrow_primes_needed(terms, P_) > 0));
        const int r = own ? 1 : narrow ? narrow_primes_needed(terms, P_) : word_primes_needed(terms, P_);
        u64* y = y_.get(N);
        for (int m = 0; m < r; ++m) {
            u64* x = x_[m].get(N);
            if (narrow) {
                const NarrowNtt& t = own ? own_narrow_table(lg) : narrow_table(m, lg);
                pack(A, a, La, lda, S, N, t.q, x);
                pack(B, b, Lb, ldb, S, N, t.q, y);
                narrow_ntt_forward(t, x);
                narrow_ntt_forward(t, y);
                const Barrett64 red(t.q);
                for (long long i = 0; i < N; ++i) x[i] = red.reduce(x[i] * y[i]);
                narrow_ntt_inverse(t, x);
            } else {
                const Ntt62& t = own ? own_table(lg) : word_table(m, lg);
                pack(A, a, La, lda, S, N, t.q, x);
                pack(B, b, Lb, ldb, S, N, t.q, y);
                ntt62_forward(t, x);
                ntt62_forward(t, y);
                const ModRecip rec = recip1(t.q);
                for (long long i = 0; i < N; ++i) x[i] = mulrec64(x[i], y[i], rec);
                ntt62_inverse(t, x);
            }
        }
        for (int j = w; j < top; ++j) {
            u64* out = R + (j - w) * ldr;
            const long long at = static_cast<long long>(j) * S;
            if (own) {
                std::copy(x_[0].get(N) + at, x_[0].get(N) + at + S, out);
                continue;
            }
            u64 res[kMaxNarrowPrimes];
            for (int i = 0; i < S; ++i) {
                for (int m = 0; m < r; ++m) res[m] = x_[m].get(N)[at + i];
                out[i] = narrow ? narrow_crt_for(r)(res) : crt_for(r)(res);
            }
        }
        for (int j = std::max(w, top); j < L; ++j) std::fill(R + (j - w) * ldr, R + (j - w) * ldr + S, u64{0});
    }

private:
    // The rows of A (residues mod p) mod q at z^(j S + i), zeros elsewhere up to N.
    static void pack(const u64* A, int a, int La, long long lda, int S, long long N, u64 q, u64* x) {
        std::fill(x, x + N, u64{0});
        for (int j = 0; j < La; ++j) {
            const u64* row = A + j * lda;
            u64* to = x + static_cast<long long>(j) * S;
            for (int i = 0; i < a; ++i) {
                u64 v = row[i];
                v -= v >= q ? q : 0;  // p < 3q for every transform prime q taken for p
                v -= v >= q ? q : 0;
                to[i] = v;
            }
        }
    }

    // The root of order 2^lg over p.
    [[nodiscard]] u64 own_root(int lg) const {
        u64 root = own_root_;
        for (int e = own_log_; e > lg; --e) root = mul64s(root, root, P_);
        return root;
    }

    const Ntt62& own_table(int lg) {
        Ntt62& t = own_[lg];
        if (t.n == 0) t = make_ntt62(1 << lg, P_, own_root(lg));
        return t;
    }

    const NarrowNtt& own_narrow_table(int lg) {
        NarrowNtt& t = own_narrow_[lg];
        if (t.n == 0) t = make_narrow_ntt(1 << lg, P_, own_root(lg));
        return t;
    }

    const Ntt62& word_table(int m, int lg) {
        Ntt62& t = word_[m][lg];
        if (t.n == 0) t = make_ntt62(1 << lg, kWordPrimes[m].q, word_prime_root(m, 1 << lg));
        return t;
    }

    const NarrowNtt& narrow_table(int m, int lg) {
        NarrowNtt& t = narrow_[m][lg];
        if (t.n == 0) t = make_narrow_ntt(1 << lg, kNarrowPrimes[m], narrow_prime_root(m, 1 << lg));
        return t;
    }

    const CrtToP& crt_for(int r) {
        if (crt_[r].primes() != r) crt_[r] = CrtToP(r, P_);
        return crt_[r];
    }

    const NarrowCrt& narrow_crt_for(int r) {
        if (narrow_crt_[r].primes() != r) narrow_crt_[r] = NarrowCrt(r, P_);
        return narrow_crt_[r];
    }

    std::int64_t p_;
    u64 P_;
    int own_log_ = -1;  // the largest transform over p itself (log2), -1 for none
    u64 own_root_ = 0;  // of order 2^own_log_
    Ntt62 own_[kMaxLog];
    NarrowNtt own_narrow_[kMaxLog];
    Ntt62 word_[kMaxWordPrimes][kMaxLog];
    NarrowNtt narrow_[kMaxNarrowPrimes][kNarrowPrimeTwoAdicity + 1];
    CrtToP crt_[kMaxWordPrimes + 1];
    NarrowCrt narrow_crt_[kMaxNarrowPrimes + 1];
    Buffer x_[kMaxNarrowPrimes], y_;
};

// The lifting of the Taylor rows a(x, u) (rows 0 ... dy of dx + 1 words) from f0, g0 with
// df, dg >= 1: f, g mod u^(dy + 1) by doubling steps. Every block is laid out by rows of a
// fixed stride: f (df + 1), g (dg + 1), s (df), t (dg), h (m = dx - 1: the inverse of the
// reverse of f mod x^m, the divisor of the quotients by f).
class Doubling {
public:
    Doubling(const u64* a, int dx, int dy, const u64* f0, int df, const u64* g0, int dg, const u64* s0, int ds,
             const u64* t0, int dt, std::int64_t p)
        : a_(a),
          dx_(dx),
          dy_(dy),
          df_(df),
          dg_(dg),
          m_(dx - 1),
          L_(dy + 1),
          half_(L_ / 2 + 1),
          p_(p),
          P_(static_cast<u64>(p)),
          mul_(p) {
        f_ = owned_words(static_cast<long long>(L_) * (df + 1));
        g_ = owned_words(static_cast<long long>(L_) * (dg + 1));
        s_ = owned_words(static_cast<long long>(L_) * df);
        t_ = owned_words(static_cast<long long>(L_) * dg);
        h_ = owned_words(static_cast<long long>(L_) * m_);
        const long long wide = 2LL * dx + 1;  // the widest product row
        for (auto& w : work_) w = owned_words(half_ * wide);
        // The words of x^df in f and x^dg in g stay zero above row 0.
        std::fill(f_.get(), f_.get() + static_cast<long long>(L_) * (df + 1), u64{0});
        std::fill(g_.get(), g_.get() + static_cast<long long>(L_) * (dg + 1), u64{0});
        std::fill(s_.get(), s_.get() + df, u64{0});
        std::fill(t_.get(), t_.get() + dg, u64{0});
        polcopy64s(f0, df, f_.get());
        polcopy64s(g0, dg, g_.get());
        polcopy64s(s0, ds, s_.get());
        polcopy64s(t0, dt, t_.get());
        reverse_inverse(f0);
    }

    // f and g mod u^(dy + 1).
    void run() {
        for (int k = 1; k < L_;) {
            const int K = std::min(2 * k, L_);
            lift_factors(k, K);
            if (K < L_) {
                lift_reverse_inverse(k, K);
                lift_cofactors(k, K);
            }
            k = K;
        }
    }

    [[nodiscard]] const u64* f_row(int j) const noexcept { return f_.get() + static_cast<long long>(j) * (df_ + 1); }
    [[nodiscard]] const u64* g_row(int j) const noexcept { return g_.get() + static_cast<long long>(j) * (dg_ + 1); }

private:
    // h row 0: 1 / rev(f0) mod x^m, rev(f0) = x^df f0(1/x), by the classical recurrence.
    void reverse_inverse(const u64* f0) {
        u64* h = h_.get();
        const ModRecip rec = recip1(P_);
        const u64 c = static_cast<u64>(modinv64s(static_cast<std::int64_t>(f0[df_]), p_));
        for (int i = 0; i < m_; ++i) {
            u64 acc = i == 0 ? 1 : 0;
            for (int j = 1; j <= std::min(i, df_); ++j) acc = sub64s(acc, mulrec64(f0[df_ - j], h[i - j], rec), P_);
            h[i] = mulrec64(acc, c, rec);
        }
    }

    // Rows k ... K-1 of f and g: e = (a - f g) / u^k mod u^(K-k), then one solve.
    void lift_factors(int k, int K) {
        const int d = K - k, dx = dx_;
        u64* fg = work_[0].get();
        u64* e = work_[1].get();
        mul_.mul(f_.get(), df_ + 1, k, df_ + 1, g_.get(), dg_ + 1, k, dg_ + 1, fg, dx + 1, K, k);
        for (long long j = 0; j < d; ++j) {
            const u64* aj = a_ + static_cast<long long>(k + j) * (dx + 1);
            for (int i = 0; i < dx; ++i) e[j * dx + i] = sub64s(aj[i], fg[j * (dx + 1) + i], P_);
        }
        solve(e, d, f_.get() + static_cast<long long>(k) * (df_ + 1), df_ + 1, g_.get() + k * (dg_ + 1), dg_ + 1,
              false);
    }

    // Rows k ... K-1 of h from f mod u^K: rev(f) h = 1 + u^k E, h := h - u^k h E (mod x^m).
    void lift_reverse_inverse(int k, int K) {
        const int d = K - k, m = m_, mr = std::min(df_ + 1, m);
        u64* rf = work_[0].get();
        u64* fh = work_[1].get();
        u64* he = work_[2].get();
        for (int j = 0; j < K; ++j)
            for (int i = 0; i < mr; ++i) rf[static_cast<long long>(j) * mr + i] = f_row(j)[df_ - i];
        mul_.mul(rf, mr, K, mr, h_.get(), m, k, m, fh, mr + m - 1, K, k);
        for (long long j = 0; j < d; ++j) std::copy(fh + j * (mr + m - 1), fh + j * (mr + m - 1) + m, rf + j * m);
        mul_.mul(h_.get(), m, d, m, rf, m, d, m, he, 2 * m - 1, d, 0);
        u64* hk = h_.get() + static_cast<long long>(k) * m;
        for (long long j = 0; j < d; ++j)
            for (int i = 0; i < m; ++i) hk[j * m + i] = neg64s(he[j * (2 * m - 1) + i], P_);
    }

    // Rows k ... K-1 of s and t from f, g mod u^K: s g + t f = 1 + u^k b, and (s, t) less the
    // solution of b.
    void lift_cofactors(int k, int K) {
        const int d = K - k, dx = dx_;
        u64* sg = work_[0].get();
        u64* tf = work_[1].get();
        mul_.mul(s_.get(), df_, k, df_, g_.get(), dg_ + 1, K, dg_ + 1, sg, dx, K, k);
        mul_.mul(t_.get(), dg_, k, dg_, f_.get(), df_ + 1, K, df_ + 1, tf, dx, K, k);
        for (long long i = 0; i < static_cast<long long>(d) * dx; ++i) sg[i] = add64s(sg[i], tf[i], P_);
        solve(sg, d, s_.get() + static_cast<long long>(k) * df_, df_, t_.get() + static_cast<long long>(k) * dg_, dg_,
              true);
    }

    // sigma g + tau f = e mod u^d (e: d rows of dx words, in work_[0] or work_[1]) with
    // sigma = rem(s e, f) below degree df and tau = t e + quo(s e, f) g below degree dg, written
    // (negated when `negate`) to d rows of stride lds, ldt.
    void solve(const u64* e, int d, u64* sigma, long long lds, u64* tau, long long ldt, bool negate) {
        const int dx = dx_, df = df_, dg = dg_, m = m_;
        const int nse = df + dx - 1;  // s e; its quotient by f has m words
        u64* se = work_[2].get();
        u64* rq = work_[3].get();
        u64* q = work_[4].get();
        u64* prod = work_[5].get();
        mul_.mul(s_.get(), df, d, df, e, dx, d, dx, se, nse, d, 0);
        for (long long j = 0; j < d; ++j)
            for (int i = 0; i < m; ++i) rq[j * m + i] = se[static_cast<long long>(j) * nse + nse - 1 - i];
        mul_.mul(rq, m, d, m, h_.get(), m, d, m, prod, 2 * m - 1, d, 0);
        for (long long j = 0; j < d; ++j)
            for (int i = 0; i < m; ++i) q[j * m + i] = prod[static_cast<long long>(j) * (2 * m - 1) + m - 1 - i];
        mul_.mul(q, m, d, m, f_.get(), df + 1, d, df + 1, prod, nse, d, 0);
        for (int j = 0; j < d; ++j)
            for (int i = 0; i < df; ++i) {
                const long long at = static_cast<long long>(j) * nse + i;
                const u64 v = sub64s(se[at], prod[at], P_);
                sigma[j * lds + i] = negate ? neg64s(v, P_) : v;
            }
        const int nte = dg + dx - 1;  // t e and q g
        mul_.mul(t_.get(), dg, d, dg, e, dx, d, dx, se, nte, d, 0);
        mul_.mul(q, m, d, m, g_.get(), dg + 1, d, dg + 1, prod, nte, d, 0);
        for (int j = 0; j < d; ++j)
            for (int i = 0; i < dg; ++i) {
                const long long at = static_cast<long long>(j) * nte + i;
                const u64 v = add64s(se[at], prod[at], P_);
                tau[j * ldt + i] = negate ? neg64s(v, P_) : v;
            }
    }

    const u64* a_;
    int dx_, dy_, df_, dg_, m_, L_;
    long long half_;  // rows of a block of new coefficients, at most
    std::int64_t p_;
    u64 P_;
    KroneckerProducts mul_;
    Owned<u64> f_, g_, s_, t_, h_;
    Owned<u64> work_[6];
};

// Rows 0 ... dy of A(x, alpha (1 + u)) by powers of u (dx + 1 words each) from A sparse.
void taylor_rows(const u64* Ac, const std::int64_t* Am, int nA, int dx, int dy, u64 alpha, std::int64_t p, u64* rows) {
    const auto P = static_cast<u64>(p);
    const long long w = dx + 1;
    std::fill(rows, rows + w * (dy + 1), u64{0});
    Owned<u64> pw = owned_array(dy + 1);
    vecpow64s(dy + 1, pw.get(), alpha, p);
    const ModRecip rec = recip1(P);
    for (int t = 0; t < nA; ++t) {
        const auto j = static_cast<int>(Am[t] & kBiMask);
        rows[j * w + bi_high(Am[t])] = mulrec64(Ac[t], pw[j], rec);
    }
    for (int s = 0; s < dy; s += kShiftSweep) taylor_passes_block(rows, w, s, kShiftSweep, dy, dx + 1, false, P);
}

// The rows of the factors where the linear lifting stops (its D arrays), then to powers of y.
// fd and gd: the x-degrees of rows 0 ... dy. Returns 0 when the degrees never add up to dy.
template <class RowF, class RowG>
int finish(const RowF& frow, const int* fd, int df, const RowG& grow, const int* gd, int dg, int dy, u64 alpha,
           std::int64_t p, u64** F, int* Fdeg, u64** G, int* Gdeg) {
    int sF = 0, sG = 0, stop = -1;
    for (int k = 1; k <= dy; ++k) {
        if (fd[k] >= 0) sF = k;
        if (gd[k] >= 0) sG = k;
        if (sF + sG >= dy) {
            stop = k;
            break;
        }
    }
    if (stop < 0) {
        std::printf("Hensel1: lifting did not end within dy=%d steps\n", dy);
        return 0;
    }
    for (int k = 1; k <= stop; ++k) {
        std::copy(frow(k), frow(k) + df + 1, F[k]);
        std::copy(grow(k), grow(k) + dg + 1, G[k]);
        Fdeg[k + 1] = fd[k];
        Gdeg[k + 1] = gd[k];
    }
    Fdeg[0] = sF;
    Gdeg[0] = sG;
    scaled_rows_to_powers(Fdeg, F, alpha, p);
    scaled_rows_to_powers(Gdeg, G, alpha, p);
    return 1;
}

}  // namespace

void bivariate_product(const std::uint64_t* A, int a, int La, const std::uint64_t* B, int b, int Lb, std::uint64_t* R,
                       std::int64_t p) {
    if (a < 1 || b < 1 || La < 1 || Lb < 1) return;
    KroneckerProducts products(p);
    products.mul(A, a, La, a, B, b, Lb, b, R, a + b - 1, La + Lb - 1, 0);
}

int quadratic_lift(const std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* f0, int df,
                   const std::uint64_t* g0, int dg, std::uint64_t alpha, std::int64_t p, std::uint64_t** F, int* Fdeg,
                   std::uint64_t** G, int* Gdeg) {
    const int dx = polnsparsedeg64s(Am, nA, 2, 1);
    const int dy = polnsparsedeg64s(Am, nA, 2, 2);
    if (df + dg != dx) {
        std::printf("error in HenselLift1: df+dg <> deg(A,x)");
        return 0;
    }
    if (nA > 0 && (Am[nA - 1] & kBiMask) != 0) {
        std::printf("Hensel1: leading coefficient in x depends on y\n");
        return 0;
    }
    const auto P = static_cast<u64>(p);
    const int w = std::max(df, dg) + 1;
    Owned<u64> gcd_work = owned_array(7 * w);
    u64 *A = gcd_work.get(), *B = A + w, *gcd = B + w, *s0 = gcd + w, *t0 = s0 + w, *W = t0 + w;
    polcopy64s(g0, dg, A);
    polcopy64s(f0, df, B);
    int dG = -1, ds = -1, dt = -1;
    polgcdext64s(A, B, dg, df, gcd, s0, t0, &dG, &ds, &dt, W, p);
    if (dG > 0) {
        std::printf("Hensel1: deg(G)>0\n");
        return 0;
    }
    start_lifted_factors(f0, df, g0, dg, F, Fdeg, G, Gdeg);
    if (dy <= 0) return 1;

    const long long stride = dx + 1;
    Owned<u64> rows = owned_words(stride * (dy + 1));
    taylor_rows(Ac, Am, nA, dx, dy, alpha, p, rows.get());
    Owned<int> degs = owned_array<int>(2 * (dy + 1));
    int *fd = degs.get(), *gd = fd + dy + 1;

    if (df == 0 || dg == 0) {  // one factor is the constant image, the other A divided by it
        const ModRecip rec = recip1(P);
        const u64 c = static_cast<u64>(modinv64s(static_cast<std::int64_t>(df == 0 ? f0[0] : g0[0]), p));
        for (int j = 0; j <= dy; ++j) {
            u64* row = rows.get() + j * stride;
            for (int i = 0; i <= dx; ++i) row[i] = mulrec64(row[i], c, rec);
            const int d = top_degree(row, dx);
            (df == 0 ? gd : fd)[j] = d;
            (df == 0 ? fd : gd)[j] = j == 0 ? 0 : -1;
        }
        const u64* constant = df == 0 ? f0 : g0;
        const auto zero = [](int) {
            static const u64 z = 0;
            return &z;
        };
        const auto other = [&](int j) { return rows.get() + j * stride; };
        if (df == 0)
            return finish([&](int j) { return j == 0 ? constant : zero(j); }, fd, 0, other, gd, dg, dy, alpha, p, F,
                          Fdeg, G, Gdeg);
        return finish(
            other, fd, df, [&](int j) { return j == 0 ? constant : zero(j); }, gd, 0, dy, alpha, p, F, Fdeg, G, Gdeg);
    }

    Doubling lifting(rows.get(), dx, dy, f0, df, g0, dg, s0, ds, t0, dt, p);
    lifting.run();
    for (int j = 0; j <= dy; ++j) {
        fd[j] = top_degree(lifting.f_row(j), df);
        gd[j] = top_degree(lifting.g_row(j), dg);
    }
    return finish([&](int j) { return lifting.f_row(j); }, fd, df, [&](int j) { return lifting.g_row(j); }, gd, dg, dy,
                  alpha, p, F, Fdeg, G, Gdeg);
}

}  // namespace LIFT_BUILD
}  // namespace lift
