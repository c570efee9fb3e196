#include "sparse/monomial.hpp"

namespace lift {

namespace {

// The low e bits (e = 63 for a single variable: every bit but the sign).
constexpr std::int64_t field_mask(int e) noexcept { return static_cast<std::int64_t>((std::uint64_t{1} << e) - 1); }

}  // namespace

int polnsparsedeg64s(const std::int64_t* mons, int t, int m, int k) noexcept {
    if (t <= 0 || k <= 0 || k > m) return -1;
    const int e = field_width(m);
    const int shift = (m - k) * e;
    const std::int64_t mask = field_mask(e);
    std::int64_t d = -1;
    for (int i = 0; i < t; ++i) {
        std::int64_t x = mons[i] >> shift;
        if (k > 1) x &= mask;
        if (x > d) d = x;
    }
    return static_cast<int>(d);
}

void polnsparsevecdeg64s(const std::int64_t* mons, int t, int m, int* D) noexcept {
    for (int j = 0; j < m; ++j) D[j] = 0;
    if (t <= 0 || m <= 0) return;
    const int e = field_width(m);
    const std::int64_t mask = field_mask(e);
    for (int i = 0; i < t; ++i) {
        std::int64_t w = mons[i];
        for (int j = 0; j < m; ++j) {
            // Degrees are 32-bit: the field is read from the low 32 bits of what is left of the
            // word. For the top field, read unmasked, that keeps an x1 exponent that grew into
            // the spare bits above the fields (at most 63 - (m-1)e < 32 bits for m >= 2).
            auto x = static_cast<int>(static_cast<std::int32_t>(w & 0xffffffff));
            if (j < m - 1) x &= static_cast<int>(mask);
            if (x > D[j]) D[j] = x;
            w >>= e;
        }
    }
}

std::uint64_t polbinsearch64s(const std::uint64_t* V, const std::int64_t* K, int t, std::int64_t key) noexcept {
    int lo = 0, hi = t - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) >> 1;
        if (key < K[mid])
            hi = mid - 1;
        else if (key > K[mid])
            lo = mid + 1;
        else
            return V[mid];
    }
    return 0;
}

}  // namespace lift
