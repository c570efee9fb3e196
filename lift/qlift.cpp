#include "lift/qlift.hpp"

#include "arith/residue.hpp"
#include "base/random.hpp"
#include "dense/vandermonde.hpp"
#include "eval/monomial_eval.hpp"
#include "hensel/expand.hpp"
#include "hensel/trivariate.hpp"
#include "lift/eval_engine.hpp"
#include "lift/limits.hpp"
#include "lift/qlift_events.hpp"
#include "lift/qlift_phases.hpp"
#include "lift/runs_of_a.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

constexpr int kAttempts = 3;     // choices of evaluation points
constexpr int kTaskSystem = 24;  // groups of more terms are solved as tasks

// The field width of f0's and g0's monomials (j - 1 variables) and the shift of their (x1, x2)
// part.
int width_fg(const QliftWork& w) { return field_width(w.problem.j - 1); }
int shift_x1x2(const QliftWork& w) { return (w.problem.j - 3) * width_fg(w); }

// The key under which the lifted images hold the (x1, x2) part of a monomial of f0 or g0 (fields
// of fw bits, the part at `shift`): the two exponents swapped, x2 above x1, (x2 << 31) | x1.
std::int64_t lifted_key(std::int64_t mon, int shift, int fw) {
    const std::int64_t x1x2 = mon >> shift;
    const std::int64_t x2 = x1x2 & ((std::int64_t{1} << fw) - 1), x1 = x1x2 >> fw;
    return pack2(x2, x1);
}

// The lengths of the maximal runs of terms with equal word >> shift into S; returns their number.
int support_groups(const std::int64_t* mon, int n, int shift, int* S) {
    int groups = 0;
    for (int i = 0; i < n;) {
        const std::int64_t e = mon[i] >> shift;
        int k = i + 1;
        while (k < n && (mon[k] >> shift) == e) ++k;
        S[groups++] = k - i;
        i = k;
    }
    return groups;
}

// True when the ratios of the terms of every group are pairwise distinct.
bool ratios_distinct(const std::uint64_t* R, const int* S, int groups) {
    for (int q = 0, o = 0; q < groups; o += S[q++])
        for (int a = o; a < o + S[q]; ++a)
            for (int b = a + 1; b < o + S[q]; ++b)
                if (R[a] == R[b]) return false;
    return true;
}

// Draws beta_3 ... beta_(j-1) in [2, p) and fills the power tables; reports the points.
void draw_points(QliftWork& w) {
    const ModRecip rec = w.problem.mod.rec();
    const int j = w.problem.j;
    std::array<std::int64_t, kMaxLiftVars + 1> beta{};
    for (int u = 0; u <= j - 4; ++u) {
        std::int64_t b;
        do b = w.stream.below(w.problem.mod.sp());
        while (b < 2);
        beta[u] = b;
        std::uint64_t* T = w.powers[u].get();
        const int du = w.D[u + 2];
        T[0] = 1;
        if (du >= 1) T[1] = static_cast<std::uint64_t>(b);
        for (int e = 2; e <= du; ++e) T[e] = mulrec64(static_cast<std::uint64_t>(b), T[e - 1], rec);
    }
    if (w.options.events != nullptr)
        w.options.events->points_drawn(std::span(beta).first(static_cast<std::size_t>(j - 3)));
}

// The ratios and kept monomials of one factor at the drawn point; true when its groups' ratios
// are distinct.
bool prepare_factor(QliftWork& w, ImageFactor& x, SparseView a) {
    const int j = w.problem.j;
    evalinit(a.mons, j - 1, 3, j - 1, w.T.data(), x.ratio.get(), x.kept.get(), w.problem.mod);
    return ratios_distinct(x.ratio.get(), x.group_sizes.get(), x.groups);
}

// The workspace of the solves of one factor: solutions x and right-hand sides v of one word per
// term, master polynomials M of one word per term and group.
struct SolveWork {
    Owned<std::uint64_t> x, v, M;
    SolveWork(int terms, int groups) : x(owned_array(terms)), v(owned_array(terms)), M(owned_array(terms + groups)) {}
};

