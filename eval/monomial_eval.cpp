#include "eval/monomial_eval.hpp"

#include "arith/residue.hpp"
#include "sparse/monomial.hpp"

#include <cstdio>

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

int evalnext(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
             std::uint64_t* outcoef, std::int64_t* outmon, std::uint64_t p) {
    const ModRecip R = recip_of(p);
    int k = 0;
    int t = 0;
    while (t < count) {
        const std::int64_t mon = kept[t];
        std::uint64_t s = 0;
        do {
            const std::uint64_t h = mulrec64(coef[t], ratio[t], R);
            coef[t] = h;
            s = add64s(s, h, p);
        } while (++t < count && kept[t] == mon);
        if (s != 0) {
            outcoef[k] = s;
            outmon[k] = mon;
            ++k;
        }
    }
    return k;
}

std::int64_t evalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                       std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2, std::uint64_t p,
                       int max) {
    const ModRecip R = recip_of(p);
    int k1 = 0;
    int k2 = 0;
    int t = 0;
    while (t < count) {
        const std::int64_t mon = kept[t];
        std::uint64_t s1 = 0;
        std::uint64_t s2 = 0;
        do {
            const std::uint64_t r = ratio[t];
            const std::uint64_t h = mulrec64(coef[t], r, R);
            const std::uint64_t w = mulrec64(h, r, R);
            coef[t] = w;
            s1 = add64s(s1, h, p);
            s2 = add64s(s2, w, p);
        } while (++t < count && kept[t] == mon);
        if (s1 != 0) {
            c1[k1] = s1;
            m1[k1] = mon;
            ++k1;
        }
        if (s2 != 0) {
            c2[k2] = s2;
            m2[k2] = mon;
            ++k2;
        }
    }
    if (k1 > max) std::printf("ERROR in evalnext2: k out of range k=%d  max=%d\n", k1, max);
    if (k2 > max) std::printf("ERROR in evalnext2: m out of range m=%d  max=%d\n", k2, max);
    return make_pair_of_counts(k1, k2);
}

}  // namespace lift
