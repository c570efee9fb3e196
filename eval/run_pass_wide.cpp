// The wide run pass in vector lanes (eval/run_pass_wide.hpp), compiled once per instruction set
// by Highway's foreach_target and chosen at run time.
//
// Every form is Shoup's: with rq = floor(r * 2^64 / p) stored beside r (or made for each block
// of terms, QuotientsOf), q = floor(a * rq / 2^64) is floor(a * r / p) or one less, so
// x = a * r - q * p lies in [0, 2p) and is exact in 64-bit words; one unsigned min() with x - p
// ends it. Sums stay reduced the same way (the 52-bit form keeps products and sums below 2p).
// - lanes: the high word of a * rq from the four 32x32->64 products of the halves (MulEven),
//   x from two 64-bit low products on AVX-512 (vpmullq), or from 32-bit ones on AVX2.
// - ifma, p < 2^51 (Ifma52Lanes): rq52 = rq >> 12 = floor(r * 2^52 / p), q = floor(a * rq52 /
//   2^52) (one madd52hi), x = (lo52(a * r) + lo52(q * (2^52 - p))) mod 2^52 (two madd52lo).
// - ifma, p > 2^51 (Ifma64Lanes): the quotient of rq >> 1 from one madd52hi and three vpmullq.
// The ifma forms are compiled with the IFMA instructions for the AVX-512 targets only, and run
// only where the processor has them.
// A block advances six vectors of terms side by side (eight for the 52-bit form): the chain
// of dependent products of one image after another is about 17 cycles deep, and fewer vectors
// leave the multipliers waiting. Runs need no padding: the last terms of a block that do not
// fill a vector are loaded and stored under a mask, the other lanes zero.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "eval/run_pass_wide.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "arith/modmul.hpp"
#include "eval/run_pass.hpp"
#include "eval/run_pass_wide.hpp"
#include "eval/run_walk-inl.hpp"

#include <cstddef>
#include <cstdint>

// The targets with the lanes form, and those with the ifma form besides. On SSE4 (two lanes)
// the lanes lose to the scalar form: 1.32-1.42 ns a term and image against 1.02-1.12 in L1
// (BM_run_pass64_l1/32, AVX-512 machine with the target pinned).
#undef LIFT_WIDE_LANES
#undef LIFT_WIDE_IFMA
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
#define LIFT_WIDE_LANES 1
#else
#define LIFT_WIDE_LANES 0
#endif
#if LIFT_WIDE_LANES && HWY_TARGET != HWY_AVX2
#define LIFT_WIDE_IFMA 1
#include <immintrin.h>
#else
#define LIFT_WIDE_IFMA 0
#endif

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

#if LIFT_WIDE_LANES
namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<std::uint64_t>;
using V = hn::Vec<D>;
using D32 = hn::Repartition<std::uint32_t, D>;

// x - p where x >= p, else x (x < 2p, p < 2^63), in vectors of any width.
template <class VV>
HWY_INLINE VV reduce_once(VV x, VV p) {
    const VV y = hn::Sub(x, p);
#if HWY_TARGET == HWY_AVX2
    const hn::DFromV<VV> du;
    const hn::RebindToSigned<decltype(du)> di;
    return hn::BitCast(du, hn::IfNegativeThenElse(hn::BitCast(di, y), hn::BitCast(di, x), hn::BitCast(di, y)));
#else
    return hn::Min(x, y);
#endif
}

// The sum modulo p of the lanes of s (each below p): halves added and reduced until one is left.
template <class DD>
HWY_INLINE std::uint64_t lane_sum(DD d, hn::Vec<DD> s, std::uint64_t p) {
    if constexpr (hn::MaxLanes(d) == 1) {
        return hn::GetLane(s);
    } else {
        const hn::Half<DD> dh;
        return lane_sum(dh, reduce_once(hn::Add(hn::LowerHalf(dh, s), hn::UpperHalf(dh, s)), hn::Set(dh, p)), p);
    }
}

// The 64-bit products of the low 32-bit halves of the lanes of a and b.
HWY_INLINE V mul32(V a, V b) { return hn::MulEven(hn::BitCast(D32(), a), hn::BitCast(D32(), b)); }

// The lanes with their 32-bit halves swapped.
HWY_INLINE V swap_halves(V x) { return hn::BitCast(D(), hn::Shuffle2301(hn::BitCast(D32(), x))); }

