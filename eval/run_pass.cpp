// The run passes, compiled once per instruction set by Highway's foreach_target and chosen at
// run time (HWY_DYNAMIC_DISPATCH); the portable form is the build's baseline (HWY_STATIC_DISPATCH).
//
// Every form walks the runs the same way (walk_runs, eval/run_walk-inl.hpp).
//
// Vector forms (32-bit lanes, products on the 64-bit even and odd halves of the vector):
// - Shoup (p < 2^31): q = high word of a * rq, x = a * r - q * p in 32-bit lanes, one min() to
//   reduce; per vector of products two 32x32->64 multiplications (even and odd lanes) and two
//   32-bit ones, which on one core is the bound of the pass. Sums stay reduced in 32-bit lanes
//   (one add and one min() each). Without stored quotients the pass makes those of each block
//   with its first images (NarrowQuotients: four multiplications per vector of terms and pass)
//   and reads them from L1 for the others.
// - Montgomery (2^31 < p < 2^32): six 32x32->64 multiplications per vector, an unsigned compare
//   to correct; sums in 64-bit lanes.
// Scalar forms: the same arithmetic one term at a time (arith/modmul.hpp), for the wide terms
// where no vector form runs (eval/run_pass_wide.cpp has those) and for the portable narrow pass.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "eval/run_pass.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "eval/run_pass.hpp"
#include "eval/run_pass_wide.hpp"
#include "eval/run_walk-inl.hpp"

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

// ---- scalar forms

// One term at a time: W the word, Mul(a, i) the product of a by the ratio of term i, Sum a
// running sum of one image.
struct ScalarBlock {
    static constexpr std::size_t kTerms = 1024;
};

template <class W, class Mul, class Sum>
struct ScalarForm {
    static constexpr std::size_t kBlock = ScalarBlock::kTerms;
    W* c;
    Mul mul;
    Sum sum;
    std::uint64_t s[kMaxPassImages];

    void clear(int b) { s[b] = 0; }
    std::uint64_t total(int b) const { return sum.total(s[b]); }

    // Two terms side by side, so that the chain of one fills the other's.
    template <int K>
    void steps(std::size_t t, std::size_t n, int b) {
        if constexpr (requires { mul.start_block(t, n, b); }) mul.start_block(t, n, b);
        std::uint64_t acc[K];
        for (int k = 0; k < K; ++k) acc[k] = s[b + k];
        std::size_t i = t;
        for (; i + 2 <= t + n; i += 2) {
            W a = c[i], e = c[i + 1];
            for (int k = 0; k < K; ++k) {
                a = mul(a, i);
                e = mul(e, i + 1);
                acc[k] = sum.add(sum.add(acc[k], a), e);
            }
            c[i] = a;
            c[i + 1] = e;
        }
        if (i < t + n) {
            W a = c[i];
            for (int k = 0; k < K; ++k) {
                a = mul(a, i);
                acc[k] = sum.add(acc[k], a);
            }
            c[i] = a;
        }
        for (int k = 0; k < K; ++k) s[b + k] = acc[k];
    }
};

// Sums of 32-bit words in a 64-bit word, reduced at the end (no overflow below 2^32 terms).
struct WideningSum {
    Barrett64 red;
    static std::uint64_t add(std::uint64_t s, std::uint64_t a) { return s + a; }
    std::uint64_t total(std::uint64_t s) const { return red.reduce(s); }
};

// Sums of 64-bit residues kept below p (p < 2^63: s + a does not overflow).
struct ReducedSum {
    std::uint64_t p;
    std::uint64_t add(std::uint64_t s, std::uint64_t a) const {
        const std::uint64_t x = s + a, y = x - p;
        return static_cast<std::int64_t>(y) < 0 ? x : y;
    }
    static std::uint64_t total(std::uint64_t s) { return s; }
};

