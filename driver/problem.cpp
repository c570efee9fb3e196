#include "driver/problem.hpp"

#include "poly/eval_last.hpp"
#include "poly/monomial.hpp"
#include "poly/randpoly.hpp"
#include "poly/residue.hpp"
#include "poly/sparse.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// nterms random terms with the bounds D, brought to canonical form.
SparsePoly random_factor(int n, const int* D, int nterms, std::int64_t p) {
    SparsePoly a = SparsePoly::with_room(nterms);
    randpoly64s(n, D, nterms, a.coef.get(), a.mons.get(), p);
    a.t = pol2simp64s(a.coef.get(), a.mons.get(), nterms, p);
    return a;
}

}  // namespace

TestFactors draw_factors(const Params& prm) {
    int D[kDegreeTable];
    for (int i = 0; i < prm.n; ++i) D[i] = prm.d;
    TestFactors fg;
    fg.f = random_factor(prm.n, D, prm.nf, prm.p);
    fg.g = random_factor(prm.n, D, prm.ng, prm.p);
    return fg;
}

SparsePoly image_at_alpha(const SparsePoly& a, int n, int d, std::int64_t p) {
    const ModRecip R = recip1(static_cast<std::uint64_t>(p));
    auto powers = owned_array<std::uint64_t>(d + 1);
    evalbeta(powers.get(), d, kAlpha, R);
    SparsePoly img = SparsePoly::with_room(a.t);
    img.t = polneval1(a.coef.get(), a.mons.get(), a.t, powers.get(), img.coef.get(), img.mons.get(), n, p);
    return img;
}

TestProblem build_test_problem(const Params& prm) {
    TestProblem prob;
    prob.n = prm.n;
    prob.d = prm.d;
    prob.p = prm.p;
    TestFactors fg = draw_factors(prm);
    prob.f = std::move(fg.f);
    prob.g = std::move(fg.g);

    const int room = prob.f.t * prob.g.t;
    prob.A = SparsePoly::with_room(room);
    const double t0 = realtime();
    prob.A.t = polsparsemul64s(prob.f.coef.get(), prob.f.mons.get(), prob.f.t, prob.g.coef.get(), prob.g.mons.get(),
                               prob.g.t, prm.p, prob.A.coef.get(), prob.A.mons.get());
    prob.mul_seconds = realtime() - t0;
    polnsparsevecdeg64s(prob.A.mons.get(), prob.A.t, prm.n, prob.degA);

    prob.fi = image_at_alpha(prob.f, prm.n, prm.d, prm.p);
    prob.gi = image_at_alpha(prob.g, prm.n, prm.d, prm.p);
    return prob;
}

bool same_polynomial(SparsePoly& x, SparseView a, std::int64_t p) {
    x.t = pol2simp64s(x.coef.get(), x.mons.get(), x.t, p);
    const SparseView v = x.view();
    return std::ranges::equal(v.coef, a.coef) && std::ranges::equal(v.mons, a.mons);
}

void print_test_problem(const TestProblem& prob) { print_product(prob.mul_seconds, prob.A.t, prob.n, prob.degA); }

void print_product(double seconds, int tA, int n, const int* degA) {
    if constexpr (kParallel)
        std::printf("\nTIME fxg = %9.3f s  #a = %d\n\n", seconds, tA);
    else
        std::printf("\nTIME fxg = %9.3f s\n\n", seconds);
    print_degrees(n, degA);
}

void print_degrees(int n, const int* degA) {
    std::printf("deg(A):");
    for (int i = 0; i < n; ++i) std::printf("  x[%d]=%d", i, degA[i]);
    std::printf("\n");
    std::printf("\n");
}

}  // namespace LIFT_BUILD
}  // namespace lift
