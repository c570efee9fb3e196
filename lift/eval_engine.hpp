// The evaluation passes of poly/monomial_eval.hpp cut into chunks that run as tasks.
//
// A pass over count terms is cut into NumCores equal chunks of count / NumCores terms, the last
// one taking the remainder, when NumCores >= 2 and count reaches the cut-off of the pass;
// otherwise it runs whole, serially. The parent spawns chunks 0 ... NumCores-2 and runs the last
// one itself. Chunk borders are not aligned with runs of equal kept monomial: the two-image
// pass repairs a cut run when it merges the chunk images.
#pragma once

#include "lift/limits.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// Cut-offs: the preparation pass is chunked from kInitChunkMin terms, the two-image pass from
// kEvalChunkMin terms.
inline constexpr int kInitChunkMin = 1000000;
inline constexpr int kEvalChunkMin = 100000;
// The most chunks a two-image pass uses (the size of its table of chunk counts).
inline constexpr int kMaxEvalChunks = kMaxCores;

// The number of chunks of a pass over count terms with cut-off min_terms: NumCores, or 1 when
// NumCores < 2 or count < min_terms.
[[nodiscard]] constexpr int eval_chunks(int count, int NumCores, int min_terms) noexcept {
    return NumCores < 2 || count < min_terms ? 1 : NumCores;
}

// evalinit over the whole arrays, the chunks run as tasks. Returns 1.
int parinitpar(int NumCores, const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
               std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p);

// evalnext2 over the whole arrays, the chunks run as tasks. C1, C2, M1, M2 hold one output
// array per chunk: chunk i writes its earlier image to C1[i]/M1[i] and its later one to
// C2[i]/M2[i]. The merged images are left in C1[0]/M1[0] and C2[0]/M2[0]; the arrays of index 0
// need room for them, the others for what their chunk can produce. A run cut by a chunk border
// is summed into one term, and that term stays even when its sum is zero: apart from such
// zero terms the images equal those of evalnext2. Returns the pair of merged counts
// (k1 << 32) + k2. At most kMaxEvalChunks chunks are used, whatever NumCores.
std::int64_t parevalpar2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                         std::uint64_t** C1, std::uint64_t** C2, std::int64_t** M1, std::int64_t** M2, int NumCores,
                         std::uint64_t p, int max);

// The task procedures of the two passes: evalinit returning 1, and evalnext2.
int parevalinit(const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
                std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p);
std::int64_t parevalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                          std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2, std::uint64_t p,
                          int max);

}  // namespace lift::inline LIFT_BUILD
