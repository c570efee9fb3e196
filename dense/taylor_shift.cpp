// The passes of dense/taylor_shift.hpp, compiled once per instruction set by Highway's
// foreach_target and chosen at run time; the portable form is the build's baseline.
//
// A sum a + b of residues is below 2p < 2^64, t = a + b - p is negative as a signed word exactly
// when a + b < p: one addition, one subtraction and a select on the sign per word (likewise
// a - b, with p added back when negative).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dense/taylor_shift.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "arith/residue.hpp"
#include "dense/taylor_shift.hpp"

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

using u64 = std::uint64_t;

// a[e] := a[e] +- b[e] mod p for e < len.
template <bool kMinus>
HWY_INLINE void add_row(u64* a, const u64* b, int len, u64 p) {
    int e = 0;
#if HWY_TARGET != HWY_SCALAR
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::ScalableTag<u64> d;
    const hn::RebindToSigned<decltype(d)> di;
    const int N = static_cast<int>(hn::Lanes(d));
    const auto P = hn::Set(d, p);
    const auto zero = hn::Zero(di);
    for (; e + N <= len; e += N) {
        const auto x = hn::LoadU(d, a + e), y = hn::LoadU(d, b + e);
        if constexpr (kMinus) {
            const auto t = hn::Sub(x, y);
            const auto neg = hn::RebindMask(d, hn::Lt(hn::BitCast(di, t), zero));
            hn::StoreU(hn::Add(t, hn::IfThenElseZero(neg, P)), d, a + e);
        } else {
            const auto s = hn::Add(x, y);
            const auto t = hn::Sub(s, P);
            const auto neg = hn::RebindMask(d, hn::Lt(hn::BitCast(di, t), zero));
            hn::StoreU(hn::IfThenElse(neg, s, t), d, a + e);
        }
    }
#endif
    for (; e < len; ++e) a[e] = kMinus ? sub64s(a[e], b[e], p) : add64s(a[e], b[e], p);
}

// Passes from ... from + count - 1 in one sweep down the rows: at row j, pass from + t updates
// row j + t (t = 0, 1, ...), which by then holds its value after pass from + t - 1, from row
// j + t + 1 after pass from + t (both set at row j + 1). The rows of one step stay in L1, and
// the rows are read and written once for `count` passes.
template <bool kMinus, class Row>
HWY_INLINE void sweep(Row row, int from, int count, int top, int len, u64 p) {
    for (int j = top - 1; j >= from; --j)
        for (int t = 0; t < count && j + t < top; ++t) add_row<kMinus>(row(j + t), row(j + t + 1), len, p);
}

template <class Row>
HWY_INLINE void passes(Row row, int from, int count, int top, int len, bool minus, u64 p) {
    count = count < top - from ? count : top - from;
    if (count <= 0) return;
    if (minus)
        sweep<true>(row, from, count, top, len, p);
    else
        sweep<false>(row, from, count, top, len, p);
}

}  // namespace

void TaylorPasses(u64* const* rows, int from, int count, int top, int len, bool minus, u64 p) {
    passes([rows](int j) { return rows[j]; }, from, count, top, len, minus, p);
}

void TaylorPassesBlock(RowBlock rows, int from, int count, int top, int len, bool minus, u64 p) {
    passes([rows](int j) { return rows.base + j * rows.stride; }, from, count, top, len, minus, p);
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace lift {

HWY_EXPORT(TaylorPasses);
HWY_EXPORT(TaylorPassesBlock);

void taylor_passes(std::uint64_t* const* rows, int from, int count, int top, int len, bool minus, const Modulus& mod,
                   PassCode code) {
    const std::uint64_t p = mod.p();
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(TaylorPasses)(rows, from, count, top, len, minus, p);
    else
        HWY_DYNAMIC_DISPATCH(TaylorPasses)(rows, from, count, top, len, minus, p);
}

void taylor_passes_block(RowBlock rows, int from, int count, int top, int len, bool minus, const Modulus& mod,
                         PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(TaylorPassesBlock)(rows, from, count, top, len, minus, mod.p());
    else
        HWY_DYNAMIC_DISPATCH(TaylorPassesBlock)(rows, from, count, top, len, minus, mod.p());
}

}  // namespace lift

#endif  // HWY_ONCE
