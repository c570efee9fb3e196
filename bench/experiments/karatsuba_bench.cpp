// Whether a Karatsuba middle range would pay between the classical product sums of the bivariate
// lifting and its kept transforms. Step k of the lifting forms sum_i f_i g_(k-i), about k
// products of polynomials in x of degree d ~ dx / 2, and each f_i, g_i is new once per lift.
// Three forms of one step of `pairs` products of degree d (pairs = 1: a single product), each
// coefficient prepared once as in the lifting (the step prepares its two new polynomials):
//  - BM_ClassicalStep: the lifting's classical sums, narrow_product_sum in vector lanes for
//    p < 2^31 (the new g copied into its padded row), polmul64s + poladd64s for 2^63 - 25;
//  - BM_KaratsubaStep/L: L Karatsuba levels summed in the evaluation domain: each polynomial is
//    evaluated once into 3^L blocks of b = ceil((d + 1) / 2^L) words, each block's sum over the
//    pairs is one call of the classical kernel above (so the reductions stay shared), and the
//    step interpolates once (L = 0 is the classical step);
//  - BM_TransformStep: the kept transforms: the two new polynomials transformed per modulus,
//    narrow_pair_sums (or 128-bit sums for the word primes) over the pairs at the points, one
//    inverse transform per modulus, Chinese remaindering unless the modulus is p itself.
// Arguments: prime (0: 2^31 - 1, 1: 469762049, 2: 2^63 - 25), d, pairs (, L).
//
// Outcome at 5916379, min of 3 (then build/release/bench/lift_bench, now
// build/release/bench/experiments/lift_experiments --benchmark_filter=Step
// --benchmark_repetitions=3 --benchmark_min_time=0.1; the 15-core Zen 3 KVM guest, otherwise
// quiet), microseconds per step, classical / best Karatsuba (levels) / transforms:
//   pairs  prime       d = 32              d = 64              d = 128             d = 256
//   1      2^31 - 1    0.26/0.47(1)/6.3    0.61/0.90(1)/12.9   1.78/2.11(1)/25.5   5.87/6.03(1)/55.3
//   1      469762049   0.25/0.45(1)/1.7    0.57/0.86(1)/3.7    1.71/2.01(1)/7.2    5.66/5.77(1)/15.7
//   1      2^63 - 25   1.01/1.09(1)/17.2   3.30/3.15(1)/36.7   11.7/10.0(2)/77.9   43.7/31.2(3)/165
//   20     2^31 - 1    2.58/2.99(1)/7.2    8.60/8.15(1)/14.5   29.7/25.0(2)/31.5   108/82.0(2)/69.1
//   20     469762049   2.52/2.85(1)/1.96   8.37/7.93(1)/4.94   29.3/24.3(2)/8.81   106/79.5(2)/21.0
//   20     2^63 - 25   19.7/19.7(1)/25.2   65.7/60.1(1)/52.9   233/181(2)/111      874/559(3)/236
//   80     2^31 - 1    10.7/11.1(1)/11.5   34.2/33.2(1)/25.6   121/109(1)/58.0     443/338(4)/134
//   80     469762049   10.7/10.8(1)/3.24   34.2/33.0(2)/7.55   117/104(3)/15.2     431/322(4)/41.2
//   80     2^63 - 25   79.6/81.0(1)/44.5   263/242(1)/93.6     933/735(2)/194      3500/2220(3)/403
// At d = 8 and 16 Karatsuba wins no case. It beats both other forms only for 2^31 - 1 at about 20
// pairs and d = 64 ... 128 (by 1.05 and 1.19 times), and for single products mod 2^63 - 25 at
// d >= 64 (1.05 ... 1.40 times polmul64s). Both classical forms run at the multiplier bound:
// 12.4 G products/s in the lanes at d = 256 against 18.9 G/s for BM_LaneMultiplierBound (same
// run), 1.51 G/s for polmul64s against 1.88 G/s for BM_ScalarMultiplierBound; a level saves a
// quarter of the products and adds linear passes, and with many pairs the kept transforms win
// from d = 32 ... 64 on. Evaluated blocks also take 3^L / 2^L times the storage.
// No Karatsuba middle range is wired into the lifting.
#include "arith/residue.hpp"
#include "bench/random_residues.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt62.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using lift::NarrowPrime;