// Shoup's quotients floor(r * 2^32 / p) of ratios r < p < 2^31 without a division, as the pass
// makes them for a block of terms. With m = floor(2^64 / p) = m_hi 2^32 + m_lo, Barrett's
// estimate floor(r 2^32 * m / 2^64) = r m_hi + floor(r m_lo / 2^32) is the quotient Q or Q - 1
// (r 2^32 < 2^64); the remainder r 2^32 - q p then lies in [0, 2p), 2p < 2^32, so it is
// -q p mod 2^32, and q + 1 is the quotient where it is at least p. The estimate is below 2^32:
// every word is computed mod 2^32 with 32x32-bit products (two of them 32x32->64).
struct NarrowQuotients {
    std::uint32_t p = 0, m_hi = 0, m_lo = 0;
    explicit NarrowQuotients(std::uint32_t prime) : p(prime) {
        const std::uint64_t m = ~std::uint64_t{0} / prime;  // p odd: 2^64 is no multiple of p
        m_hi = static_cast<std::uint32_t>(m >> 32);
        m_lo = static_cast<std::uint32_t>(m);
    }
    std::uint32_t operator()(std::uint32_t r) const {
        const std::uint32_t q = r * m_hi + static_cast<std::uint32_t>((std::uint64_t{r} * m_lo) >> 32);
        return (0u - q * p) >= p ? q + 1 : q;
    }
};

// rq nullptr: the quotients of each block are made in block_rq with its first images.
struct ShoupMul32 {
    const std::uint32_t* r;
    const std::uint32_t* rq;
    Shoup32 S;
    const std::uint32_t* q = nullptr;  // the quotients of the block from term t0 on
    std::size_t t0 = 0;
    std::uint32_t block_rq[ScalarBlock::kTerms] = {};

    void start_block(std::size_t t, std::size_t n, int b) {
        if (rq != nullptr) {
            q = rq, t0 = 0;
            return;
        }
        q = block_rq, t0 = t;
        if (b != 0) return;
        const NarrowQuotients quotients(S.p);
        for (std::size_t i = 0; i < n; ++i) block_rq[i] = quotients(r[t + i]);
    }
    std::uint32_t operator()(std::uint32_t a, std::size_t i) const { return S.mul(a, r[i], q[i - t0]); }
};
struct MontMul32 {
    const std::uint32_t* r;
    Mont32 M;
    std::uint32_t operator()(std::uint32_t a, std::size_t i) const { return M.mul(a, r[i]); }
};
struct ShoupMul64 {
    const std::uint64_t* r;
    const std::uint64_t* rq;
    Shoup64 S;
    std::uint64_t operator()(std::uint64_t a, std::size_t i) const { return S.mul(a, r[i], rq[i]); }
};
struct MontMul64 {
    const std::uint64_t* r;
    Mont64 M;
    std::uint64_t operator()(std::uint64_t a, std::size_t i) const { return M.mul(a, r[i]); }
};

#if HWY_TARGET == HWY_SCALAR
void scalar_pass32(const PassTerms<std::uint32_t>& t, int images, NarrowModulus M, PassSums out) {
    const WideningSum sum{Barrett64(M.p)};
    if (M.with_quotients()) {
        ScalarForm<std::uint32_t, ShoupMul32, WideningSum> form{t.coef, {t.ratio, t.quot, M.shoup}, sum, {}};
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    } else {
        ScalarForm<std::uint32_t, MontMul32, WideningSum> form{t.coef, {t.ratio, M.mont}, sum, {}};
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    }
}
#endif

#if HWY_TARGET != HWY_SCALAR
// ---- vector forms

namespace hn = hwy::HWY_NAMESPACE;
using D32 = hn::ScalableTag<std::uint32_t>;
using D64 = hn::Repartition<std::uint64_t, D32>;
using V32 = hn::Vec<D32>;
using V64 = hn::Vec<D64>;

// The odd lanes of a 32-bit vector moved into the even ones (the operands of MulEven).
HWY_INLINE V32 odd_to_even(V32 a) { return hn::BitCast(D32(), hn::ShiftRight<32>(hn::BitCast(D64(), a))); }

