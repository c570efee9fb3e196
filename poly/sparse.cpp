#include "poly/sparse.hpp"

#include "poly/residue.hpp"

#include <cstddef>

namespace lift {

namespace {

constexpr int kInsertionMax = 40;

// Insertion sort of t entries; an entry goes after every entry with an equal key.
inline void insertion_sort(std::int64_t* K, std::uint64_t* C, int t) noexcept {
    for (int j = 1; j < t; ++j) {
        const std::int64_t k = K[j];
        const std::uint64_t c = C[j];
        int i = j;
        for (; i > 0 && K[i - 1] > k; --i) {
            K[i] = K[i - 1];
            C[i] = C[i - 1];
        }
        K[i] = k;
        C[i] = c;
    }
}

// a when b holds, else c; written so that the compiler keeps it free of branches.
template <class T>
inline T select(bool b, T a, T c) noexcept {
    const auto m = static_cast<std::uint64_t>(-static_cast<std::int64_t>(b));
    const auto x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(c);
    return static_cast<T>(y ^ ((x ^ y) & m));
}

// The partition step on t >= 2 entries. The pivot (entry t/2) is taken out and entry 0
// moved into its place, leaving a hole at i-1 = 0. Entry i goes into the hole when its key
// is smaller (the hole moves up), otherwise it is exchanged with entry r (r moves down).
// Entry i is held in registers rather than written back after an exchange, which leaves the
// loop without a branch on the comparison; the arrangement is that of the plain exchanges.
inline int partition(std::int64_t* K, std::uint64_t* C, int t) noexcept {
    const int mid = t / 2;
    const std::int64_t pk = K[mid];
    const std::uint64_t pc = C[mid];
    K[mid] = K[0];
    C[mid] = C[0];
    std::ptrdiff_t i = 1, r = t - 1;
    std::int64_t k = K[1];
    std::uint64_t c = C[1];
    while (i < r) {
        const std::int64_t kn = K[i + 1], kr = K[r];
        const std::uint64_t cn = C[i + 1], cr = C[r];
        const bool lt = k < pk;
        const std::ptrdiff_t dst = select(lt, i - 1, r);
        K[dst] = k;
        C[dst] = c;
        k = select(lt, kn, kr);
        c = select(lt, cn, cr);
        i += lt;
        r -= !lt;
    }
    if (i == r) {  // the last unread entry
        if (k < pk) {
            K[i - 1] = k;
            C[i - 1] = c;
            ++i;
        } else {
            K[r] = k;
            C[r] = c;
        }
    }
    K[i - 1] = pk;
    C[i - 1] = pc;
    return static_cast<int>(i - 1);
}

// Adds up runs of equal monomials in sorted arrays and keeps the non-zero sums in front.
inline int combine_sorted(std::uint64_t* coef, std::int64_t* mons, int t, std::uint64_t P) noexcept {
    int w = 0;
    int j = 0;
    while (j < t) {
        const std::int64_t m = mons[j];
        std::uint64_t s = coef[j];
        for (++j; j < t && mons[j] == m; ++j) s = add64s(s, coef[j], P);
        if (s != 0) {
            coef[w] = s;
            mons[w] = m;
            ++w;
        }
    }
    return w;
}

}  // namespace

int vec2partition64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept {
    if (t <= 1) return 0;
    return partition(keys, comp, t);
}

int move_equal_keys_first(std::int64_t* keys, std::uint64_t* comp, int t, std::int64_t key) noexcept {
    int m = 0;
    for (int i = 0; i < t; ++i) {
        if (keys[i] != key) continue;
        const std::uint64_t c = comp[i];
        keys[i] = keys[m];
        comp[i] = comp[m];
        keys[m] = key;
        comp[m] = c;
        ++m;
    }
    return m;
}

void sort2vec64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept {
    while (t > 1) {
        if (t <= kInsertionMax) {
            insertion_sort(keys, comp, t);
            return;
        }
        const int q = partition(keys, comp, t);
        if (q == 0) {
            // The pivot is the least key: its equals would all stay on the right again.
            const int m = move_equal_keys_first(keys + 1, comp + 1, t - 1, keys[0]);
            keys += m + 1;
            comp += m + 1;
            t -= m + 1;
            continue;
        }
        sort2vec64s(keys, comp, q);
        keys += q + 1;
        comp += q + 1;
        t -= q + 1;
    }
}

int pol2simp64s(std::uint64_t* coef, std::int64_t* mons, int t, std::int64_t p) noexcept {
    if (t <= 0) return 0;
    sort2vec64s(mons, coef, t);
    return combine_sorted(coef, mons, t, static_cast<std::uint64_t>(p));
}

int polsparsemul64s(const std::uint64_t* fc, const std::int64_t* fm, int tf, const std::uint64_t* gc,
                    const std::int64_t* gm, int tg, std::int64_t p, std::uint64_t* ac, std::int64_t* am) noexcept {
    if (tf <= 0 || tg <= 0) return 0;
    const auto P = static_cast<std::uint64_t>(p);
    const ModRecip R = recip1(P);
    for (int i = 0; i < tf; ++i) {
        const std::uint64_t c = fc[i];
        const std::int64_t m = fm[i];
        std::uint64_t* oc = ac + static_cast<std::ptrdiff_t>(i) * tg;
        std::int64_t* om = am + static_cast<std::ptrdiff_t>(i) * tg;
        for (int j = 0; j < tg; ++j) {
            om[j] = m + gm[j];
            oc[j] = mulrec64(c, gc[j], R);
        }
    }
    const int N = tf * tg;
    sort2vec64s(am, ac, N);
    return combine_sorted(ac, am, N, P);
}

}  // namespace lift