constexpr u64 kPrimes[] = {2147483647ULL, 469762049ULL, 9223372036854775783ULL};

using lift::bench::random_residues;

using lift::add64s;
using lift::sub64s;

u64 pow_mod(u64 a, u64 e, u64 p) {
    u64 r = 1;
    for (; e != 0; e >>= 1, a = static_cast<u64>(static_cast<u128>(a) * a % p))
        if (e & 1) r = static_cast<u64>(static_cast<u128>(r) * a % p);
    return r;
}

int power_of_three(int L) {
    int r = 1;
    while (L-- > 0) r *= 3;
    return r;
}

// The operands of one step: `pairs` polynomials f_t and g_t of degree d, residues mod p.
struct StepInput {
    u64 p;
    int d, pairs;
    std::vector<u64> f, g;  // pairs rows of d + 1 words
    StepInput(u64 prime, int degree, int n)
        : p(prime),
          d(degree),
          pairs(n),
          f(random_residues(prime, static_cast<std::size_t>(n) * (degree + 1), 0x9e3779b97f4a7c15ULL)),
          g(random_residues(prime, static_cast<std::size_t>(n) * (degree + 1), 0x2545f4914f6cdd1dULL)) {}
    const u64* f_row(int t) const { return f.data() + static_cast<std::ptrdiff_t>(t) * (d + 1); }
    const u64* g_row(int t) const { return g.data() + static_cast<std::ptrdiff_t>(t) * (d + 1); }
};

// sum_t f_t g_(pairs-1-t) by L Karatsuba levels over blocks of b words, summed block by block.
class KaratsubaStep {
public:
    KaratsubaStep(const StepInput& in, int L)
        : in_(in),
          L_(L),
          b_((in.d + 1 + (1 << L) - 1) >> L),
          leaves_(power_of_three(L)),
          blen_(2 * b_ - 1),
          width_(3 * b_ - 2),
          M_(in.p < lift::kNarrowPrimeLimit ? NarrowPrime(in.p) : NarrowPrime()),
          fev_(static_cast<std::size_t>(in.pairs) * leaves_ * b_),
          gpad_(static_cast<std::size_t>(leaves_) * in.pairs * width_, 0),
          gev_(static_cast<std::size_t>(leaves_) * b_),
          src_(static_cast<std::size_t>(b_) << L, 0),
          scratch_(static_cast<std::size_t>(16 * b_) << L),
          res_(static_cast<std::size_t>(leaves_) * blen_),
          buf_(blen_),
          aptr_(static_cast<std::size_t>(leaves_) * in.pairs),
          da_(in.pairs, b_ - 1),
          db_(in.pairs, b_ - 1) {
        for (int t = 0; t < in.pairs; ++t) prepare(t);
        for (int l = 0; l < leaves_; ++l)
            for (int t = 0; t < in.pairs; ++t)
                aptr_[static_cast<std::size_t>(l) * in.pairs + t] =
                    fev_.data() + (static_cast<std::ptrdiff_t>(t) * leaves_ + l) * b_;
    }

    // The step: f_0 and g_0 prepared anew, the block sums, one interpolation into R (2d + 1 words).
    void run(u64* R) {
        prepare(0);
        for (int l = 0; l < leaves_; ++l) block_sum(l, res_.data() + static_cast<std::ptrdiff_t>(l) * blen_);
        interpolate(res_.data(), L_, scratch_.data() + (static_cast<std::ptrdiff_t>(8 * b_) << L_), scratch_.data());
        std::copy_n(scratch_.data() + (static_cast<std::ptrdiff_t>(8 * b_) << L_), 2 * in_.d + 1, R);
    }

private:
    // f_t's blocks into fev_, g_t's into row t of every block's padded table.
    void prepare(int t) {
        std::copy_n(in_.f_row(t), in_.d + 1, src_.data());
        evaluate(src_.data(), L_, fev_.data() + static_cast<std::ptrdiff_t>(t) * leaves_ * b_, scratch_.data());
        std::copy_n(in_.g_row(t), in_.d + 1, src_.data());
        evaluate(src_.data(), L_, gev_.data(), scratch_.data());
        for (int l = 0; l < leaves_; ++l) {
            u64* row = gpad_.data() + (static_cast<std::ptrdiff_t>(l) * in_.pairs + t) * width_;
            std::fill(row, row + width_, u64{0});
            std::copy_n(gev_.data() + static_cast<std::ptrdiff_t>(l) * b_, b_, row + b_ - 1);
        }
    }

