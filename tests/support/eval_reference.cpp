/*
 * Steps a list of terms by their ratios and collects the sums over runs of equal monomial into
 * sparse images. evalnext makes one image per call, while evalnext2 makes two in one pass, with
 * the same coefficients as two single steps. Both keep their state in coef, so successive calls
 * continue from the last step. merge_disjoint_images joins images computed from separate slices.
 */
#include "tests/support/eval_reference.hpp"

#include "arith/residue.hpp"

#include <cstddef>
#include <vector>

namespace lift::test {

int evalnext(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
             std::uint64_t* outcoef, std::int64_t* outmon, std::uint64_t p) {
    int k = 0;
    for (int t = 0; t < count;) {
        const std::int64_t mon = kept[t];
        std::uint64_t s = 0;
        // The inner loop alone advances t, and takes at least one term, so the outer loop ends.
        for (; t < count && kept[t] == mon; ++t) {
            coef[t] = mul64s(coef[t], ratio[t], p);
            s = add64s(s, coef[t], p);
        }
        // A vanishing sum yields no term, but its run lives on in coef. With p = 7, coefficients
        // 2, 3 and ratios 2, 1 become 4, 3 and cancel; the next step gives 1, 3 and the sum 4.
        if (s != 0) {
            outcoef[k] = s;
            outmon[k] = mon;
            ++k;
        }
    }
    return k;
}

std::optional<ImageCounts> evalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio,
                                     int count, std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1,
                                     std::int64_t* m2, std::uint64_t p, int max) {
    ImageCounts k;
    // Appends a term to an image of k terms so far, the terms past max counted only.
    auto put = [max](std::uint64_t s, std::int64_t mon, std::uint64_t* c, std::int64_t* m, int& n) {
        if (s == 0) return;
        if (n < max) {
            c[n] = s;
            m[n] = mon;
        }
        // Counted even when not stored, so an overflow shows in the count.
        ++n;
    };
    for (int t = 0; t < count;) {
        const std::int64_t mon = kept[t];
        std::uint64_t s1 = 0, s2 = 0;
        for (; t < count && kept[t] == mon; ++t) {
            const std::uint64_t h = mul64s(coef[t], ratio[t], p);
            coef[t] = mul64s(h, ratio[t], p);
            s1 = add64s(s1, h, p);
            s2 = add64s(s2, coef[t], p);
        }
        put(s1, mon, c1, m1, k.earlier);
        put(s2, mon, c2, m2, k.later);
    }
    // Tested only after the loop, so every term has advanced by both steps even on failure.
    if (k.earlier > max || k.later > max) return std::nullopt;
    return k;
}

int merge_disjoint_images(std::span<const SparseView> parts, std::uint64_t* coef, std::int64_t* mons) {
    std::vector<std::size_t> at(parts.size(), 0);
    int k = 0;
    for (;;) {
        // The value parts.size() means no part has a term left; with no parts at all the count is
        // 0.
        std::size_t best = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (at[i] < parts[i].mons.size() &&
                (best == parts.size() || parts[i].mons[at[i]] < parts[best].mons[at[best]]))
                best = i;
        if (best == parts.size()) return k;
        coef[k] = parts[best].coef[at[best]];
        mons[k] = parts[best].mons[at[best]];
        ++k;
        ++at[best];
    }
}

}  // namespace lift::test
