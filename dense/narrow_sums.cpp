// The sums of dense/narrow_sums.hpp, compiled once per instruction set by Highway's foreach_target
// and chosen at run time (HWY_DYNAMIC_DISPATCH); the portable form is the build's baseline
// (HWY_STATIC_DISPATCH), the plain C++ loops of the scalar target.
//
// Vector forms: a block of output words is held in registers, one 64-bit lane per word (or, for
// rows of 32-bit words, the even and the odd words of the block in two sets of lanes), while the
// loop runs over the rows; every `fold` rows the lanes fold their low sums into high sums kept on
// the stack. A block is 4 to 8 vectors wide; the words past the last whole vector are summed by
// the scalar form.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dense/narrow_sums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

// ---- scalar forms: one 128-bit sum per word, reduced once

inline u64 reduce128(u128 s, u64 q) noexcept {
    u64 h = static_cast<u64>(s >> 64);
    if (h >= q) h %= q;
    return mod128(h, static_cast<u64>(s), q);
}

inline u64 combine_word(const u64* s, const u64* const* rows, const int* degs, int n, int e, u64 q) noexcept {
    u128 acc = 0;
    for (int j = 0; j < n; ++j)
        if (degs == nullptr || degs[j] >= e) acc += static_cast<u128>(s[j]) * rows[j][e];
    return reduce128(acc, q);
}

inline u64 combine_packed_word(const u64* s, const u64* block, std::ptrdiff_t stride, int n, int e, u64 q) noexcept {
    u128 acc = 0;
    for (int j = 0; j < n; ++j) acc += static_cast<u128>(s[j]) * packed_residue(block + j * stride, e);
    return reduce128(acc, q);
}

inline u64 pair_word(const u64* x, const u64* y, std::ptrdiff_t stride, int n, int e, u64 q) noexcept {
    u128 acc = 0;
    for (int t = 0; t < n; ++t) acc += packed_residue(x + t * stride, e) * packed_residue(y - t * stride, e);
    return reduce128(acc, q);
}

inline u64 product_word(DenseRows A, PaddedRows B, int e, u64 q) noexcept {
    u128 acc = 0;
    for (int t = 0; t < A.n; ++t) {
        const u64* a = A.rows[t];
        const u64* b = B.base - t * B.stride + B.pad;
        const int dbt = B.degs[-t], dat = A.degs[t];
        const int lo = e - dbt > 0 ? e - dbt : 0, hi = dat < e ? dat : e;
        for (int l = lo; l <= hi; ++l) acc += static_cast<u128>(a[l]) * b[e - l];
    }
    return reduce128(acc, q);
}

#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
// ---- vector forms

namespace hn = hwy::HWY_NAMESPACE;
using D64 = hn::ScalableTag<u64>;
using D32 = hn::Repartition<u32, D64>;
using V64 = hn::Vec<D64>;
using V32 = hn::Vec<D32>;

// The constants of q in lanes.
struct Lanes {
    V64 q, qneg, r1, r3, low;
    V32 q32;  // q in the even 32-bit lanes, 0 in the odd ones

    explicit Lanes(NarrowPrime M)
        : q(hn::Set(D64(), M.q)),
          qneg(hn::Set(D64(), M.qneg)),
          r1(hn::Set(D64(), M.r1)),
          r3(hn::Set(D64(), M.r3)),
          low(hn::Set(D64(), 0xffffffffu)),
          q32(hn::BitCast(D32(), q)) {}
};

// The even 32-bit lanes of a and b multiplied into 64-bit lanes.
HWY_INLINE V64 mul_low(V64 a, V64 b) { return hn::MulEven(hn::BitCast(D32(), a), hn::BitCast(D32(), b)); }

// The odd 32-bit lanes moved into the even ones.
HWY_INLINE V32 odd_to_even(V32 a) { return hn::BitCast(D32(), hn::ShiftRight<32>(hn::BitCast(D64(), a))); }

// T 2^-32 mod q, in [0, 2q), for T < q 2^32: T + m q with m = T (-q^-1) mod 2^32 is a multiple of
// 2^32 below 2q 2^32.
HWY_INLINE V64 redc(V64 T, const Lanes& c) {
    const V64 m = mul_low(T, c.qneg);
    return hn::ShiftRight<32>(hn::Add(T, mul_low(m, c.q)));
}

// x mod q for x < 2q (64-bit lanes with the upper halves zero).
HWY_INLINE V64 reduce_once(V64 x, const Lanes& c) {
    const V32 x32 = hn::BitCast(D32(), x);
    return hn::BitCast(D64(), hn::Min(x32, hn::Sub(x32, c.q32)));
}

