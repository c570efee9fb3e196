#include "mpi/product_part.hpp"

#include "poly/monomial.hpp"
#include "runtime/realtime.hpp"

#include <cmath>

namespace lift {
inline namespace LIFT_BUILD {

ProductPart form_product_part(SparseView f, SparseView g, int n, std::int64_t p, int NumCores, const Ranks& me) {
    ProductPart part;
    const double t0 = realtime();
    const ProductSplit split(f, g, n, me.size);
    const auto room = static_cast<int>(split.products_of(me.rank));
    part.A = SparsePoly::with_room(room);
    part.A.t = split.multiply(me.rank, p, NumCores, part.A.coef.get(), part.A.mons.get());
    const double seconds = realtime() - t0;
    part.first_key = split.first_key(me.rank);
    part.end_key = split.first_key(me.rank + 1);

    // One reduction for the number of terms, one for the degrees (with the time beside them).
    part.total = static_cast<int>(sum_over_ranks(part.A.t));
    int deg[kDegreeTable] = {};
    polnsparsevecdeg64s(part.A.mons.get(), part.A.t, n, deg);
    std::int64_t most[kDegreeTable + 1];
    for (int i = 0; i < n; ++i) most[i] = deg[i];
    most[n] = std::llround(seconds * 1e9);
    max_over_ranks(most, n + 1);
    for (int i = 0; i < n; ++i) part.degA[i] = static_cast<int>(most[i]);
    part.seconds = static_cast<double>(most[n]) * 1e-9;
    return part;
}

}  // namespace LIFT_BUILD
}  // namespace lift
