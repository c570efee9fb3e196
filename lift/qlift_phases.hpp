// The phases of QLIFT and the working storage they share, for QLIFT itself (lift/qlift.cpp)
// and for drivers that run the phases differently, for instance with A's terms spread over
// several processes: such a driver sorts and prepares its own part of A (sort_runs_of_a on its
// terms: whole runs of kept monomials), makes the run sums of every batch on its part, merges
// the parts' images in the order of their kept monomials, and hands them to QLIFT as AImages.
//
// Every phase reports the events of QLIFT that belong to it to w.events (when not null), in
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

// The arguments of one QLIFT call.
struct QliftInput {
    int NumCores;
    std::uint64_t* Acoef;
    std::int64_t* Amon;
    int nA;
    std::uint64_t* fcoef;
    const std::int64_t* fmon;
    int nf;
    std::uint64_t* gcoef;
    const std::int64_t* gmon;
    int ng;
    int j;
    std::int64_t alpha;
    std::int64_t p;
    // The degrees of A when they are known without reading A's arrays (A held elsewhere): entry
    // i for the i-th field from the bottom, as polnsparsevecdeg64s gives them; null: read A.
    const int* Adegrees = nullptr;
    // What QLIFT's own sort of A leaves of A's arrays (kReleaseA: nothing reads them after the
    // call; lift/runs_of_a.hpp).
    AfterSort after_sort = AfterSort::kKeepA;
};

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
    QliftInput in;
    QliftEvents* events = nullptr;  // where the phases report; nullptr: nowhere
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

    explicit QliftWork(const QliftInput& input, QliftEvents* sink = nullptr) : in(input), events(sink) {}
};

// Where the images of A come from: QLIFT's own AImages sorts and prepares the A of its input
// (sort_runs_of_a) and makes its images in batches (BatchedImages); a driver that holds A
// elsewhere brings its own.
class AImages {
public:
    virtual ~AImages() = default;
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

// QLIFT with the images of A from `a`: in.nA is the number of terms of A (it is reported and
// bounds the images) and in.Adegrees, when given, its degrees; A's arrays in `in` are read by
// `a` alone. The figures have the Wait figure when `a` has it. Otherwise as QLIFT.
int QLIFT(const QliftInput& in, AImages& a, LiftedFactors* out = nullptr, QliftEvents* events = nullptr);

// QLIFT on the A of `in`, which its own AImages sorts as in.after_sort says.
int QLIFT(const QliftInput& in, LiftedFactors* out = nullptr, QliftEvents* events = nullptr);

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