// Folds the low sum into the high one.
HWY_INLINE void fold(V64& hi, V64& lo, const Lanes& c) {
    hi = hn::Add(hi, hn::ShiftRight<32>(lo));
    lo = hn::And(lo, c.low);
}

// (hi 2^32 + lo) mod q for hi < 2^62 and any lo, in 64-bit lanes. hi is first brought below
// q 2^32 by hi = (hi mod 2^32) + (hi >> 32) (2^32 mod q); then
//   hi 2^32 = redc(redc(hi) 2^96 mod q) and lo = redc(lo (2^32 mod q)), both mod q.
HWY_INLINE V64 finish(V64 hi, V64 lo, const Lanes& c) {
    fold(hi, lo, c);
    const V64 h = hn::Add(hn::And(hi, c.low), mul_low(hn::ShiftRight<32>(hi), c.r1));
    const V64 a = redc(h, c);
    const V64 b = reduce_once(redc(mul_low(a, c.r3), c), c);
    const V64 l = reduce_once(redc(mul_low(lo, c.r1), c), c);
    return reduce_once(hn::Add(b, l), c);
}

// Words e0 ... e0 + V N - 1 of narrow_combine.
template <int V>
HWY_INLINE void combine_block(const u64* s, const u64* const* rows, const int* degs, int n, int e0, u64* R,
                              NarrowPrime M, const Lanes& c) {
    const D64 d;
    const int N = static_cast<int>(hn::Lanes(d));
    const int last = e0 + V * N - 1;
    V64 acc[V];
    HWY_ALIGN u64 hi[V * HWY_MAX_BYTES / 8] = {};
    HWY_ALIGN u64 part[V * HWY_MAX_BYTES / 8];
    for (int v = 0; v < V; ++v) acc[v] = hn::Zero(d);
    u32 left = M.fold;
    auto fold_all = [&] {
        for (int v = 0; v < V; ++v) {
            V64 h = hn::Load(d, hi + v * N);
            fold(h, acc[v], c);
            hn::Store(h, d, hi + v * N);
        }
    };
    for (int j = 0; j < n; ++j) {
        const int dj = degs == nullptr ? last : degs[j];
        if (dj < e0) continue;
        const u64* r = rows[j] + e0;
        if (dj < last) {  // the row ends inside the block: its words up to dj, zeros above
            for (int e = 0; e < V * N; ++e) part[e] = e <= dj - e0 ? r[e] : 0;
            r = part;
        }
        const V64 sj = hn::Set(d, s[j]);
        for (int v = 0; v < V; ++v) acc[v] = hn::Add(acc[v], mul_low(hn::LoadU(d, r + v * N), sj));
        if (--left == 0) {
            fold_all();
            left = M.fold;
        }
    }
    for (int v = 0; v < V; ++v) hn::StoreU(finish(hn::Load(d, hi + v * N), acc[v], c), d, R + e0 + v * N);
}

// The 2 V N words of a block of packed rows, in order, from the sums of the even (ev) and odd
// (od) residues of each vector.
template <int V>
HWY_INLINE void store_even_odd(const V64* ev, const V64* od, const u64* hi, u64* out, const Lanes& c) {
    const D64 d;
    const D32 d32;
    const hn::Half<D32> dh;
    const int N = static_cast<int>(hn::Lanes(d));
    for (int v = 0; v < V; ++v) {
        const V64 e = finish(hn::Load(d, hi + 2 * v * N), ev[v], c);
        const V64 o = finish(hn::Load(d, hi + (2 * v + 1) * N), od[v], c);
        const V32 w = hn::BitCast(d32, hn::Or(e, hn::ShiftLeft<32>(o)));  // the 2N residues in order
        hn::StoreU(hn::PromoteTo(d, hn::LowerHalf(dh, w)), d, out + 2 * v * N);
        hn::StoreU(hn::PromoteTo(d, hn::UpperHalf(dh, w)), d, out + 2 * v * N + N);
    }
}

template <int V>
HWY_INLINE void fold_even_odd(V64* ev, V64* od, u64* hi, const Lanes& c) {
    const D64 d;
    const int N = static_cast<int>(hn::Lanes(d));
    for (int v = 0; v < V; ++v) {
        V64 h = hn::Load(d, hi + 2 * v * N), g = hn::Load(d, hi + (2 * v + 1) * N);
        fold(h, ev[v], c);
        fold(g, od[v], c);
        hn::Store(h, d, hi + 2 * v * N);
        hn::Store(g, d, hi + (2 * v + 1) * N);
    }
}

