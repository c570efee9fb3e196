// The passes of poly/taylor_shift.hpp, compiled once per instruction set by Highway's
// foreach_target and chosen at run time; the portable form is the build's baseline.
//
// A sum a + b of residues is below 2p < 2^64, t = a + b - p is negative as a signed word exactly
// when a + b < p: one addition, one subtraction and a select on the sign per word (likewise
// a - b, with p added back when negative).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "poly/taylor_shift.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "poly/residue.hpp"
#include "poly/taylor_shift.hpp"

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

template <class Row>
HWY_INLINE void pass(Row row, int from, int top, int len, bool minus, u64 p) {
    if (minus)
        for (int j = top - 1; j >= from; --j) add_row<true>(row(j), row(j + 1), len, p);
    else
        for (int j = top - 1; j >= from; --j) add_row<false>(row(j), row(j + 1), len, p);
}

}  // namespace

void TaylorPass(u64* const* rows, int from, int top, int len, bool minus, u64 p) {
    pass([rows](int j) { return rows[j]; }, from, top, len, minus, p);
}

void TaylorPassBlock(u64* block, std::ptrdiff_t stride, int from, int top, int len, bool minus, u64 p) {
    pass([block, stride](int j) { return block + j * stride; }, from, top, len, minus, p);
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace lift {

HWY_EXPORT(TaylorPass);
HWY_EXPORT(TaylorPassBlock);

void taylor_pass(std::uint64_t* const* rows, int from, int top, int len, bool minus, std::uint64_t p, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(TaylorPass)(rows, from, top, len, minus, p);
    else
        HWY_DYNAMIC_DISPATCH(TaylorPass)(rows, from, top, len, minus, p);
}

void taylor_pass_block(std::uint64_t* block, std::ptrdiff_t stride, int from, int top, int len, bool minus,
                       std::uint64_t p, PassCode code) {
    if (code == PassCode::portable)
        HWY_STATIC_DISPATCH(TaylorPassBlock)(block, stride, from, top, len, minus, p);
    else
        HWY_DYNAMIC_DISPATCH(TaylorPassBlock)(block, stride, from, top, len, minus, p);
}

}  // namespace lift

#endif  // HWY_ONCE