// Solves, for k = 0 ... d, one transposed Vandermonde system per group of x and gathers the
// non-zero solutions into row k of rows: the coefficient of xj^k on the monomials mon of the
// factor's image.
void solve_rows(const QliftWork& w, const ImageFactor& x, SparseView a, const LiftedImages& img, SolveWork& work,
                SolvedRows& rows) {
    const Modulus& mod = w.problem.mod;
    const std::int64_t* const mon = a.mons.data();
    const int n = a.size();
    const int shift = shift_x1x2(w), fw = width_fg(w);
    const int* S = x.group_sizes.get();
    const std::uint64_t* R = x.ratio.get();
    std::uint64_t* const xs = work.x.get();
    std::uint64_t* const v = work.v.get();
    std::uint64_t* const M = work.M.get();
    for (int k = 0; k <= rows.d; ++k) {
        for (int q = 0, o = 0; q < x.groups; o += S[q++]) {
            const std::int64_t key = lifted_key(mon[o], shift, fw);
            for (int l = 0; l < S[q]; ++l)
                v[o + l] = polbinsearch64s(img[l].coef[k], img[l].mons[k], img[l].terms[k], key);
        }
        // Large systems first, as tasks, so that they overlap with the many small ones.
        TaskGroup tg;
        for (int q = 0, o = 0; q < x.groups; o += S[q++]) {
            const int t = S[q];
            if (t > kTaskSystem) {
                std::uint64_t *Mq = M + o + q, *xq = xs + o;
                const std::uint64_t *Rq = R + o, *vq = v + o;
                tg.spawn([=, &mod] { VandermondeSolver(Rq, t, Mq, xq, vq, mod); });
            }
        }
        for (int q = 0, o = 0; q < x.groups; o += S[q++]) {
            const int t = S[q];
            if (t <= kTaskSystem) VandermondeSolver(R + o, t, M + o + q, xs + o, v + o, mod);
        }
        tg.wait();
        int c = 0;
        for (int i = 0; i < n; ++i) {
            if (xs[i] != 0) {
                rows.coef[k][c] = xs[i];
                rows.mons[k][c] = mon[i];
                ++c;
            }
        }
        rows.terms[k] = c;
    }
}

SolvedRows rows_for(int d, int n) {
    SolvedRows r;
    r.d = d;
    r.terms = owned_array<int>(d + 1);
    r.coef = owned_array2<std::uint64_t>(d + 1, n);
    r.mons = owned_array2<std::int64_t>(d + 1, n);
    return r;
}

// The n entries of a table as a span.
std::span<const int> entries(const Owned<int>& v, int n) { return {v.get(), static_cast<std::size_t>(n)}; }

int total_terms(const SolvedRows& r) {
    int t = 0;
    for (int k = 0; k <= r.d; ++k) t += std::max(r.terms[k], 0);
    return t;
}

// The images of the A of QLIFT's input.
class ArrayImages final : public AImages {
public:
    explicit ArrayImages(MutableSparseView A) : A_(A) {}
    int terms() const override { return A_.size(); }
    double prepare(QliftWork& w) override {
        w.A = sort_runs_of_a(A_, ImagePoints{w.problem.j, w.D.data(), w.T.data()}, w.problem.mod, w.options.NumCores,
                             w.options.after_sort);
        images_.emplace(w.A.terms, w.s, kImageBatch, &eval_);
        return w.A.sort_seconds;
    }
    ImageSource& images() override { return *images_; }
    double eval_seconds() const override { return eval_; }

private:
    MutableSparseView A_;
    double eval_ = 0;
    std::optional<BatchedImages> images_;
};

QliftEnd run_phases(QliftWork& w, AImages& a, LiftedFactors& lifted) {
    if (!read_degrees(w)) return QliftEnd::kDegreesDiffer;
    find_support_groups(w);
    if (!choose_points(w)) return QliftEnd::kPointsRejected;
    sort_and_prepare_a(w, a);
    const bool lifted_all = lift_images(w, a.images());
    w.figures.eval = a.eval_seconds();
    w.figures.wait = a.wait_seconds();
    if (!lifted_all) return QliftEnd::kLiftingFailed;
    solve_factors(w);
    expand_factors(w, lifted);
    return QliftEnd::kDone;
}

}  // namespace

