#include "mpi/product_part.hpp"

#include "driver/problem.hpp"
#include "runtime/realtime.hpp"

#include <cmath>

namespace lift {
inline namespace LIFT_BUILD {

ProductPart form_product_part(SparseView f, SparseView g, int n, const Modulus& mod, int NumCores, const Ranks& me) {
    ProductPart part;
    const double t0 = realtime();
    const ProductSplit split(f, g, n, me.size);
    const auto room = static_cast<int>(split.products_of(me.rank));
    part.A = SparsePoly::with_room(room);
    part.A.t = split.multiply(me.rank, mod, NumCores, {part.A.coef.get(), part.A.mons.get()});
    const double seconds = realtime() - t0;
    part.first_key = split.first_key(me.rank);
    part.end_key = split.first_key(me.rank + 1);

    // One reduction for the number of terms, one for the time of the slowest rank. The degrees
    // of A are its factors' degrees added, the same on every rank.
    part.total = static_cast<int>(sum_over_ranks(part.A.t));
    product_degrees(f, g, n, part.degA);
    std::int64_t most = std::llround(seconds * 1e9);
    max_over_ranks(&most, 1);
    part.seconds = static_cast<double>(most) * 1e-9;
    return part;
}

}  // namespace LIFT_BUILD
}  // namespace lift
