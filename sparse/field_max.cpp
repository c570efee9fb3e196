// Blocks of monomials that stay in L1 are scanned once per field: a shift, a mask and a maximum
// per vector of monomials. The fields are below 2^32, so the maximum of the 64-bit lanes is
// taken as that of their 32-bit halves (the upper halves are zero).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sparse/field_max.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "sparse/field_max.hpp"
#include "sparse/monomial.hpp"

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {

void FieldMaxima(const std::int64_t* mons, int t, int m, int* D) {
#if HWY_TARGET == HWY_SCALAR
    polnsparsevecdeg64s(mons, t, m, D);
#else
    if (m < 3 || m > 63) return polnsparsevecdeg64s(mons, t, m, D);  // a top field of 32 bits or more
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::ScalableTag<std::uint64_t> d;
    const hn::Repartition<std::uint32_t, decltype(d)> d32;
    const std::size_t N = hn::Lanes(d);
    const int w = field_width(m);
    const auto field_mask = hn::Set(d, (std::uint64_t{1} << w) - 1), low_word = hn::Set(d, 0xffffffffu);
    constexpr std::size_t kBlock = 512;
    HWY_ALIGN std::uint32_t best[64 * HWY_MAX_BYTES / 4];  // one vector per field
    for (int f = 0; f < m; ++f) hn::Store(hn::Zero(d32), d32, best + f * 2 * N);
    const auto* x = reinterpret_cast<const std::uint64_t*>(mons);
    const std::size_t n = t > 0 ? static_cast<std::size_t>(t) / N * N : 0;
    for (std::size_t lo = 0; lo < n; lo += kBlock) {
        const std::size_t hi = lo + kBlock < n ? lo + kBlock : n;
        for (int f = 0; f < m; ++f) {
            const auto mask = f + 1 < m ? field_mask : low_word;
            auto b = hn::Load(d32, best + f * 2 * N);
            for (std::size_t i = lo; i < hi; i += N) {
                const auto v = hn::And(hn::ShiftRightSame(hn::LoadU(d, x + i), f * w), mask);
                b = hn::Max(b, hn::BitCast(d32, v));
            }
            hn::Store(b, d32, best + f * 2 * N);
        }
    }
    int rest[64];
    polnsparsevecdeg64s(mons + n, t > 0 ? t - static_cast<int>(n) : 0, m, rest);
    for (int f = 0; f < m; ++f) {
        std::uint32_t top = 0;
        for (std::size_t i = 0; i < 2 * N; ++i) top = best[f * 2 * N + i] > top ? best[f * 2 * N + i] : top;
        const int r = static_cast<int>(static_cast<std::int32_t>(top));
        D[f] = r > rest[f] ? r : rest[f];
    }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lift {

HWY_EXPORT(FieldMaxima);

void field_maxima(const std::int64_t* mons, int t, int m, int* D) noexcept {
    HWY_DYNAMIC_DISPATCH(FieldMaxima)(mons, t, m, D);
}

}  // namespace lift
#endif  // HWY_ONCE