// Residues e0 ... e0 + 2 V N - 1 (e0 even) of a sum over n packed rows: rows.add<V>(t, e0, ev, od)
// adds the products of row t, those of the even residues of each vector of 2N to ev and those of
// the odd ones to od.
template <int V, class Rows>
HWY_INLINE void even_odd_block(const Rows& rows, int n, int e0, u64* out, NarrowPrime M, const Lanes& c) {
    const D64 d;
    V64 ev[V], od[V];
    HWY_ALIGN u64 hi[2 * V * HWY_MAX_BYTES / 8] = {};
    for (int v = 0; v < V; ++v) ev[v] = od[v] = hn::Zero(d);
    u32 left = M.fold;
    for (int t = 0; t < n; ++t) {
        rows.template add<V>(t, e0, ev, od);
        if (--left == 0) {
            fold_even_odd<V>(ev, od, hi, c);
            left = M.fold;
        }
    }
    store_even_odd<V>(ev, od, hi, out + e0, c);
}

// The rows of narrow_combine_packed: s[j] times packed row j, at block + j * stride.
struct ScaledRows {
    const u64* s;
    const u64* block;
    std::ptrdiff_t stride;

    template <int V>
    HWY_INLINE void add(int j, int e0, V64* ev, V64* od) const {
        const D64 d;
        const D32 d32;
        const int N = static_cast<int>(hn::Lanes(d));
        const u64* r = block + j * stride + e0 / 2;
        const V32 sj = hn::BitCast(d32, hn::Set(d, s[j]));
        for (int v = 0; v < V; ++v) {
            const V32 x = hn::BitCast(d32, hn::LoadU(d, r + v * N));
            ev[v] = hn::Add(ev[v], hn::MulEven(x, sj));
            od[v] = hn::Add(od[v], hn::MulEven(odd_to_even(x), sj));
        }
    }
};

// The rows of narrow_pair_sums: x_t * y_t, x_t at x + t * stride and y_t at y - t * stride.
struct RowPairs {
    const u64* x;
    const u64* y;
    std::ptrdiff_t stride;

    template <int V>
    HWY_INLINE void add(int t, int e0, V64* ev, V64* od) const {
        const D64 d;
        const D32 d32;
        const int N = static_cast<int>(hn::Lanes(d));
        const u64* a = x + t * stride + e0 / 2;
        const u64* b = y - t * stride + e0 / 2;
        for (int v = 0; v < V; ++v) {
            const V32 xa = hn::BitCast(d32, hn::LoadU(d, a + v * N)), yb = hn::BitCast(d32, hn::LoadU(d, b + v * N));
            ev[v] = hn::Add(ev[v], hn::MulEven(xa, yb));
            od[v] = hn::Add(od[v], hn::MulEven(odd_to_even(xa), odd_to_even(yb)));
        }
    }
};

// Words e0 ... e0 + V N - 1 of narrow_product_sum: for each pair, the terms a[l] of a_t whose
// products with b_t reach the block, each times the V N words of b_t below it.
template <int V>
HWY_INLINE void product_block(DenseRows A, PaddedRows B, int e0, u64* R, NarrowPrime M, const Lanes& c) {
    const D64 d;
    const int N = static_cast<int>(hn::Lanes(d));
    const int last = e0 + V * N - 1;
    V64 acc[V];
    HWY_ALIGN u64 hi[V * HWY_MAX_BYTES / 8] = {};
    for (int v = 0; v < V; ++v) acc[v] = hn::Zero(d);
    u32 left = M.fold;
    for (int t = 0; t < A.n; ++t) {
        const int dbt = B.degs[-t], dat = A.degs[t];
        if (dat < 0 || dbt < 0) continue;
        const u64* a = A.rows[t];
        const u64* b = B.base - t * B.stride + B.pad + e0;  // b_t[e0 - l ...] at b - l
        const int lo = e0 - dbt > 0 ? e0 - dbt : 0, top = dat < last ? dat : last;
        for (int l = lo; l <= top; ++l) {
            const V64 al = hn::Set(d, a[l]);
            for (int v = 0; v < V; ++v) acc[v] = hn::Add(acc[v], mul_low(hn::LoadU(d, b - l + v * N), al));
            if (--left == 0) {
                for (int v = 0; v < V; ++v) {
                    V64 h = hn::Load(d, hi + v * N);
                    fold(h, acc[v], c);
                    hn::Store(h, d, hi + v * N);
                }
                left = M.fold;
            }
        }
    }
    for (int v = 0; v < V; ++v) hn::StoreU(finish(hn::Load(d, hi + v * N), acc[v], c), d, R + e0 + v * N);
}
#endif  // vector forms

}  // namespace

