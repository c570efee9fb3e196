// The phases of QLIFT and the working storage they share, for QLIFT itself (lift/qlift.cpp)
// and for drivers that run the phases differently, for instance with A's terms spread over
// several processes: such a driver sorts and prepares its own part of A (sort_runs_of_a on its
// terms: whole runs of kept monomials), makes the run sums of every batch on its part, merges
// the parts' images in the order of their kept monomials, and hands them to QLIFT as AImages.
//
// Every phase reports the events of QLIFT that belong to it to w.options.events (when not null), in
// QLIFT's order (lift/qlift_events.hpp):
//   read_degrees          degrees, a_degrees                        (false: degrees do not add up)
//   find_support_groups   support_groups
//   choose_points         points_drawn, points_collide, points_rejected; f0 and g0 prepared
//                                                                    (false: three rejected draws)
//   sort_and_prepare_a    A in runs; prepared (the Init and Sort figures)
//   lift_images           images_begin; per image image_begins, image_sizes and HenselLift2's
//                         events                                    (false: a lifting failed)
//   solve_factors         solve_begins, f_systems, g_systems, solved
//   expand_factors        the lifted factors; timing
#pragma once

#include "base/alloc.hpp"
#include "base/random.hpp"
#include "hensel/trivariate.hpp"
#include "lift/eval_engine.hpp"
#include "lift/limits.hpp"
#include "lift/qlift.hpp"
#include "lift/qlift_events.hpp"
#include "lift/runs_of_a.hpp"
#include "runtime/build.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// One image factor f0 or g0 (j - 1 variables) as QLIFT evaluates it.
struct ImageFactor {
    Owned<int> group_sizes;  // the support groups: runs of terms with equal (x1, x2) part
    int groups = 0;
    int largest = 0;             // the largest group
    Owned<std::uint64_t> ratio;  // the value of every term's x3 ... x(j-1) part at the point: the nodes
    Owned<std::int64_t> kept;    // every term's (x1, x2) part
    RunTerms runs;               // the terms prepared for the images
};

// The lifted images of one factor: image l's coefficient of xj^k in lifted[l].
using LiftedImages = std::vector<LiftedTrivar>;

// The solved rows of one factor: row k, the coefficient of xj^k, has terms[k] terms with
// coefficients coef[k] and the factor's monomials mons[k].
struct SolvedRows {
    int d = -1;
    Owned<int> terms;
    Owned<std::uint64_t*> coef;
    Owned<std::int64_t*> mons;
};

// The working storage of one QLIFT call: everything its phases make, owned here and released
// with it.
struct QliftWork {
    const QliftProblem& problem;
    std::uint64_t alpha;
    const QliftOptions& options;
    RandomStream& stream;  // where the points come from (HenselLift2's too): options.stream, or run_stream
    int nA;                // the number of terms of A (AImages::terms)
    double t_start = 0;
    QliftFigures figures;

    // read_degrees
    int df1 = 0, df2 = 0, dg1 = 0, dg2 = 0;
    int dax = 0, day = 0, daz = 0;
    std::array<int, kMaxLiftVars + 1> D{};  // D[i] = deg(A, x(i+1))
    // find_support_groups
    ImageFactor f, g;
    int s = 0;  // the number of images
    // choose_points: T[u][e] = beta_(u+3)^e
    std::array<Owned<std::uint64_t>, kMaxLiftVars + 1> powers;
    std::array<const std::uint64_t*, kMaxLiftVars + 1> T{};
    double t_prep = 0;
    // sort_and_prepare_a
    RunsOfA A;
    // lift_images
    LiftedImages Fl, Gl;
    int dF = -1, dG = -1;  // the largest xj-degrees of the lifted images
    // solve_factors
    SolvedRows FS, GS;

    QliftWork(const QliftProblem& pr, std::uint64_t a, const QliftOptions& opt, int terms_of_a)
        : problem(pr),
          alpha(a),
          options(opt),
          stream(opt.stream != nullptr ? *opt.stream : run_stream),
          nA(terms_of_a) {}
};

// Where the images of A come from: QLIFT's own AImages sorts and prepares the A of its problem
// (sort_runs_of_a) and makes its images in batches (BatchedImages); a driver that holds A
// elsewhere brings its own.
class AImages {
public:
    virtual ~AImages() = default;
    // The number of terms of A (reported, and a bound of the images' sizes).
    [[nodiscard]] virtual int terms() const = 0;
    // The points are accepted (w.D, w.T): sorts and prepares A; returns the seconds spent
    // sorting it (the Sort figure).
    virtual double prepare(QliftWork& w) = 0;
    // The images of A for the image loop, after prepare.
    [[nodiscard]] virtual ImageSource& images() = 0;
    // The seconds spent making the images (the Eval figure), and of those the seconds spent
    // waiting for parts made elsewhere (the Wait figure; negative: none are).
    [[nodiscard]] virtual double eval_seconds() const = 0;
    [[nodiscard]] virtual double wait_seconds() const { return -1; }
};

// QLIFT with the images of A from `a`, which alone reads A's terms: problem.A is not read (it
// may be empty) when options.Adegrees gives A's degrees. The figures have the Wait figure when
// `a` has it. Otherwise as QLIFT.
[[nodiscard]] LiftedFactors QLIFT(const QliftProblem& problem, std::uint64_t alpha, const QliftOptions& options,
                                  AImages& a);

bool read_degrees(QliftWork& w);
void find_support_groups(QliftWork& w);
bool choose_points(QliftWork& w);
void sort_and_prepare_a(QliftWork& w, AImages& a);
// The image loop, the images of A from a_images (image i of A for i = 0 ... s-1).
bool lift_images(QliftWork& w, ImageSource& a_images);
void solve_factors(QliftWork& w);
// Expands both factors into `lifted` (with the figures) and reports them.
void expand_factors(QliftWork& w, LiftedFactors& lifted);

}  // namespace LIFT_BUILD
}  // namespace lift
