#include "lift/eval_engine.hpp"

#include "poly/monomial_eval.hpp"
#include "poly/residue.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstddef>

namespace lift::inline LIFT_BUILD {
namespace {

// Appends the images of chunks 1 ... chunks-1 to the image of chunk 0, in C[0]/M[0]. When a
// chunk's first monomial equals the last one gathered so far, the run was cut by the border:
// the two partial sums are added (the sum stays even when it is zero). Returns the count.
int merge_chunk_images(std::uint64_t* const* C, std::int64_t* const* M, const int* counts, int chunks,
                       std::uint64_t p) {
    std::uint64_t* const cout = C[0];
    std::int64_t* const mout = M[0];
    int k = counts[0];
    for (int i = 1; i < chunks; ++i) {
        const std::uint64_t* ci = C[i];
        const std::int64_t* mi = M[i];
        const int n = counts[i];
        int from = 0;
        if (k > 0 && n > 0 && mi[0] == mout[k - 1]) {
            cout[k - 1] = add64s(cout[k - 1], ci[0], p);
            from = 1;
        }
        std::copy(ci + from, ci + n, cout + k);
        std::copy(mi + from, mi + n, mout + k);
        k += n - from;
    }
    return k;
}

}  // namespace

int parevalinit(const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
                std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p) {
    evalinit(mons, count, nv, b, c, T, ratio, kept, p);
    return 1;
}

std::int64_t parevalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                          std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2, std::uint64_t p,
                          int max) {
    return evalnext2(coef, kept, ratio, count, c1, c2, m1, m2, p, max);
}

int parinitpar(int NumCores, const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
               std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p) {
    const int chunks = eval_chunks(count, NumCores, kInitChunkMin);
    if (chunks == 1) {
        evalinit(mons, count, nv, b, c, T, ratio, kept, p);
        return 1;
    }
    const int chunk = count / chunks;
    TaskGroup tg;
    for (int i = 0; i + 1 < chunks; ++i) {
        const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(i) * chunk;
        tg.spawn([=] { parevalinit(mons + lo, chunk, nv, b, c, T, ratio + lo, kept + lo, p); });
    }
    const int lo = (chunks - 1) * chunk;
    parevalinit(mons + lo, count - lo, nv, b, c, T, ratio + lo, kept + lo, p);
    tg.wait();
    return 1;
}

std::int64_t parevalpar2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                         std::uint64_t** C1, std::uint64_t** C2, std::int64_t** M1, std::int64_t** M2, int NumCores,
                         std::uint64_t p, int max) {
    const int chunks = std::min(eval_chunks(count, NumCores, kEvalChunkMin), kMaxEvalChunks);
    if (chunks == 1) return evalnext2(coef, kept, ratio, count, C1[0], C2[0], M1[0], M2[0], p, max);

    const int chunk = count / chunks;
    std::int64_t pairs[kMaxEvalChunks];
    TaskGroup tg;
    for (int i = 0; i + 1 < chunks; ++i) {
        const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(i) * chunk;
        tg.spawn([=, &pairs] {
            pairs[i] = parevalnext2(coef + lo, kept + lo, ratio + lo, chunk, C1[i], C2[i], M1[i], M2[i], p, max);
        });
    }
    const int last = chunks - 1;
    const int lo = last * chunk;
    pairs[last] =
        parevalnext2(coef + lo, kept + lo, ratio + lo, count - lo, C1[last], C2[last], M1[last], M2[last], p, max);
    tg.wait();

    int counts[kMaxEvalChunks];
    for (int i = 0; i < chunks; ++i) counts[i] = pair_first(pairs[i]);
    const int k1 = merge_chunk_images(C1, M1, counts, chunks, p);
    for (int i = 0; i < chunks; ++i) counts[i] = pair_second(pairs[i]);
    const int k2 = merge_chunk_images(C2, M2, counts, chunks, p);
    return make_pair_of_counts(k1, k2);
}

}  // namespace lift::inline LIFT_BUILD
