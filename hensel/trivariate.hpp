// Trivariate Hensel lifting by evaluation in z, bivariate lifting and Newton interpolation.
#pragma once

#include "arith/modulus.hpp"
#include "base/alloc.hpp"
#include "base/random.hpp"
#include "hensel/lift_events.hpp"
#include "hensel/views.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The dense images of one factor, one slot per point z_j: slot j is a polynomial in x and y
// held by rows, rows(j)[k] the dense array in x of the coefficient of y^k, and its degree
// array deg(j) (entry 0 the y-degree, entry k + 1 the x-degree of row k, -1 for a zero row).
// Made once for the largest problem and reused by every lifting that fits.
class SlotTable {
public:
    SlotTable() = default;
    // Room for `slots` images of y-degree up to dy and x-degree up to dx.
    SlotTable(int slots, int dy, int dx);

    [[nodiscard]] int* deg(int j) const noexcept { return deg_[j]; }
    [[nodiscard]] std::uint64_t** rows(int j) const noexcept { return rows_[static_cast<std::size_t>(j)].get(); }
    // Slot j as the rows and degrees a bivariate lifting writes.
    [[nodiscard]] BivarRows slot(int j) const noexcept { return {rows(j), deg(j)}; }
    // The largest y-degree a slot has room for.
    [[nodiscard]] int max_dy() const noexcept { return dy_; }
    // Whether the table holds dz + 1 slots of y-degree dy and x-degree dx.
    [[nodiscard]] bool fits(int dz, int dy, int dx) const noexcept { return dz < slots_ && dy <= dy_ && dx <= dx_; }

private:
    int slots_ = 0, dy_ = -1, dx_ = -1;
    Owned<int*> deg_;
    std::vector<Owned<std::uint64_t*>> rows_;
};

// One lifted factor: for k = 0 ... max_dy() of the slot table it was lifted in, the
// coefficient of y^k as terms[k] terms with coefficients coef[k] and monomials
// mons[k] = (z-degree << 31) | x-degree, strictly increasing, no zero coefficient. Rows above
// the factor's own y-degree `dy` have no terms, so liftings of images of different degrees
// can be read over one range of rows.
struct LiftedTrivar {
    int dy = -1;
    Owned<int> terms;
    Owned<std::uint64_t*> coef;
    Owned<std::int64_t*> mons;
};

// The problem of one trivariate lifting: A(x, y, z), its factors' images f_alpha and g_alpha at
// y = alpha, over mod, and the cores it may take.
//  - A: monomials of three 21-bit fields (x in bits 42-62, y in 21-41, z in 0-20), strictly
//    increasing;
//  - f_alpha, g_alpha: two 31-bit fields, x above z;
//  - NumCores: the images lifted side by side (values below 1 count as 1).
struct Lift2Input {
    SparseView A;
    SparseView f_alpha, g_alpha;
    std::uint64_t alpha;
    const Modulus& mod;
    int NumCores = 1;
};

// Lifts A(x, alpha, z) = f_alpha * g_alpha to A = f * g with f(x, alpha, z) = f_alpha and
// g(x, alpha, z) = g_alpha. The lifted factors keep the leading coefficients in x of f_alpha
// and g_alpha, so this is the factorisation of A whenever those do not involve y.
//
// With dx, dy, dz the degrees of A:
// - Sf, Sg: scratch slot tables that fit (dz, dy, dx); the call rewrites their contents.
// - F, G: receive the factors on success (their arrays are replaced), rows 0 ... max_dy() of
//   Sf and of Sg.
//
// Images are lifted at random non-zero, pairwise distinct points z_j drawn from `stream` (by
// this task only; the programs pass run_stream), in batches of at most NumCores; in liftpar
// every batch is evaluated and lifted as child tasks, and so are large Newton steps and
// conversions. liftseq makes the same calls in the same order: the same points, the same
// result. An image whose bivariate lifting fails is dropped and its slot gets a fresh point
// in the next batch. A free of z is lifted at one point. Other workspace is allocated here
// and released on return.
//
// Returns kLifted on success; kFailureLimit after the third failed bivariate lifting,
// kNoPointLeft when Z_p has no point left for the next image (p - 1 at most the points taken
// and failed), kInterpolationIncomplete when every slot holds an image and the interpolation is
// still short of dz, kSlotTablesTooSmall when Sf or Sg do not fit; F and G are not written on
// failure. `events` (when not null) receives, in this order: the primitive element of p when
// the product plan names one, every failed bivariate lifting (batch by batch, in slot order),
// and the event of the failure that ends the call.
[[nodiscard]] Lift2End HenselLift2(const Lift2Input& in, RandomStream& stream, SlotTable& Sf, SlotTable& Sg,
                                   LiftedTrivar& F, LiftedTrivar& G, LiftEvents* events = nullptr);

}  // namespace LIFT_BUILD
}  // namespace lift
