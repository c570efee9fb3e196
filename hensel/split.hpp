// A range of independent outputs cut into pieces run as tasks (plain calls in liftseq): for a
// lifting that has cores to itself, such as the last image of a batch.
#pragma once

#include "runtime/build.hpp"
#include "runtime/task.hpp"

#include <algorithm>

namespace lift {
inline namespace LIFT_BUILD {

// body(lo, hi) over [0, n) in at most `parts` pieces of at least `grain` outputs each, every
// piece but the last a multiple of `align` long; the caller runs the first piece itself. One
// piece (a plain call) when parts <= 1 or n < 2 grain.
template <class Body>
void split_range(int n, int parts, int grain, int align, const Body& body) {
    const int k = std::min(parts, n / std::max(grain, 1));
    if (k <= 1) {
        body(0, n);
        return;
    }
    const int step = ((n + k - 1) / k + align - 1) / align * align;
    TaskGroup tg;
    for (int lo = step; lo < n; lo += step) {
        const int hi = std::min(n, lo + step);
        tg.spawn([&body, lo, hi] { body(lo, hi); });
    }
    body(0, std::min(step, n));
    tg.wait();
}

}  // namespace LIFT_BUILD
}  // namespace lift