// The high words of the 128-bit products a * b; a_hi and b_hi are the high halves shifted down.
HWY_INLINE V mul_high(V a, V a_hi, V b, V b_hi) {
    const V t = hn::Add(mul32(a, b_hi), hn::ShiftRight<32>(mul32(a, b)));  // no carry out of 64 bits
    const V u = hn::Add(mul32(a_hi, b), hn::And(t, hn::Set(D(), 0xffffffffu)));
    return hn::Add(hn::Add(mul32(a_hi, b_hi), hn::ShiftRight<32>(t)), hn::ShiftRight<32>(u));
}

// The low words of the products a * b; b_swapped is b with the halves of its lanes swapped.
HWY_INLINE V mul_low(V a, V b, V b_swapped) {
#if HWY_TARGET == HWY_AVX2
    // The low halves' full product, and the low words of the two cross products side by side in
    // 32-bit lanes, their sum moved up into the high word.
    const D32 d32;
    const V d = hn::BitCast(D(), hn::Mul(hn::BitCast(d32, a), hn::BitCast(d32, b_swapped)));
    return hn::Add(mul32(a, b), hn::And(hn::Add(d, hn::ShiftLeft<32>(d)), hn::Set(D(), ~std::uint64_t{0} << 32)));
#else
    (void)b_swapped;
    return hn::Mul(a, b);
#endif
}

// The Shoup quotients floor(r * 2^64 / p) of lanes r < p: with u = floor(2^64 / p) and
// w = 2^64 mod p, r * 2^64 / p = r * u + r * w / p, and floor(r * w / p) is Shoup's quotient q of
// r * w (wq the quotient of w), or q + 1 where r * w - q * p >= p.
struct QuotientsOf {
    V p, p_swapped, u, u_swapped, w, w_swapped, wq, wq_hi;
    void set(std::uint64_t prime) {
        const D d;
        const std::uint64_t uu = ~std::uint64_t{0} / prime;  // p odd: 2^64 is no multiple of p
        const std::uint64_t ww = 0 - uu * prime;             // 2^64 - u * p
        p = hn::Set(d, prime), p_swapped = swap_halves(p);
        u = hn::Set(d, uu), u_swapped = swap_halves(u);
        w = hn::Set(d, ww), w_swapped = swap_halves(w);
        wq = hn::Set(d, Shoup64(prime).quotient(ww)), wq_hi = hn::ShiftRight<32>(wq);
    }
    HWY_INLINE V operator()(V r) const {
        const V q = mul_high(r, hn::ShiftRight<32>(r), wq, wq_hi);
        const V y = hn::Sub(hn::Sub(mul_low(r, w, w_swapped), mul_low(q, p, p_swapped)), p);  // in [-p, p)
        // q + 1 unless y < 0.
        return hn::Add(hn::Add(mul_low(r, u, u_swapped), q), hn::Sub(hn::Set(D(), 1), hn::ShiftRight<63>(y)));
    }
};

// The walk of a block for a form Derived with Operand (what one vector of terms is multiplied
// by), operand(ratios, quotients), mul(a, operand) and kLazy: U vectors of terms side by side, K images
// each; sums in acc, one vector per image. A lazy form takes and returns products in [0, 2p)
// (4p < 2^64): its sums stay in [0, 2p), and its coefficients are reduced when they are stored.
template <class Derived, int U>
struct LaneSteps {
    static constexpr std::size_t kBlock = 1024;
    std::uint64_t* c = nullptr;
    const std::uint64_t* r = nullptr;
    const std::uint64_t* rq = nullptr;  // nullptr: the quotients of each block are made in block_rq
    std::uint64_t prime = 0;
    V p, p2;  // p, 2p
    QuotientsOf quotients;
    HWY_ALIGN std::uint64_t acc[kMaxPassImages * HWY_MAX_BYTES / sizeof(std::uint64_t)];
    HWY_ALIGN std::uint64_t block_rq[kBlock];

    // The arrays and the prime of a pass.
    void start(std::uint64_t* coef, const std::uint64_t* ratio, const std::uint64_t* quot, std::uint64_t mod) {
        c = coef;
        r = ratio;
        rq = quot;
        prime = mod;
        p = hn::Set(D(), mod);
        p2 = hn::Set(D(), 2 * mod);
        quotients.set(mod);
    }