// The high words of the 64-bit products of the even lanes (e) and of the odd lanes (o), as one
// vector of 32-bit lanes.
HWY_INLINE V32 high_words(V64 e, V64 o) {
    return hn::OddEven(hn::BitCast(D32(), o), hn::BitCast(D32(), hn::ShiftRight<32>(e)));
}

// Vectors of terms, two advanced side by side (the chain of dependent multiplications of one
// fills the other's); accumulators of the batch in acc, one vector per image. Derived forms give
// Operand (what one vector of ratios is multiplied with), load(i), mul(a, operand) and the sums
// add(s, a) and lane_total(s).
template <class Derived>
struct VectorForm {
    static constexpr std::size_t kBlock = 2048;
    std::uint32_t* c;
    HWY_ALIGN std::uint32_t acc[kMaxPassImages * HWY_MAX_BYTES / sizeof(std::uint32_t)];

    Derived& self() { return static_cast<Derived&>(*this); }
    static std::size_t lanes() { return hn::Lanes(D32()); }
    void clear(int b) { hn::Store(hn::Zero(D32()), D32(), acc + b * lanes()); }
    std::uint64_t total(int b) { return self().lane_total(hn::Load(D32(), acc + b * lanes())); }

    template <int K>
    HWY_INLINE void steps(std::size_t t, std::size_t n, int b) {
        const D32 d;
        const std::size_t N = lanes();
        self().start_block(t, n, b);
        std::uint32_t* const a0 = acc + b * N;
        V32 s0 = hn::Load(d, a0);
        V32 s1 = K > 1 ? hn::Load(d, a0 + N) : s0;
        V32 s2 = K > 2 ? hn::Load(d, a0 + 2 * N) : s0;
        V32 s3 = K > 3 ? hn::Load(d, a0 + 3 * N) : s0;
        Derived& f = self();
        auto step = [&f](V32& a, const typename Derived::Operand& o, V32& s) {
            a = f.mul(a, o);
            s = f.add(s, a);
        };
        std::size_t i = t;
        for (; i + 2 * N <= t + n; i += 2 * N) {
            const auto o = f.load(i), u = f.load(i + N);
            V32 a = hn::LoadU(d, c + i), e = hn::LoadU(d, c + i + N);
            step(a, o, s0);
            step(e, u, s0);
            if constexpr (K > 1) {
                step(a, o, s1);
                step(e, u, s1);
            }
            if constexpr (K > 2) {
                step(a, o, s2);
                step(e, u, s2);
            }
            if constexpr (K > 3) {
                step(a, o, s3);
                step(e, u, s3);
            }
            hn::StoreU(a, d, c + i);
            hn::StoreU(e, d, c + i + N);
        }
        if (i < t + n) {
            const auto o = f.load(i);
            V32 a = hn::LoadU(d, c + i);
            step(a, o, s0);
            if constexpr (K > 1) step(a, o, s1);
            if constexpr (K > 2) step(a, o, s2);
            if constexpr (K > 3) step(a, o, s3);
            hn::StoreU(a, d, c + i);
        }
        hn::Store(s0, d, a0);
        if constexpr (K > 1) hn::Store(s1, d, a0 + N);
        if constexpr (K > 2) hn::Store(s2, d, a0 + 2 * N);
        if constexpr (K > 3) hn::Store(s3, d, a0 + 3 * N);
    }
};

// The quotients of a vector of ratios r < p < 2^31 (NarrowQuotients, in lanes).
struct QuotientLanes {
    V32 p, m_hi, m_lo, one;
    void set(std::uint32_t prime) {
        const D32 d;
        const NarrowQuotients s(prime);
        p = hn::Set(d, prime), m_hi = hn::Set(d, s.m_hi), m_lo = hn::Set(d, s.m_lo), one = hn::Set(d, 1);
    }
    HWY_INLINE V32 operator()(V32 r) const {
        const V32 q = hn::Add(hn::Mul(r, m_hi), high_words(hn::MulEven(r, m_lo), hn::MulEven(odd_to_even(r), m_lo)));
        const V32 rem = hn::Sub(hn::Zero(D32()), hn::Mul(q, p));
        return hn::Add(q, hn::IfThenZeroElse(hn::Lt(rem, p), one));
    }
};