    // The 3^level blocks of src (b 2^level words): low half, low + high, high half.
    void evaluate(const u64* src, int level, u64* out, u64* tmp) const {
        if (level == 0) {
            std::copy_n(src, b_, out);
            return;
        }
        const int h = b_ << (level - 1);
        const std::ptrdiff_t S = static_cast<std::ptrdiff_t>(power_of_three(level - 1)) * b_;
        for (int i = 0; i < h; ++i) tmp[i] = add64s(src[i], src[h + i], in_.p);
        evaluate(src, level - 1, out, tmp + h);
        evaluate(tmp, level - 1, out + S, tmp + h);
        evaluate(src + h, level - 1, out + 2 * S, tmp + h);
    }

    // sum_t block l of f_t times block l of g_(pairs-1-t), 2b - 1 words.
    void block_sum(int l, u64* out) {
        const int n = in_.pairs;
        const u64* rows = gpad_.data() + static_cast<std::ptrdiff_t>(l) * n * width_;
        if (in_.p < lift::kNarrowPrimeLimit) {
            lift::narrow_product_sum(
                {aptr_.data() + static_cast<std::ptrdiff_t>(l) * n, da_.data(), n},
                {rows + static_cast<std::ptrdiff_t>(n - 1) * width_, width_, db_.data() + n - 1, b_ - 1}, blen_ - 1,
                out, M_);
            return;
        }
        const lift::Modulus mod(in_.p);
        int dr = -1;
        for (int t = 0; t < n; ++t) {
            const u64* g = rows + static_cast<std::ptrdiff_t>(n - 1 - t) * width_ + b_ - 1;
            const int dm =
                lift::polmul64s(aptr_[static_cast<std::size_t>(l) * n + t], g, buf_.data(), b_ - 1, b_ - 1, mod);
            dr = lift::poladd64s(buf_.data(), out, out, dm, dr, mod);
        }
        std::fill(out + dr + 1, out + blen_, u64{0});
    }

    // The product of 2 b 2^level - 1 words from its 3^level block products.
    void interpolate(const u64* res, int level, u64* out, u64* tmp) const {
        if (level == 0) {
            std::copy_n(res, blen_, out);
            return;
        }
        const int h = b_ << (level - 1), clen = 2 * h - 1;
        const std::ptrdiff_t S = static_cast<std::ptrdiff_t>(power_of_three(level - 1)) * blen_;
        u64 *P0 = tmp, *P1 = tmp + clen, *P2 = tmp + 2 * clen;
        interpolate(res, level - 1, P0, tmp + 3 * clen);
        interpolate(res + S, level - 1, P1, tmp + 3 * clen);
        interpolate(res + 2 * S, level - 1, P2, tmp + 3 * clen);
        const u64 p = in_.p;
        std::copy_n(P0, clen, out);
        out[clen] = 0;
        std::copy_n(P2, clen, out + 2 * h);
        for (int i = 0; i < clen; ++i) out[h + i] = add64s(out[h + i], sub64s(P1[i], add64s(P0[i], P2[i], p), p), p);
    }

    const StepInput& in_;
    int L_, b_, leaves_, blen_, width_;
    NarrowPrime M_;
    std::vector<u64> fev_, gpad_, gev_, src_, scratch_, res_, buf_;
    std::vector<const u64*> aptr_;
    std::vector<int> da_, db_;
};