    Derived& self() { return static_cast<Derived&>(*this); }
    static std::size_t lanes() { return hn::Lanes(D()); }
    void clear(int b) { hn::Store(hn::Zero(D()), D(), acc + b * lanes()); }
    std::uint64_t total(int b) const {
        const V s = hn::Load(D(), acc + b * lanes());
        return lane_sum(D(), Derived::kLazy ? reduce_once(s, p) : s, prime);
    }

    // W vectors at c, r, rq, K images each, the sums in s; or (kPart, W = 1) the first m terms
    // there, in a vector whose other lanes are zero (masked loads and stores: nothing is read
    // or written past the m terms).
    template <int K, int W, bool kPart = false>
    HWY_INLINE void vectors(std::uint64_t* cp, const std::uint64_t* rp, const std::uint64_t* qp, V* s,
                            std::size_t m = 0) {
        const D d;
        const std::size_t N = lanes();
        Derived& f = self();
        const auto first = hn::FirstN(d, m);
        auto load = [&](const std::uint64_t* x) { return kPart ? hn::MaskedLoad(first, d, x) : hn::LoadU(d, x); };
        typename Derived::Operand o[W];
        V a[W];
        HWY_UNROLL(8)
        for (int w = 0; w < W; ++w) {
            o[w] = f.operand(load(rp + w * N), load(qp + w * N));
            a[w] = load(cp + w * N);
        }
        HWY_UNROLL(4)
        for (int k = 0; k < K; ++k) {
            HWY_UNROLL(8)
            for (int w = 0; w < W; ++w) {
                a[w] = f.mul(a[w], o[w]);
                s[k] = reduce_once(hn::Add(s[k], a[w]), Derived::kLazy ? p2 : p);
            }
        }
        HWY_UNROLL(8)
        for (int w = 0; w < W; ++w) {
            const V x = Derived::kLazy ? reduce_once(a[w], p) : a[w];
            if (kPart)
                hn::BlendedStore(x, first, d, cp + w * N);
            else
                hn::StoreU(x, d, cp + w * N);
        }
    }

    // The quotients of the block [t, t + n) into block_rq (the lanes past n get those of 0).
    void make_quotients(std::size_t t, std::size_t n) {
        const D d;
        const std::size_t N = lanes();
        std::size_t i = 0;
        for (; i + N <= n; i += N) hn::Store(quotients(hn::LoadU(d, r + t + i)), d, block_rq + i);
        if (i < n) hn::Store(quotients(hn::MaskedLoad(hn::FirstN(d, n - i), d, r + t + i)), d, block_rq + i);
    }

    template <int K>
    HWY_INLINE void steps(std::size_t t, std::size_t n, int b) {
        const D d;
        const std::size_t N = lanes();
        if (rq == nullptr && b == 0) make_quotients(t, n);  // the block's first images
        const std::uint64_t* const q = rq != nullptr ? rq + t : block_rq;
        V s[K];
        HWY_UNROLL(4)
        for (int k = 0; k < K; ++k) s[k] = hn::Load(d, acc + (b + k) * N);
        std::size_t i = t;
        const std::size_t end = t + n;
        for (; i + U * N <= end; i += U * N) vectors<K, U>(c + i, r + i, q + (i - t), s);
        for (; i + N <= end; i += N) vectors<K, 1>(c + i, r + i, q + (i - t), s);
        if (i < end) vectors<K, 1, true>(c + i, r + i, q + (i - t), s, end - i);  // zero lanes add nothing
        HWY_UNROLL(4)
        for (int k = 0; k < K; ++k) hn::Store(s[k], d, acc + (b + k) * N);
    }
};