struct ShoupVector : VectorForm<ShoupVector> {
    const std::uint32_t* r;
    const std::uint32_t* rq;  // nullptr: the quotients of each block are made in block_rq
    V32 p;
    Barrett64 red;
    QuotientLanes quotients;
    const std::uint32_t* q = nullptr;  // the quotients of the block from term t0 on
    std::size_t t0 = 0;
    HWY_ALIGN std::uint32_t block_rq[kBlock];
    struct Operand {
        V32 r, rq, rq_odd;
    };
    // Before the steps of images b ... of the block [t, t + n): its quotients, made with its
    // first images.
    HWY_INLINE void start_block(std::size_t t, std::size_t n, int b) {
        if (rq != nullptr) {
            q = rq, t0 = 0;
            return;
        }
        q = block_rq, t0 = t;
        if (b != 0) return;
        const std::size_t N = lanes();
        for (std::size_t i = 0; i < n; i += N) hn::Store(quotients(hn::LoadU(D32(), r + t + i)), D32(), block_rq + i);
    }
    HWY_INLINE Operand load(std::size_t i) const {
        const V32 x = hn::LoadU(D32(), q + (i - t0));
        return {hn::LoadU(D32(), r + i), x, odd_to_even(x)};
    }
    HWY_INLINE V32 mul(V32 a, const Operand& o) const {
        const V32 q = high_words(hn::MulEven(a, o.rq), hn::MulEven(odd_to_even(a), o.rq_odd));
        const V32 x = hn::Sub(hn::Mul(a, o.r), hn::Mul(q, p));  // in [0, 2p), 2p < 2^32
        return hn::Min(x, hn::Sub(x, p));
    }
    HWY_INLINE V32 add(V32 s, V32 a) const {
        const V32 y = hn::Add(s, a);
        return hn::Min(y, hn::Sub(y, p));
    }
    HWY_INLINE std::uint64_t lane_total(V32 s) const {  // lanes below p < 2^31
        const D64 d64;
        const V64 s64 = hn::BitCast(d64, s);
        const V64 w = hn::Add(hn::And(s64, hn::Set(d64, 0xffffffffu)), hn::ShiftRight<32>(s64));
        return red.reduce(hn::GetLane(hn::SumOfLanes(d64, w)));
    }
};

struct MontVector : VectorForm<MontVector> {
    const std::uint32_t* r;
    V32 p, pinv;
    Barrett64 red;
    struct Operand {
        V32 b, b_odd;
    };
    static void start_block(std::size_t, std::size_t, int) {}
    HWY_INLINE Operand load(std::size_t i) const {
        const V32 b = hn::LoadU(D32(), r + i);
        return {b, odd_to_even(b)};
    }
    // a * b / 2^32 mod p: the low words of a * b and m * p agree, the high words differ by the
    // result or by the result less p.
    HWY_INLINE V32 mul(V32 a, const Operand& o) const {
        const D32 d;
        const V64 ab_e = hn::MulEven(a, o.b), ab_o = hn::MulEven(odd_to_even(a), o.b_odd);
        const V64 m_e = hn::MulEven(hn::BitCast(d, ab_e), pinv), m_o = hn::MulEven(hn::BitCast(d, ab_o), pinv);
        const V64 mp_e = hn::MulEven(hn::BitCast(d, m_e), p), mp_o = hn::MulEven(hn::BitCast(d, m_o), p);
        const V32 hab = high_words(ab_e, ab_o), hmp = high_words(mp_e, mp_o);
        return hn::Add(hn::Sub(hab, hmp), hn::IfThenElseZero(hn::Lt(hab, hmp), p));
    }
    // 64-bit lanes, each taking the two 32-bit words above it.
    HWY_INLINE V32 add(V32 s, V32 a) const {
        const D64 d64;
        const V64 a64 = hn::BitCast(d64, a);
        const V64 w = hn::Add(hn::And(a64, hn::Set(d64, 0xffffffffu)), hn::ShiftRight<32>(a64));
        return hn::BitCast(D32(), hn::Add(hn::BitCast(d64, s), w));
    }
    HWY_INLINE std::uint64_t lane_total(V32 s) const {
        return red.reduce(hn::GetLane(hn::SumOfLanes(D64(), hn::BitCast(D64(), s))));
    }
};
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace

