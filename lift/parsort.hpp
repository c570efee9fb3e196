// The sort of large sparse polynomials, split into tasks.
#pragma once

#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// Ranges of at least this many entries are partitioned and their two parts sorted as child
// tasks; shorter ones are sorted serially by sort2vec64s.
inline constexpr int kParSortMin = 200000;

// Sorts keys[0 ... t-1] ascending with comp[0 ... t-1] alongside (note the order: the
// companion array comes first). The result equals that of sort2vec64s(keys, comp, t).
// liftpar sorts the two parts of every large range in parallel tasks; liftseq makes the
// same calls one after the other. Returns 1.
int parsort64s(std::uint64_t* comp, std::int64_t* keys, int t);

}  // namespace LIFT_BUILD
}  // namespace lift
