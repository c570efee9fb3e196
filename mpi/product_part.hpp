// A = f * g across the ranks: each rank forms, sorts and combines only the pair products whose
// kept monomial (x1, x_n, x2) it owns (mpi/product_split.hpp), with the radix-sort product of
// sparse/sparse.hpp on NumCores tasks (driver/product_tasks.hpp), so that its part is exactly A's
// terms of those kept monomials; the number of terms and the time are then one reduction each,
// and the degrees of A those of the factors added.
#pragma once

#include "driver/args.hpp"
#include "mpi/product_split.hpp"
#include "mpi/ranks.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

struct ProductPart {
    SparsePoly A;                 // this rank's terms of A, by kept word (ProductSplit::multiply)
    int total = 0;                // the number of terms of A, over all ranks
    int degA[kDegreeTable] = {};  // degrees of A: entry i is the degree in x_{n-i}
    double seconds = 0;           // the time of the product: that of the slowest rank
    std::int64_t first_key = 0;   // this rank owns the kept words [first_key, end_key)
    std::int64_t end_key = 0;
};

// This rank's part of f * g (n variables) over Z_p, formed by NumCores tasks; a collective call.
[[nodiscard]] ProductPart form_product_part(SparseView f, SparseView g, int n, const Modulus& mod, int NumCores,
                                            const Ranks& me);

}  // namespace LIFT_BUILD
}  // namespace lift