int NarrowLanes() {
#if HWY_TARGET == HWY_SCALAR
    return 1;
#else
    return static_cast<int>(hn::Lanes(D32()));
#endif
}

// The quotients floor(r[i] * 2^32 / p), i < n, as the narrow pass of this target makes them.
void NarrowQuotientsOf(const std::uint32_t* r, std::uint32_t* rq, std::size_t n, std::uint32_t p) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    QuotientLanes lanes;
    lanes.set(p);
    for (; i + hn::Lanes(D32()) <= n; i += hn::Lanes(D32())) hn::StoreU(lanes(hn::LoadU(D32(), r + i)), D32(), rq + i);
#endif
    const NarrowQuotients quotients(p);
    for (; i < n; ++i) rq[i] = quotients(r[i]);
}

void RunPass32(const PassTerms<std::uint32_t>& t, int images, NarrowModulus M, PassSums out) {
#if HWY_TARGET == HWY_SCALAR
    scalar_pass32(t, images, M, out);
#else
    const D32 d;
    if (M.with_quotients()) {
        ShoupVector form;
        form.c = t.coef;
        form.r = t.ratio;
        form.rq = t.quot;
        form.p = hn::Set(d, M.p);
        form.quotients.set(M.p);
        form.red = Barrett64(M.p);
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    } else {
        MontVector form;
        form.c = t.coef;
        form.r = t.ratio;
        form.p = hn::Set(d, M.p);
        form.pinv = hn::Set(d, M.mont.pinv);
        form.red = Barrett64(M.p);
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    }
#endif
}

void RunPass64(const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out) {
    if (M.with_quotients()) {
        ScalarForm<std::uint64_t, ShoupMul64, ReducedSum> form{t.coef, {t.ratio, t.quot, M.shoup}, {M.p}, {}};
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    } else {
        ScalarForm<std::uint64_t, MontMul64, ReducedSum> form{t.coef, {t.ratio, M.mont}, {M.p}, {}};
        walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <cstdlib>
#include <cstring>

namespace lift {

HWY_EXPORT(NarrowLanes);
HWY_EXPORT(RunPass32);
HWY_EXPORT(NarrowQuotientsOf);
HWY_EXPORT(RunPass64);

int narrow_lanes(PassCode code) noexcept {
    return code == PassCode::portable ? HWY_STATIC_DISPATCH(NarrowLanes)() : HWY_DYNAMIC_DISPATCH(NarrowLanes)();
}

const char* pass_target(PassCode code) noexcept {
    if (code == PassCode::portable) return hwy::TargetName(HWY_STATIC_TARGET);
    const std::int64_t chosen = hwy::SupportedTargets() & HWY_TARGETS;  // lower bits are better targets
    return hwy::TargetName(chosen & -chosen);
}

void narrow_quotients(const std::uint32_t* r, std::uint32_t* rq, std::size_t n, std::uint32_t p,
                      PassCode code) noexcept {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(NarrowQuotientsOf)(r, rq, n, p);
    else
        HWY_DYNAMIC_DISPATCH(NarrowQuotientsOf)(r, rq, n, p);
}

void run_pass32(const PassTerms<std::uint32_t>& t, int images, NarrowModulus M, PassSums out, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(RunPass32)(t, images, M, out);
    else
        HWY_DYNAMIC_DISPATCH(RunPass32)(t, images, M, out);
}

void run_pass64(const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(RunPass64)(t, images, M, out);
    else
        run_pass64_form(wide_form(M, code), t, images, M, out);
}

void run_pass64_scalar(const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out) {
    HWY_DYNAMIC_DISPATCH(RunPass64)(t, images, M, out);
}

}  // namespace lift

#endif  // HWY_ONCE
