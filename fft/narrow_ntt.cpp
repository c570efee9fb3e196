// The transforms of fft/narrow_ntt.hpp, compiled once per instruction set by Highway's
// foreach_target and chosen at run time; the portable form is the build's baseline.
//
// Shoup's product of a < 2^32 by a twiddle w with wq = floor(w 2^32 / q): h = (a wq) >> 32 is
// floor(a w / q) or one less, so a w - h q (two exact 64-bit products) lies in [0, 2q).
// Butterflies keep their values below 2q: a decimation-in-frequency level (forward) forms
// a + b and (a - b + 2q) w, a decimation-in-time level (inverse) a + b w and a - b w + 2q, each
// brought below 2q by one conditional subtraction of 2q.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fft/narrow_ntt.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "arith/residue.hpp"
#include "fft/narrow_ntt.hpp"

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

using u64 = std::uint64_t;

inline u64 shoup(u64 a, u64 w, u64 wq, u64 q) noexcept { return a * w - ((a * wq) >> 32) * q; }
inline u64 below(u64 x, u64 m) noexcept { return x >= m ? x - m : x; }

// One level of butterflies, blocks of 2h, twiddles w[j] and quotients wq[j] for j < h.
template <bool kForward>
void level_scalar(u64* V, int n, int h, const u64* w, const u64* wq, u64 q) noexcept {
    const u64 q2 = 2 * q;
    for (int s = 0; s < n; s += 2 * h) {
        u64* X = V + s;
        u64* Y = X + h;
        for (int j = 0; j < h; ++j) {
            const u64 a = X[j], b = Y[j];
            if constexpr (kForward) {
                X[j] = below(a + b, q2);
                Y[j] = shoup(below(a - b + q2, q2), w[j], wq[j], q);
            } else {
                const u64 t = shoup(b, w[j], wq[j], q);
                X[j] = below(a + t, q2);
                Y[j] = below(a - t + q2, q2);
            }
        }
    }
}

#if HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<u64>;
using V64 = hn::Vec<D>;

HWY_INLINE V64 mul_low(V64 a, V64 b) {
    const hn::Repartition<std::uint32_t, D> d32;
    return hn::MulEven(hn::BitCast(d32, a), hn::BitCast(d32, b));
}
// x - m when x >= m (x, m below 2^62).
HWY_INLINE V64 below_v(V64 x, V64 m) {
    const hn::RebindToSigned<D> di;
    const V64 t = hn::Sub(x, m);
    return hn::IfThenElse(hn::RebindMask(D(), hn::Lt(hn::BitCast(di, t), hn::Zero(di))), x, t);
}
HWY_INLINE V64 shoup_v(V64 a, V64 w, V64 wq, V64 q) {
    return hn::Sub(mul_low(a, w), mul_low(hn::ShiftRight<32>(mul_low(a, wq)), q));
}

template <bool kForward>
HWY_INLINE void level_vector(u64* V, int n, int h, const u64* w, const u64* wq, u64 q) {
    const D d;
    const int N = static_cast<int>(hn::Lanes(d));
    const V64 Q = hn::Set(d, q), Q2 = hn::Set(d, 2 * q);
    for (int s = 0; s < n; s += 2 * h) {
        u64* X = V + s;
        u64* Y = X + h;
        for (int j = 0; j < h; j += N) {
            const V64 a = hn::LoadU(d, X + j), b = hn::LoadU(d, Y + j);
            const V64 wj = hn::LoadU(d, w + j), qj = hn::LoadU(d, wq + j);
            if constexpr (kForward) {
                hn::StoreU(below_v(hn::Add(a, b), Q2), d, X + j);
                hn::StoreU(shoup_v(below_v(hn::Add(hn::Sub(a, b), Q2), Q2), wj, qj, Q), d, Y + j);
            } else {
                const V64 t = shoup_v(b, wj, qj, Q);
                hn::StoreU(below_v(hn::Add(a, t), Q2), d, X + j);
                hn::StoreU(below_v(hn::Sub(hn::Add(a, Q2), t), Q2), d, Y + j);
            }
        }
    }
}
#endif

template <bool kForward>
void level(u64* V, int n, int h, const u64* w, const u64* wq, u64 q) {
#if HWY_TARGET != HWY_SCALAR
    if (h >= static_cast<int>(hn::Lanes(D()))) return level_vector<kForward>(V, n, h, w, wq, q);
#endif
    level_scalar<kForward>(V, n, h, w, wq, q);
}

}  // namespace

void NarrowForward(const u64* fw, int n, u64 q, u64* V) {
    for (int h = n / 2; h >= 1; h /= 2) level<true>(V, n, h, fw + h, fw + n + h, q);
    for (int i = 0; i < n; ++i) V[i] = below(V[i], q);
}

void NarrowInverse(const u64* iw, int n, u64 q, u64 ninv, u64 ninv_quot, u64* V) {
    for (int h = 1; h < n; h *= 2) level<false>(V, n, h, iw + h, iw + n + h, q);
    for (int i = 0; i < n; ++i) V[i] = below(shoup(V[i], ninv, ninv_quot, q), q);
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace lift {

HWY_EXPORT(NarrowForward);
HWY_EXPORT(NarrowInverse);

void narrow_ntt_forward(const NarrowNtt& t, std::uint64_t* V, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(NarrowForward)(t.fw(), t.n, t.q, V);
    else
        HWY_DYNAMIC_DISPATCH(NarrowForward)(t.fw(), t.n, t.q, V);
}

void narrow_ntt_inverse(const NarrowNtt& t, std::uint64_t* V, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(NarrowInverse)(t.iw(), t.n, t.q, t.ninv, t.ninv_quot, V);
    else
        HWY_DYNAMIC_DISPATCH(NarrowInverse)(t.iw(), t.n, t.q, t.ninv, t.ninv_quot, V);
}

}  // namespace lift

#endif  // HWY_ONCE
