// The walk over the runs that every form of the run pass shares (eval/run_pass.hpp), compiled
// once per instruction set: included after <hwy/foreach_target.h> by each source of a pass, in
// the way of Highway's -inl headers (the guard flips with every target).
//
// A run is cut into blocks that stay in L1, and the images of the batch are made four at a time
// over each block, because the sums of all of them per term would not fit the registers. The
// sums of a run are kept per image across its blocks and reduced once at the run's end.

#if defined(LIFT_POLY_RUN_WALK_INL_HPP_) == defined(HWY_TARGET_TOGGLE)
#ifdef LIFT_POLY_RUN_WALK_INL_HPP_
#undef LIFT_POLY_RUN_WALK_INL_HPP_
#else
#define LIFT_POLY_RUN_WALK_INL_HPP_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace lift {
namespace HWY_NAMESPACE {
namespace {

// Walks `runs` runs of lengths len: for each run, form.clear(b) for every image, then
// form.steps<K>(t, n, b) over blocks [t, t + n) of the run for images b ... b+K-1 (K <= 4), and
// sums[b * stride + q] = form.total(b) at the run's end.
template <class Form>
HWY_INLINE void walk_runs(Form& form, const std::uint32_t* len, int runs, int images, std::uint64_t* sums,
                          std::ptrdiff_t stride) {
    std::size_t t = 0;
    for (int q = 0; q < runs; ++q) {
        const std::size_t n = len[q];
        for (int b = 0; b < images; ++b) form.clear(b);
        for (std::size_t lo = 0; lo < n; lo += Form::kBlock) {
            const std::size_t m = n - lo < Form::kBlock ? n - lo : Form::kBlock;
            for (int b = 0; b < images; b += 4) {
                const int k = images - b;
                if (k == 1) {
                    form.template steps<1>(t + lo, m, b);
                } else if (k == 2) {
                    form.template steps<2>(t + lo, m, b);
                } else if (k == 3) {
                    form.template steps<3>(t + lo, m, b);
                } else {
                    form.template steps<4>(t + lo, m, b);
                }
            }
        }
        for (int b = 0; b < images; ++b) sums[b * stride + q] = form.total(b);
        t += n;
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace lift
HWY_AFTER_NAMESPACE();

#endif  // LIFT_POLY_RUN_WALK_INL_HPP_