// The same step through kept transforms of n > 2d points over r moduli.
class TransformStep {
public:
    explicit TransformStep(const StepInput& in) : in_(in) {
        n_ = 1;
        while (n_ <= 2 * in.d) n_ <<= 1;
        const double terms = static_cast<double>(in.pairs) * (in.d + 1);
        narrow_ = in.p < lift::kNarrowPrimeLimit;
        if (narrow_ && (in.p - 1) % static_cast<u64>(n_) == 0) {  // 469762049 = 7 2^26 + 1, root 3
            r_ = 1;
            own_ = true;
            nt_.push_back(lift::make_narrow_ntt(n_, in.p, pow_mod(3, (in.p - 1) / static_cast<u64>(n_), in.p)));
        } else if (narrow_) {
            r_ = lift::narrow_primes_needed(terms, lift::Modulus(in.p));
            for (int m = 0; m < r_; ++m)
                nt_.push_back(lift::make_narrow_ntt(n_, lift::kNarrowPrimes[m], lift::narrow_prime_root(m, n_)));
            ncrt_ = lift::NarrowCrt(r_, lift::Modulus(in.p));
        } else {
            r_ = lift::word_primes_needed(terms, lift::Modulus(in.p));
            for (int m = 0; m < r_; ++m)
                wt_.push_back(lift::make_ntt62(n_, lift::kWordPrimes[m].q, lift::word_prime_root(m, n_)));
            wcrt_ = lift::CrtToP(r_, lift::Modulus(in.p));
        }
        row_ = narrow_ ? lift::packed_words(n_) : n_;
        fv_.assign(static_cast<std::size_t>(r_) * in.pairs * row_, 0);
        gv_.assign(fv_.size(), 0);
        buf_.assign(static_cast<std::size_t>(r_) * n_, 0);
        for (int t = 0; t < in.pairs; ++t) prepare(t);
    }

    void run(u64* R) {
        prepare(0);
        const int n = in_.pairs;
        for (int m = 0; m < r_; ++m) {
            u64* out = buf_.data() + static_cast<std::ptrdiff_t>(m) * n_;
            const u64* x = fv_.data() + static_cast<std::ptrdiff_t>(m) * n * row_;
            const u64* y = gv_.data() + (static_cast<std::ptrdiff_t>(m) * n + n - 1) * row_;
            if (narrow_) {
                lift::narrow_pair_sums(x, y, row_, n, n_, out, NarrowPrime(nt_[m].q));
                lift::narrow_ntt_inverse(nt_[m], out);
            } else {
                const u64 q = wt_[m].q;
                const lift::ModRecip rec = lift::recip1(q);
                const u64* xw = fv_.data() + static_cast<std::ptrdiff_t>(m) * n_ * n;  // point-major
                const u64* yw = gv_.data() + static_cast<std::ptrdiff_t>(m) * n_ * n + n - 1;
                for (int e = 0; e < n_; ++e) {  // products below 2^124: sixteen in 128 bits, then 192
                    const u64* xe = xw + static_cast<std::ptrdiff_t>(e) * n;
                    const u64* ye = yw + static_cast<std::ptrdiff_t>(e) * n;
                    u128 acc = 0;
                    u64 top = 0;
                    for (int t = 0; t < n;) {
                        const int end = std::min(n, t + 16);
                        u128 s = 0;
                        for (; t < end; ++t) s += static_cast<u128>(xe[t]) * ye[-t];
                        acc += s;
                        top += acc < s;
                    }
                    const u64 hi = lift::rem_preinv(lift::rem_preinv(0, top, rec), static_cast<u64>(acc >> 64), rec);
                    out[e] = lift::rem_preinv(hi, static_cast<u64>(acc), rec);
                }
                lift::ntt62_inverse(wt_[m], out);
            }
        }
        u64 res[4];
        for (int e = 0; e <= 2 * in_.d; ++e) {
            if (own_) {
                R[e] = buf_[e];
                continue;
            }
            for (int m = 0; m < r_; ++m) res[m] = buf_[static_cast<std::size_t>(m) * n_ + e];
            R[e] = narrow_ ? ncrt_(res) : wcrt_(res);
        }
    }

private:
    // f_t and g_t transformed (reduced mod each modulus first) into their kept rows.
    void prepare(int t) {
        const int n = in_.pairs;
        for (int m = 0; m < r_; ++m) {
            u64* b = buf_.data() + static_cast<std::ptrdiff_t>(m) * n_;
            for (int h = 0; h < 2; ++h) {
                const u64* src = h == 0 ? in_.f_row(t) : in_.g_row(t);
                std::fill(b, b + n_, u64{0});
                if (narrow_) {
                    u64* dst = (h == 0 ? fv_ : gv_).data() + (static_cast<std::ptrdiff_t>(m) * n + t) * row_;
                    const u64 q = nt_[m].q;
                    for (int i = 0; i <= in_.d; ++i) b[i] = src[i] % q;
                    lift::narrow_ntt_forward(nt_[m], b);
                    for (int w = 0; w < row_; ++w)
                        dst[w] = lift::packed_word(b[2 * w], 2 * w + 1 < n_ ? b[2 * w + 1] : 0);
                } else {
                    const u64 q = wt_[m].q;
                    for (int i = 0; i <= in_.d; ++i) b[i] = src[i] % q;
                    lift::ntt62_forward(wt_[m], b);
                    u64* pm = (h == 0 ? fv_ : gv_).data() + static_cast<std::ptrdiff_t>(m) * n_ * n + t;
                    for (int e = 0; e < n_; ++e) pm[static_cast<std::ptrdiff_t>(e) * n] = b[e];
                }
            }
        }
    }

