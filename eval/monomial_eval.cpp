#include "eval/monomial_eval.hpp"

#include "arith/residue.hpp"
#include "sparse/monomial.hpp"

namespace lift {

void evalinit(std::span<const std::int64_t> mons, int nv, int b, int c, const std::uint64_t* const* T,
              std::uint64_t* ratio, std::int64_t* kept, const Modulus& mod) {
    // The context's ModRecip, read from memory: recip1 inlined into this loop made GCC keep the
    // reciprocal as a full 128-bit quotient, with an extra product by its zero high word.
    const ModRecip R = mod.rec();
    const auto count = static_cast<int>(mons.size());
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