bool read_degrees(QliftWork& w) {
    const QliftProblem& pr = w.problem;
    const int j = pr.j;
    std::array<int, kMaxLiftVars + 1> by_field{};  // entry i: the degree in the i-th field from the bottom
    polnsparsevecdeg64s(pr.f0.mons.data(), pr.f0.size(), j - 1, by_field.data());
    w.df1 = by_field[j - 2];
    w.df2 = by_field[j - 3];
    polnsparsevecdeg64s(pr.g0.mons.data(), pr.g0.size(), j - 1, by_field.data());
    w.dg1 = by_field[j - 2];
    w.dg2 = by_field[j - 3];
    if (!w.options.Adegrees.empty())
        std::copy_n(w.options.Adegrees.begin(), j, by_field.begin());
    else
        parpolnsparsevecdeg64s(w.options.NumCores, pr.A.mons.data(), pr.A.size(), j, by_field.data());
    const int da1 = by_field[j - 1], da2 = by_field[j - 2];
    w.daz = by_field[0];
    if (w.options.events != nullptr) w.options.events->degrees({w.df1, w.df2, w.dg1, w.dg2, da1, da2, w.daz});
    if (w.df1 + w.dg1 != da1 || w.df2 + w.dg2 != da2) return false;
    w.dax = w.df1 + w.dg1;
    w.day = w.df2 + w.dg2;
    for (int i = 0; i < j; ++i) w.D[i] = by_field[j - 1 - i];
    if (w.options.events != nullptr) w.options.events->a_degrees(std::span(w.D).first(static_cast<std::size_t>(j)));
    return true;
}

void find_support_groups(QliftWork& w) {
    for (int u = 0; u <= w.problem.j - 4; ++u) {
        w.powers[u] = owned_array(w.D[u + 2] + 1);
        w.T[u] = w.powers[u].get();
    }
    const int shift = shift_x1x2(w);
    auto groups = [&](ImageFactor& x, SparseView a, int d1, int d2) {
        const int n = a.size();
        x.group_sizes = owned_array<int>((d1 + 1) * (d2 + 1));  // the distinct (x1, x2) parts possible
        x.groups = support_groups(a.mons.data(), n, shift, x.group_sizes.get());
        x.largest = 0;
        for (int q = 0; q < x.groups; ++q) x.largest = std::max(x.largest, x.group_sizes[q]);
        x.ratio = owned_array(n);
        x.kept = owned_array<std::int64_t>(n);
    };
    groups(w.f, w.problem.f0, w.df1, w.df2);
    groups(w.g, w.problem.g0, w.dg1, w.dg2);
    if (w.options.events != nullptr) w.options.events->support_groups(w.f.largest, w.g.largest);
    w.s = std::max(w.f.largest, w.g.largest);
}

bool choose_points(QliftWork& w) {
    const QliftProblem& pr = w.problem;
    for (int attempt = 1;; ++attempt) {
        draw_points(w);
        w.t_prep = realtime();
        bool ok = prepare_factor(w, w.f, pr.f0);
        if (!ok) {
            if (w.options.events != nullptr) w.options.events->points_collide(ImageFactorName::kF);
        } else {
            ok = prepare_factor(w, w.g, pr.g0);
            if (!ok && w.options.events != nullptr) w.options.events->points_collide(ImageFactorName::kG);
        }
        if (ok) break;
        if (attempt == kAttempts) {
            if (w.options.events != nullptr) w.options.events->points_rejected();
            return false;
        }
    }
    const int cores = w.options.NumCores;
    const auto kept = [](const ImageFactor& x, const SparseView& v) {
        return std::span<const std::int64_t>(x.kept.get(), v.coef.size());
    };
    w.f.runs = runs_of_sorted(pr.f0.coef.data(), w.f.ratio.get(), kept(w.f, pr.f0), pr.mod, cores);
    w.g.runs = runs_of_sorted(pr.g0.coef.data(), w.g.ratio.get(), kept(w.g, pr.g0), pr.mod, cores);
    w.figures.initfg = realtime() - w.t_prep;
    return true;
}

void sort_and_prepare_a(QliftWork& w, AImages& a) {
    w.figures.sort = a.prepare(w);
    w.figures.init = realtime() - w.t_prep - w.figures.sort;
    if (w.options.events != nullptr) w.options.events->prepared(w.figures.init, w.figures.sort);
}

