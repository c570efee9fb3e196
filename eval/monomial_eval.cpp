#include "eval/monomial_eval.hpp"

#include "arith/residue.hpp"
#include "sparse/monomial.hpp"

namespace lift {
namespace {

// The ModRecip of p, made out of line: when recip1 is inlined into a loop routine, GCC keeps
// the reciprocal as the full 128-bit quotient and spends an extra multiplication by its (zero)
// high word in every product.
[[gnu::noinline]] ModRecip recip_of(std::uint64_t p) noexcept { return recip1(p); }

}  // namespace

void evalinit(const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
              std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p) {
    const ModRecip R = recip_of(p);
    const int w = field_width(nv);
    const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    const int wk = field_width(nv + b - c - 1);
    const int top = (nv - 1) * w;  // shift of the x1 field
    for (int t = 0; t < count; ++t) {
        const auto m = static_cast<std::uint64_t>(mons[t]);
        // The exponent of x_u. The top field is read whole: an x1 exponent that grew into the
        // spare bits stays intact.
        auto field = [&](int u) { return u == 1 ? m >> top : (m >> ((nv - u) * w)) & mask; };
        // Fields from the bottom (x_nv) up: the kept ones below the range, the evaluated
        // range, then the kept ones above it, which land in the top fields of the kept word.
        std::uint64_t word = 0;
        int v = nv;
        int out = 0;  // shift of the next kept field
        for (; v > c; --v, out += wk) word |= field(v) << out;
        std::uint64_t acc = T[v - b][field(v)];
        for (--v; v >= b; --v) acc = mulrec64(acc, T[v - b][field(v)], R);
        for (; v >= 1; --v, out += wk) word |= field(v) << out;
        ratio[t] = acc;
        kept[t] = static_cast<std::int64_t>(word);
    }
}

}  // namespace lift