    const StepInput& in_;
    int n_ = 1, r_ = 1, row_ = 1;
    bool narrow_ = true, own_ = false;
    std::vector<lift::NarrowNtt> nt_;
    std::vector<lift::Ntt62> wt_;
    lift::NarrowCrt ncrt_;
    lift::CrtToP wcrt_;
    std::vector<u64> fv_, gv_, buf_;
};

// The step's sum by the schoolbook, the reference of the checks below.
std::vector<u64> naive_step(const StepInput& in) {
    std::vector<u64> R(2 * in.d + 1, 0);
    for (int t = 0; t < in.pairs; ++t)
        for (int i = 0; i <= in.d; ++i)
            for (int j = 0; j <= in.d; ++j)
                R[i + j] = static_cast<u64>(
                    (R[i + j] + static_cast<u128>(in.f_row(t)[i]) * in.g_row(in.pairs - 1 - t)[j]) % in.p);
    return R;
}

template <class Step>
void time_step(benchmark::State& state, const StepInput& in, Step& step) {
    std::vector<u64> R(2 * in.d + 1);
    step.run(R.data());
    if (R != naive_step(in)) {
        state.SkipWithError("wrong sum");
        return;
    }
    for (auto _ : state) {
        step.run(R.data());
        benchmark::DoNotOptimize(R.data());
        benchmark::ClobberMemory();
    }
    const double products = static_cast<double>(in.pairs) * (in.d + 1) * (in.d + 1);
    state.counters["classical_products/s"] =
        benchmark::Counter(products, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ClassicalStep(benchmark::State& state) {
    const StepInput in(kPrimes[state.range(0)], static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    KaratsubaStep step(in, 0);
    time_step(state, in, step);
}

void BM_KaratsubaStep(benchmark::State& state) {
    const StepInput in(kPrimes[state.range(0)], static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    KaratsubaStep step(in, static_cast<int>(state.range(3)));
    time_step(state, in, step);
}

void BM_TransformStep(benchmark::State& state) {
    const StepInput in(kPrimes[state.range(0)], static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    TransformStep step(in);
    time_step(state, in, step);
}

constexpr int kDegrees[] = {8, 16, 32, 64, 128, 256};
constexpr int kPairs[] = {1, 20, 80};

void StepArgs(benchmark::internal::Benchmark* b) {
    for (int pairs : kPairs)
        for (int pi = 0; pi < 3; ++pi)
            for (int d : kDegrees) b->Args({pi, d, pairs});
}

// Karatsuba levels down to blocks of 8 words or more, at most 4 (more never paid).
void KaratsubaArgs(benchmark::internal::Benchmark* b) {
    for (int pairs : kPairs)
        for (int pi = 0; pi < 3; ++pi)
            for (int d : kDegrees)
                for (int L = 1; L <= 4 && ((d + 1 + (1 << L) - 1) >> L) >= 8; ++L) b->Args({pi, d, pairs, L});
}

}  // namespace

BENCHMARK(BM_ClassicalStep)->Apply(StepArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KaratsubaStep)->Apply(KaratsubaArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformStep)->Apply(StepArgs)->Unit(benchmark::kMicrosecond);
