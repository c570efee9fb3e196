#include "hensel/fast_cofactors.hpp"

#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"
#include "fft/primitive.hpp"

#include <algorithm>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

constexpr u64 kWordLimit = u64{1} << 62;

// The least power of two >= d (1 for d < 1).
int power_of_two_from(int d) {
    int n = 1;
    while (n < d) n <<= 1;
    return n;
}

// The transform length of FastCofactors for degrees dA, dB.
int fast_cofactor_length(int dA, int dB) { return std::max(2, power_of_two_from(2 * std::max({dA, dB, 1}) - 1)); }

bool over_p(int n, std::uint64_t p) { return p < kWordLimit && (p - 1) % static_cast<u64>(n) == 0; }

// The narrow primes for products of length n over p, or 0 when they do not serve.
int narrow_moduli(int n, const Modulus& mod) {
    if (mod.p() >= kNarrowPrimeLimit || n > (1 << kNarrowPrimeTwoAdicity)) return 0;
    return narrow_primes_needed(static_cast<double>(n), mod);
}

}  // namespace

int TransformProducts::moduli_for(int n, const Modulus& mod) noexcept {
    if (over_p(n, mod.p())) return 1;
    const int r = narrow_moduli(n, mod);
    return r > 0 ? r : word_primes_needed(static_cast<double>(n), mod);
}

int fast_cofactor_moduli(int dA, int dB, const Modulus& mod) noexcept {
    return TransformProducts::moduli_for(fast_cofactor_length(dA, dB), mod);
}

TransformProducts::TransformProducts(int n, const Modulus& mod) : n_(n), p_(mod.p()) {
    const u64 p = p_;
    if (over_p(n, p)) {
        direct_ = true;
        r_ = 1;
        const auto P = static_cast<std::int64_t>(p);
        const auto root = static_cast<u64>(powmod64s(smallest_primitive_element(mod), (P - 1) / n, P));
        ntt_[0] = make_ntt62(n, p, root);
        return;
    }
    r_ = narrow_moduli(n, mod);
    if (r_ > 0) {
        narrow_ = true;
        for (int m = 0; m < r_; ++m) narrow_ntt_[m] = make_narrow_ntt(n, kNarrowPrimes[m], narrow_prime_root(m, n));
        narrow_crt_ = NarrowCrt(r_, mod);
        return;
    }
    r_ = word_primes_needed(static_cast<double>(n), mod);
    for (int m = 0; m < r_; ++m) ntt_[m] = make_ntt62(n, kWordPrimes[m].q, word_prime_root(m, n));
    crt_ = CrtToP(r_, mod);
}

void TransformProducts::forward(int m, std::uint64_t* V) const {
    if (narrow_)
        narrow_ntt_forward(narrow_ntt_[m], V);
    else
        ntt62_forward(ntt_[m], V);
}

void TransformProducts::inverse(int m, std::uint64_t* V) const {
    if (narrow_)
        narrow_ntt_inverse(narrow_ntt_[m], V);
    else
        ntt62_inverse(ntt_[m], V);
}

void TransformProducts::load(const std::uint64_t* a, int da, std::uint64_t* V, int m) const {
    const u64 q = modulus(m);
    if (direct_ || p_ <= q) {
        std::copy(a, a + da + 1, V);
    } else {
        // a residue mod p < 3 q (p < 2^63 for the word primes, p < 2^31 for the narrow ones)
        for (int i = 0; i <= da; ++i) {
            u64 x = a[i];
            x -= x >= 2 * q ? 2 * q : 0;
            V[i] = x - (x >= q ? q : 0);
        }
    }
    std::fill(V + da + 1, V + n_, u64{0});
}

void TransformProducts::transform(const std::uint64_t* a, int da, std::uint64_t* hat, std::uint64_t* W) const {
    for (int m = 0; m < r_; ++m) {
        load(a, da, W, m);
        forward(m, W);
        const u64 q = modulus(m);
        u64* h = hat + 2LL * m * n_;
        for (int i = 0; i < n_; ++i) {
            h[i] = W[i];
            // floor(w 2^32 / q) below 2^31, floor(w 2^64 / q) above
            h[n_ + i] = narrow_ ? (W[i] << 32) / q : shoup_quotient(W[i], q);
        }
    }
}

