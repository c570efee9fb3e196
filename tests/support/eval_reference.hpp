// The plain evaluation passes the engine of lift/eval_engine.hpp replaced, kept as the naive side
// of its tests: one term after another, one multiplication and one addition per term and image.
//
// The terms (coef, kept, ratio) are as evalinit of eval/monomial_eval.hpp leaves them: runs of
// equal kept monomial, the kept monomials never decreasing along the arrays. An image is the
// nonzero sums of the runs after a step, in increasing order of kept monomial.
#pragma once

#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace lift::test {

// Advances coef by one step in place (coef[t] *= ratio[t]) and writes the next image into
// outcoef/outmon, which need room for the distinct kept monomials (at most count) and must not
// alias the inputs. Returns its term count.
[[nodiscard]] int evalnext(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                           std::uint64_t* outcoef, std::int64_t* outmon, std::uint64_t p);

// The term counts of the two images of a double step.
struct ImageCounts {
    int earlier = 0, later = 0;
    bool operator==(const ImageCounts&) const = default;
};

// Advances coef by two steps in place and writes the earlier image into c1/m1 and the later one
// into c2/m2, each of room for max terms; a run whose sum vanishes in one image may be present in
// the other. Returns both counts, or nothing when an image has more than max terms: its outputs
// then hold its first max terms, none beyond, and coef is advanced all the same.
[[nodiscard]] std::optional<ImageCounts> evalnext2(std::uint64_t* coef, const std::int64_t* kept,
                                                   const std::uint64_t* ratio, int count, std::uint64_t* c1,
                                                   std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2,
                                                   std::uint64_t p, int max);

// The image made of parts that hold disjoint sets of kept monomials, each part's monomials
// increasing (the images of slices of whole runs): the parts merged in increasing order of
// monomial into coef and mons (room for the parts' total terms). Returns the count.
int merge_disjoint_images(std::span<const SparseView> parts, std::uint64_t* coef, std::int64_t* mons);

}  // namespace lift::test