struct ShoupLanes : LaneSteps<ShoupLanes, 6> {
    static constexpr bool kLazy = false;
    V p_swapped;  // p with the halves of its lanes swapped
    // r_swapped: r with the halves of its lanes swapped (AVX2 only).
    struct Operand {
        V r, r_swapped, rq, rq_hi;
    };
    HWY_INLINE Operand operand(V x, V y) const { return {x, swap_halves(x), y, hn::ShiftRight<32>(y)}; }
    HWY_INLINE V mul(V a, const Operand& o) const {
        const V q = mul_high(a, hn::ShiftRight<32>(a), o.rq, o.rq_hi);
#if HWY_TARGET == HWY_AVX2
        // a * r - q * p mod 2^64 from 32-bit products: the low halves' full products, and the
        // low words of the cross products (a_lo r_hi - q_lo p_hi, a_hi r_lo - q_hi p_lo side by
        // side in 32-bit lanes), their sum moved up into the high word.
        const D32 d32;
        const V d = hn::BitCast(D(), hn::Sub(hn::Mul(hn::BitCast(d32, a), hn::BitCast(d32, o.r_swapped)),
                                             hn::Mul(hn::BitCast(d32, q), hn::BitCast(d32, p_swapped))));
        const V cross = hn::And(hn::Add(d, hn::ShiftLeft<32>(d)), hn::Set(D(), ~std::uint64_t{0} << 32));
        const V x = hn::Add(hn::Sub(mul32(a, o.r), mul32(q, p)), cross);
#else
        const V x = hn::Sub(hn::Mul(a, o.r), hn::Mul(q, p));
#endif
        return reduce_once(x, p);
    }
};

#if LIFT_WIDE_IFMA
// Compiled with the IFMA instructions: the entry is flattened, so that the walk and the steps,
// compiled for the target alone, are inlined into it and reach the products.
HWY_PUSH_ATTRIBUTES("avx512ifma")

// Eight vectors side by side: a product is two dependent multiply-adds (4 cycles each) and an
// and, three multiply-adds of throughput. Lazy: for a < 2p the quotient is still floor(a r / p)
// or one less, and x < 2p <= 2^52 (12% faster than reducing x every time).
struct Ifma52Lanes : LaneSteps<Ifma52Lanes, 8> {
    static constexpr bool kLazy = true;
    __m512i p_neg, low52;  // 2^52 - p, 2^52 - 1
    struct Operand {
        __m512i r, rq;
    };
    Operand operand(V x, V y) const { return {x.raw, _mm512_srli_epi64(y.raw, 12)}; }
    V mul(V a, const Operand& o) const {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i q = _mm512_madd52hi_epu64(zero, a.raw, o.rq);
        const __m512i x = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a.raw, o.r), q, p_neg);
        return V{_mm512_and_si512(x, low52)};
    }
};

// Shoup's product with rq63 = rq >> 1 = floor(r * 2^63 / p): q = floor(a * rq63 / 2^63) is
// again floor(a * r / p) or one less (a < 2^63). With a = a1 2^52 + a0 and rq63 = b1 2^52 + b0
// (a1, b1 < 2^11), a * rq63 = a1 b1 2^104 + S 2^52 + lo52(a0 b0) where S = a0 b1 + a1 b0 +
// hi52(a0 b0) < 2^64, so q = a1 b1 2^41 + floor(S / 2^11) exactly: one madd52hi and three 64-bit
// low products, then x = a * r - q * p from two more.
struct Ifma64Lanes : LaneSteps<Ifma64Lanes, 6> {
    static constexpr bool kLazy = false;
    __m512i low52;
    struct Operand {
        __m512i r, b0, b1, b1_41;  // b1_41 = b1 2^41
    };
    Operand operand(V x, V y) const {
        const __m512i b = _mm512_srli_epi64(y.raw, 1);
        const __m512i b1 = _mm512_srli_epi64(b, 52);
        return {x.raw, _mm512_and_si512(b, low52), b1, _mm512_slli_epi64(b1, 41)};
    }
    V mul(V a, const Operand& o) const {
        const __m512i a1 = _mm512_srli_epi64(a.raw, 52);
        const __m512i cross =
            _mm512_add_epi64(_mm512_mullo_epi64(_mm512_and_si512(a.raw, low52), o.b1), _mm512_mullo_epi64(a1, o.b0));
        const __m512i S = _mm512_madd52hi_epu64(cross, a.raw, o.b0);
        const __m512i q = _mm512_add_epi64(_mm512_mullo_epi64(a1, o.b1_41), _mm512_srli_epi64(S, 11));
        const __m512i x = _mm512_sub_epi64(_mm512_mullo_epi64(a.raw, o.r), _mm512_mullo_epi64(q, p.raw));
        return reduce_once(V{x}, p);
    }
};

template <class Form>
HWY_FLATTEN void ifma_walk(Form& form, const PassTerms<std::uint64_t>& t, int images, const WideModulus& M,
                           PassSums out) {
    form.start(t.coef, t.ratio, t.quot, M.p);
    form.low52 = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << 52) - 1));
    walk_runs(form, t.len, t.runs, images, out.sums, out.stride);
}