void TransformProducts::multiply(const std::uint64_t* a, int da, const std::uint64_t* hat, std::uint64_t* out,
                                 std::uint64_t* W) const {
    if (da < 0) {
        std::fill(out, out + n_, u64{0});
        return;
    }
    // Every modulus reads a before out (which may be a) is written.
    for (int m = 0; m < r_; ++m) load(a, da, W + static_cast<long long>(m) * n_, m);
    for (int m = 0; m < r_; ++m) {
        u64* V = W + static_cast<long long>(m) * n_;
        const u64 q = modulus(m);
        const u64* h = hat + 2LL * m * n_;
        forward(m, V);
        if (narrow_) {
            for (int i = 0; i < n_; ++i) {  // Shoup's product on 32 bits
                const u64 x = V[i] * h[i] - ((V[i] * h[n_ + i]) >> 32) * q;
                V[i] = x - (x >= q ? q : 0);
            }
        } else {
            for (int i = 0; i < n_; ++i) {
                const u64 x = mul_shoup_lazy(V[i], h[i], h[n_ + i], q);
                V[i] = x - (x >= q ? q : 0);
            }
        }
        inverse(m, V);
    }
    if (direct_) {
        std::copy(W, W + n_, out);
        return;
    }
    u64 res[kMaxNarrowPrimes];
    for (int i = 0; i < n_; ++i) {
        for (int m = 0; m < r_; ++m) res[m] = W[static_cast<long long>(m) * n_ + i];
        out[i] = narrow_ ? narrow_crt_(res) : crt_(res);
    }
}

FastCofactors::FastCofactors(const Cofactors& c, const Modulus& mod)
    : dA_(c.A.deg),
      dB_(c.B.deg),
      dS_(c.S.deg),
      L_(std::max({dA_, dB_, 1})),
      mod_(mod),
      products_(fast_cofactor_length(dA_, dB_), mod) {
    const u64 *A = c.A.coef, *B = c.B.coef, *S = c.S.coef;
    const int dA = dA_, dB = dB_, dS = dS_;
    const u64 P = mod_.p();
    if (dB < 1 || dA < 0 || dS >= dB) return;  // no solve through the products
    const long long n = products_.size(), hat = products_.hat_words();
    words_ = owned_array(static_cast<int>(4 * hat + products_.work_words() + 3 * n));
    Shat_ = words_.get();
    Bhat_ = Shat_ + hat;
    Ahat_ = Bhat_ + hat;
    Ihat_ = Ahat_ + hat;
    W_ = Ihat_ + hat;
    X_ = W_ + products_.work_words();
    Y_ = X_ + n;
    Z_ = Y_ + n;
    products_.transform(S, dS, Shat_, W_);
    products_.transform(B, dB, Bhat_, W_);
    products_.transform(A, dA, Ahat_, W_);
    reversed_inverse(B, X_);
    products_.transform(X_, top_degree(X_, L_ - 1), Ihat_, W_);
    // S A - 1 = 0 (mod B)?
    products_.multiply(S, dS, Ahat_, X_, W_);
    X_[0] = sub64s(X_[0], 1, P);
    const int d = std::max(dS + dA, 0);
    reduce(X_, top_degree(X_, d), X_);
    exact_ = top_degree(X_, dB - 1) < 0;
}

