// The events of a QLIFT call: the sink through which QLIFT reports its progress, its figures
// and its failures to the caller, one function per kind of line the benchmark prints, with the
// numbers of the line. QLIFT prints nothing itself; the programs' front ends format the lines
// (driver/qlift_lines.hpp), and tests record the calls.
//
// The calls come in the order of the lines: started, degrees (and a_degrees when they add up),
// support_groups, for every choice of points points_drawn and then points_collide when it is
// rejected (points_rejected after the third), prepared, images_begin, for every image
// image_begins, image_sizes and the events of its HenselLift2 (image_failed when it fails),
// solve_begins, f_systems, g_systems, solved, timing and finished. A refused call reports
// nothing; one that stops reports up to the event of its failure.
//
// QLIFT calls the sink from the task that called it, one call at a time (the events of the
// trivariate liftings included, see hensel/lift_events.hpp): a sink needs no lock. No event is
// reported from a loop over terms, so a sink costs a few calls per image.
#pragma once

#include "hensel/lift_events.hpp"
#include "lift/qlift.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <span>

namespace lift {
inline namespace LIFT_BUILD {

// The degrees QLIFT reads: of f0 and g0 in x1 and x2, of A in x1, x2 and xj.
struct QliftDegrees {
    int df1, df2, dg1, dg2;
    int da1, da2, daz;
};

// The term counts of one image: of A, f0 and g0, and of their images (the k-th).
struct ImageSizes {
    int nA, nAk;
    int nf, nfk;
    int ng, ngk;
};

// One of the two image factors f0 and g0.
enum class ImageFactorName : std::uint8_t { kF, kG };

class QliftEvents : public LiftEvents {
public:
    // The call's arguments are accepted: j variables (n = j - 3 points), p, alpha, NumCores.
    virtual void started(int j, std::int64_t p, std::int64_t alpha, int NumCores) = 0;
    // The degrees of f0, g0 and A; then, when they add up, A's degree in every variable,
    // D[i] = deg(A, x(i+1)) for i = 0 ... j-1.
    virtual void degrees(const QliftDegrees& d) = 0;
    virtual void a_degrees(std::span<const int> D) = 0;
    // The largest support groups of f0 and of g0 (the larger is the number of images s).
    virtual void support_groups(int sfmax, int sgmax) = 0;
    // A choice of points beta_3 ... beta_(j-1) is drawn; f0 and g0 are evaluated there next.
    virtual void points_drawn(std::span<const std::int64_t> beta) = 0;
    // Two terms of one support group of f0 (or g0) take the same value at the points: the
    // choice is rejected; after the third, points_rejected, and QLIFT stops.
    virtual void points_collide(ImageFactorName factor) = 0;
    virtual void points_rejected() = 0;
    // The points are accepted and A sorted and prepared: the Init and Sort figures (seconds).
    virtual void prepared(double init, double sort) = 0;
    // The image loop begins: the degrees of the trivariate images in x1, x2 and xj, and m, the
    // bound on the terms of A's images.
    virtual void images_begin(int dax, int day, int daz, int m) = 0;
    // Image i (from 0) of s is about to be made; then its sizes, before it is lifted.
    virtual void image_begins(int i, int s) = 0;
    virtual void image_sizes(const ImageSizes& sizes) = 0;
    // HenselLift2 could not lift the image (its own events came first): QLIFT stops.
    virtual void image_failed() = 0;
    // The solves begin for s images; then the system sizes of f (its support groups) before
    // f's systems are solved, g's before g's; then the terms of the solved f and g per power
    // of xj, once the solves' memory is released.
    virtual void solve_begins(int s) = 0;
    virtual void f_systems(std::span<const int> sizes) = 0;
    virtual void g_systems(std::span<const int> sizes) = 0;
    virtual void solved(std::span<const int> f_terms, std::span<const int> g_terms) = 0;
    // The lifted factors are assembled: the figures of the call.
    virtual void timing(const QliftFigures& figures) = 0;
    // The working storage is released: the call has run to its end.
    virtual void finished() = 0;
};

}  // namespace LIFT_BUILD
}  // namespace lift