int NarrowCombine(const u64* s, DenseRows a, int d, u64* R, NarrowPrime M) {
    const u64* const* rows = a.rows;
    const int* degs = a.degs;
    const int n = a.n;
    int e = 0;
#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
    const Lanes c(M);
    const int N = static_cast<int>(hn::Lanes(D64()));
    for (; e + 8 * N <= d + 1; e += 8 * N) combine_block<8>(s, rows, degs, n, e, R, M, c);
    for (; e + N <= d + 1; e += N) combine_block<1>(s, rows, degs, n, e, R, M, c);
#endif
    for (; e <= d; ++e) R[e] = combine_word(s, rows, degs, n, e, M.q);
    return top_degree(R, d);
}

void NarrowCombinePacked(const u64* s, const u64* block, std::ptrdiff_t stride, int n, int len, u64* out,
                         NarrowPrime M) {
    int e = 0;
#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
    const Lanes c(M);
    const int N = static_cast<int>(hn::Lanes(D64()));
    const ScaledRows rows{s, block, stride};
    for (; e + 8 * N <= len; e += 8 * N) even_odd_block<4>(rows, n, e, out, M, c);
    for (; e + 2 * N <= len; e += 2 * N) even_odd_block<1>(rows, n, e, out, M, c);
#endif
    for (; e < len; ++e) out[e] = combine_packed_word(s, block, stride, n, e, M.q);
}

void NarrowPairSums(const u64* x, const u64* y, std::ptrdiff_t stride, int n, int len, u64* out, NarrowPrime M) {
    int e = 0;
#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
    const Lanes c(M);
    const int N = static_cast<int>(hn::Lanes(D64()));
    const RowPairs rows{x, y, stride};
    for (; e + 8 * N <= len; e += 8 * N) even_odd_block<4>(rows, n, e, out, M, c);
    for (; e + 2 * N <= len; e += 2 * N) even_odd_block<1>(rows, n, e, out, M, c);
#endif
    for (; e < len; ++e) out[e] = pair_word(x, y, stride, n, e, M.q);
}

int NarrowProductSum(DenseRows A, PaddedRows B, int d, u64* R, NarrowPrime M) {
    int e = 0;
#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
    const Lanes c(M);
    const int N = static_cast<int>(hn::Lanes(D64()));
    for (; e + 4 * N <= d + 1; e += 4 * N) product_block<4>(A, B, e, R, M, c);
    for (; e + N <= d + 1; e += N) product_block<1>(A, B, e, R, M, c);
#endif
    for (; e <= d; ++e) R[e] = product_word(A, B, e, M.q);
    return top_degree(R, d);
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace lift {

HWY_EXPORT(NarrowCombine);
HWY_EXPORT(NarrowCombinePacked);
HWY_EXPORT(NarrowPairSums);
HWY_EXPORT(NarrowProductSum);

int narrow_combine(const std::uint64_t* s, DenseRows a, int d, std::uint64_t* R, NarrowPrime M, PassCode code) {
    if (d < 0) return -1;
    if (code == PassCode::portable) return HWY_STATIC_DISPATCH(NarrowCombine)(s, a, d, R, M);
    return HWY_DYNAMIC_DISPATCH(NarrowCombine)(s, a, d, R, M);
}

void narrow_combine_packed(const std::uint64_t* s, const std::uint64_t* block, std::ptrdiff_t stride, int n, int len,
                           std::uint64_t* out, NarrowPrime M, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(NarrowCombinePacked)(s, block, stride, n, len, out, M);
    else
        HWY_DYNAMIC_DISPATCH(NarrowCombinePacked)(s, block, stride, n, len, out, M);
}

void narrow_pair_sums(const std::uint64_t* x, const std::uint64_t* y, std::ptrdiff_t stride, int n, int len,
                      std::uint64_t* out, NarrowPrime M, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(NarrowPairSums)(x, y, stride, n, len, out, M);
    else
        HWY_DYNAMIC_DISPATCH(NarrowPairSums)(x, y, stride, n, len, out, M);
}

int narrow_product_sum(DenseRows a, PaddedRows b, int d, std::uint64_t* R, NarrowPrime M, PassCode code) {
    if (d < 0) return -1;
    if (code == PassCode::portable) return HWY_STATIC_DISPATCH(NarrowProductSum)(a, b, d, R, M);
    return HWY_DYNAMIC_DISPATCH(NarrowProductSum)(a, b, d, R, M);
}

}  // namespace lift

#endif  // HWY_ONCE