void FastCofactors::reversed_inverse(const std::uint64_t* B, std::uint64_t* I) const {
    const int K = power_of_two_from(L_);
    const u64 P = mod_.p();
    const ModRecip rec = mod_.rec();
    Owned<u64> h = owned_array(K), g = owned_array(K);
    for (int i = 0; i < K; ++i) h[i] = i <= dB_ ? B[dB_ - i] : 0;
    // The first k0 words classically: g_i = -g_0 sum_{j=1}^{i} h_j g_(i-j).
    const int k0 = std::min(K, 32);
    g[0] = static_cast<u64>(modinv64s(static_cast<std::int64_t>(h[0]), static_cast<std::int64_t>(P)));
    for (int i = 1; i < k0; ++i) {
        u64 s = 0;
        for (int j = 1; j <= std::min(i, dB_); ++j) s = add64s(s, mulrec64(h[j], g[i - j], rec), P);
        g[i] = neg64s(mulrec64(g[0], s, rec), P);
    }
    // From k words to 2k: h g = 1 + x^k c (mod x^2k), and g - x^k (g c mod x^k) is exact to 2k
    // words. Both products are cyclic of length 2k: the words k ... 2k-1 of (h mod x^2k) g,
    // of degree at most 3k - 2, and c g, of degree below 2k, take no wrapped word.
    for (int k = k0; k < K; k *= 2) {
        const TransformProducts t(2 * k, mod_);
        Owned<u64> hat = owned_array(static_cast<int>(t.hat_words())),
                   work = owned_array(static_cast<int>(t.work_words())), c = owned_array(2 * k);
        t.transform(g.get(), top_degree(g.get(), k - 1), hat.get(), work.get());
        t.multiply(h.get(), top_degree(h.get(), std::min(dB_, 2 * k - 1)), hat.get(), c.get(), work.get());
        std::copy(c.get() + k, c.get() + 2 * k, c.get());
        t.multiply(c.get(), top_degree(c.get(), k - 1), hat.get(), c.get(), work.get());
        for (int i = 0; i < k; ++i) g[k + i] = neg64s(c[i], P);
    }
    std::copy(g.get(), g.get() + L_, I);
}

void FastCofactors::quotient(const std::uint64_t* P, int dP, std::uint64_t* Q) const {
    const int lq = dP - dB_ + 1;
    // rev(P) = rev(Q) rev(B) (mod x^lq): rev(Q) = rev(P) I (mod x^lq).
    for (int i = 0; i < lq; ++i) Y_[i] = P[dP - i];
    products_.multiply(Y_, top_degree(Y_, lq - 1), Ihat_, Y_, W_);
    for (int i = 0; i < lq; ++i) Q[i] = Y_[lq - 1 - i];
}

void FastCofactors::reduce(const std::uint64_t* P, int dP, std::uint64_t* R) const {
    if (dP < dB_) {
        if (R != P) std::copy(P, P + dP + 1, R);
        std::fill(R + std::max(dP + 1, 0), R + dB_, u64{0});
        return;
    }
    const int dq = dP - dB_;
    quotient(P, dP, Z_);
    products_.multiply(Z_, top_degree(Z_, dq), Bhat_, Z_, W_);
    for (int i = 0; i < dB_; ++i) R[i] = sub64s(P[i], Z_[i], mod_.p());
}

DiosolResult FastCofactors::operator()(DenseRow Er, DiosolOut& out) const {
    const std::uint64_t* E = Er.coef;
    const int dE = Er.deg;
    if (dE >= dA_ + dB_ || dS_ >= dB_) return {DiosolEnd::kDegreesWrong, dA_, dB_, dE, dS_};
    std::uint64_t* sigma = out.sigma;
    std::uint64_t* tau = out.tau;
    const u64 P = mod_.p();
    // sigma = (E mod B) S mod B.
    reduce(E, dE, X_);
    const int dr = top_degree(X_, dB_ - 1);
    products_.multiply(X_, dr, Shat_, X_, W_);
    reduce(X_, dr < 0 || dS_ < 0 ? -1 : dr + dS_, sigma);
    const int ds = top_degree(sigma, dB_ - 1);
    out.dsigma = ds;
    // tau = (E - sigma A) quo B from the words dB ... dA + dB - 1.
    if (dA_ == 0) {
        out.dtau = -1;
        return {};
    }
    products_.multiply(sigma, ds, Ahat_, X_, W_);
    const int top = dA_ + dB_ - 1;
    for (int i = dB_; i <= top; ++i) X_[i] = sub64s(i <= dE ? E[i] : 0, X_[i], P);
    quotient(X_, top, tau);
    out.dtau = top_degree(tau, dA_ - 1);
    return {};
}

}  // namespace LIFT_BUILD
}  // namespace lift