bool lift_images(QliftWork& w, ImageSource& a_images) {
    const int m =
        static_cast<int>(std::min<long long>(w.nA, static_cast<long long>(w.dax + 1) * (w.day + 1) * (w.daz + 1)));
    if (w.options.events != nullptr) w.options.events->images_begin(w.dax, w.day, w.daz, m);
    SlotTable slots_f(w.day + 1, w.daz, w.dax), slots_g(w.day + 1, w.daz, w.dax);
    BatchedImages f_images(w.f.runs, w.s), g_images(w.g.runs, w.s);
    for (int i = 0; i < w.s; ++i) {
        if (w.options.events != nullptr) w.options.events->image_begins(i, w.s);
        const SparseView Ai = a_images.image(i);
        const SparseView fi = f_images.image(i);
        const SparseView gi = g_images.image(i);
        if (w.options.events != nullptr)
            w.options.events->image_sizes(
                {w.nA, Ai.size(), w.problem.f0.size(), fi.size(), w.problem.g0.size(), gi.size()});
        const double t1 = realtime();
        LiftedTrivar Fi, Gi;
        const Lift2End end = HenselLift2({Ai, fi, gi, w.alpha, w.problem.mod, w.options.NumCores}, w.stream, slots_f,
                                         slots_g, Fi, Gi, w.options.events);
        w.figures.hen2 += realtime() - t1;
        if (end != Lift2End::kLifted) {
            if (w.options.events != nullptr) w.options.events->image_failed();
            return false;
        }
        // Rows 0 ... daz of every image (the slot tables' room); those above the image's own
        // degree have no terms.
        w.dF = std::max(w.dF, Fi.dy);
        w.dG = std::max(w.dG, Gi.dy);
        w.Fl.push_back(std::move(Fi));
        w.Gl.push_back(std::move(Gi));
    }
    return true;
}

void solve_factors(QliftWork& w) {
    if (w.options.events != nullptr) w.options.events->solve_begins(w.s);
    const double tS = realtime();
    const QliftProblem& pr = w.problem;
    w.FS = rows_for(w.dF, pr.f0.size());
    if (w.options.events != nullptr) w.options.events->f_systems(entries(w.f.group_sizes, w.f.groups));
    {
        SolveWork work(pr.f0.size(), w.f.groups);
        solve_rows(w, w.f, pr.f0, w.Fl, work, w.FS);
        w.GS = rows_for(w.dG, pr.g0.size());
        if (w.options.events != nullptr) w.options.events->g_systems(entries(w.g.group_sizes, w.g.groups));
    }  // f's workspace, before g's is allocated
    {
        SolveWork work(pr.g0.size(), w.g.groups);
        solve_rows(w, w.g, pr.g0, w.Gl, work, w.GS);
        w.figures.solve = realtime() - tS;  // the release of g's workspace is not part of Solve
    }
    if (w.options.events != nullptr)
        w.options.events->solved(entries(w.FS.terms, w.dF + 1), entries(w.GS.terms, w.dG + 1));
}

void expand_factors(QliftWork& w, LiftedFactors& lifted) {
    const double tH = realtime();
    const int j = w.problem.j;
    lifted.f = SparsePoly::with_room(total_terms(w.FS));
    lifted.g = SparsePoly::with_room(total_terms(w.GS));
    lifted.f.t = Expand(w.dF, j - 1, w.FS.terms.get(), w.FS.coef.get(), w.FS.mons.get(), lifted.f.coef.get(),
                        lifted.f.mons.get());
    lifted.g.t = Expand(w.dG, j - 1, w.GS.terms.get(), w.GS.coef.get(), w.GS.mons.get(), lifted.g.coef.get(),
                        lifted.g.mons.get());
    QliftFigures& F = w.figures;
    F.horner = realtime() - tH;
    F.s = w.s;
    F.time = realtime() - w.t_start;
    lifted.figures = F;
    if (w.options.events != nullptr) w.options.events->timing(F);
}

LiftedFactors QLIFT(const QliftProblem& problem, std::uint64_t alpha, const QliftOptions& options) {
    ArrayImages a(problem.A);
    return QLIFT(problem, alpha, options, a);
}

LiftedFactors QLIFT(const QliftProblem& problem, std::uint64_t alpha, const QliftOptions& options, AImages& a) {
    LiftedFactors lifted;
    const int cores = options.NumCores;
    if (cores < 1 || cores > kMaxCores || problem.j < kMinLiftVars || problem.j > kMaxLiftVars ||
        problem.mod.p() <= 2) {
        lifted.end = QliftEnd::kBadArguments;
        return lifted;
    }
    QliftEvents* const events = options.events;
    if (events != nullptr) events->started(problem.j, problem.mod.sp(), static_cast<std::int64_t>(alpha), cores);
    {
        QliftWork w(problem, alpha, options, a.terms());
        w.t_start = realtime();
        lifted.end = run_phases(w, a, lifted);
    }  // the working storage is released here
    if (lifted.end == QliftEnd::kDone && events != nullptr) events->finished();
    return lifted;
}

}  // namespace LIFT_BUILD
}  // namespace lift
