#include "lift/parsort.hpp"

#include "runtime/task.hpp"
#include "sparse/sparse.hpp"

namespace lift {
inline namespace LIFT_BUILD {

int parsort64s(std::uint64_t* comp, std::int64_t* keys, int t) {
    if (t < kParSortMin) {
        sort2vec64s(keys, comp, t);
        return 1;
    }
    const int q = vec2partition64s(keys, comp, t);
    if (q == 0) {
        // As in sort2vec64s: the pivot is the least key; its equals join it and the rest
        // is sorted on.
        const int skip = 1 + move_equal_keys_first(keys + 1, comp + 1, t - 1, keys[0]);
        return parsort64s(comp + skip, keys + skip, t - skip);
    }
    TaskGroup tg;
    tg.spawn([=] { parsort64s(comp, keys, q); });
    tg.spawn([=] { parsort64s(comp + q + 1, keys + q + 1, t - q - 1); });
    tg.wait();
    return 1;
}

}  // namespace LIFT_BUILD
}  // namespace lift