void ifma_pass(const PassTerms<std::uint64_t>& t, int images, const WideModulus& M, PassSums out) {
    if (M.p < kIfmaPrimeBound) {
        Ifma52Lanes form;
        form.p_neg = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << 52) - M.p));
        ifma_walk(form, t, images, M, out);
    } else {
        Ifma64Lanes form;
        ifma_walk(form, t, images, M, out);
    }
}

HWY_POP_ATTRIBUTES

// The processor's IFMA (the target itself guarantees AVX-512 and its state saved by the system).
bool has_ifma() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512ifma") != 0;
    }();
    return has;
}
#endif  // LIFT_WIDE_IFMA
#endif  // LIFT_WIDE_LANES

}  // namespace

// Bit f set: WideForm f runs on this target.
int WideForms() {
    int forms = 1 << static_cast<int>(WideForm::scalar);
#if LIFT_WIDE_LANES
    forms |= 1 << static_cast<int>(WideForm::lanes);
#endif
#if LIFT_WIDE_IFMA
    if (has_ifma()) forms |= 1 << static_cast<int>(WideForm::ifma);
#endif
    return forms;
}

// The quotients floor(r[i] * 2^64 / p), i < n, as the vector forms make them.
void LaneQuotients(const std::uint64_t* r, std::uint64_t* rq, std::size_t n, std::uint64_t p) {
    std::size_t i = 0;
#if LIFT_WIDE_LANES
    QuotientsOf quotients;
    quotients.set(p);
    for (; i + hn::Lanes(D()) <= n; i += hn::Lanes(D())) hn::StoreU(quotients(hn::LoadU(D(), r + i)), D(), rq + i);
#endif
    for (; i < n; ++i) rq[i] = Shoup64(p).quotient(r[i]);
}

// The pass in a vector form of this target that runs M (never called elsewhere).
void RunPass64Lanes(int form, const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out) {
#if LIFT_WIDE_LANES
#if LIFT_WIDE_IFMA
    if (form == static_cast<int>(WideForm::ifma)) return ifma_pass(t, images, M, out);
#endif
    ShoupLanes f;
    f.start(t.coef, t.ratio, t.quot, M.p);
    f.p_swapped = swap_halves(f.p);
    walk_runs(f, t.len, t.runs, images, out.sums, out.stride);
#else
    (void)form, (void)t, (void)images, (void)M, (void)out;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "base/fatal.hpp"

#include <string>

namespace lift {

HWY_EXPORT(WideForms);
HWY_EXPORT(RunPass64Lanes);
HWY_EXPORT(LaneQuotients);

void wide_lane_quotients(const std::uint64_t* r, std::uint64_t* rq, std::size_t n, std::uint64_t p) {
    HWY_DYNAMIC_DISPATCH(LaneQuotients)(r, rq, n, p);
}

bool wide_form_runs(WideForm form, const WideModulus& M) noexcept {
    if (form == WideForm::scalar) return true;
    return (HWY_DYNAMIC_DISPATCH(WideForms)() & (1 << static_cast<int>(form))) != 0 && M.with_quotients();
}

WideForm wide_form(const WideModulus& M, PassCode code) noexcept {
    if (code == PassCode::portable) return WideForm::scalar;
    for (const WideForm f : {WideForm::ifma, WideForm::lanes})
        if (wide_form_runs(f, M)) return f;
    return WideForm::scalar;
}

std::string wide_form_name(WideForm form) {
    const char* what = form == WideForm::scalar ? "scalar" : form == WideForm::lanes ? "lanes" : "ifma";
    return std::string(pass_target(PassCode::best)) + " " + what;
}

void run_pass64_form(WideForm form, const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out) {
    if (!wide_form_runs(form, M) || (form == WideForm::scalar && M.with_quotients() && t.quot == nullptr))
        fatal_error("internal error: the wide pass called in a form that does not run its terms");
    if (form == WideForm::scalar)
        run_pass64_scalar(t, images, M, out);
    else
        HWY_DYNAMIC_DISPATCH(RunPass64Lanes)(static_cast<int>(form), t, images, M, out);
}

}  // namespace lift

#endif  // HWY_ONCE
