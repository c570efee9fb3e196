#include "driver/problem.hpp"

#include "poly/eval_last.hpp"
#include "poly/monomial.hpp"
#include "poly/randpoly.hpp"
#include "poly/residue.hpp"
#include "poly/sparse.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <cstdio>

namespace lift::inline LIFT_BUILD {

namespace {

OwnedSparse owned_sparse(int room) {
    return OwnedSparse{owned_array<std::uint64_t>(room), owned_array<std::int64_t>(room), 0};
}

// nterms random terms with the bounds D, brought to canonical form.
OwnedSparse random_factor(int n, const int* D, int nterms, std::int64_t p) {
    OwnedSparse a = owned_sparse(nterms);
    randpoly64s(n, D, nterms, a.coef.get(), a.mons.get(), p);
    a.t = pol2simp64s(a.coef.get(), a.mons.get(), nterms, p);
    return a;
}

// a at x_n = kAlpha, in n-1 variables.
OwnedSparse image_at_alpha(const OwnedSparse& a, int n, int d, std::int64_t p, ModRecip R) {
    auto powers = owned_array<std::uint64_t>(d + 1);
    evalbeta(powers.get(), d, kAlpha, R);
    OwnedSparse img = owned_sparse(a.t);
    img.t = polneval1(a.coef.get(), a.mons.get(), a.t, powers.get(), img.coef.get(), img.mons.get(), n, p);
    return img;
}

}  // namespace

TestProblem build_test_problem(const Params& prm) {
    TestProblem prob;
    prob.n = prm.n;
    prob.d = prm.d;
    prob.p = prm.p;
    const int n = prm.n;
    const ModRecip R = recip1(static_cast<std::uint64_t>(prm.p));

    int D[kDegreeTable];
    for (int i = 0; i < n; ++i) D[i] = prm.d;
    prob.f = random_factor(n, D, prm.nf, prm.p);
    prob.g = random_factor(n, D, prm.ng, prm.p);

    const int room = prob.f.t * prob.g.t;
    prob.A = owned_sparse(room);
    const double t0 = realtime();
    prob.A.t = polsparsemul64s(prob.f.coef.get(), prob.f.mons.get(), prob.f.t, prob.g.coef.get(), prob.g.mons.get(),
                               prob.g.t, prm.p, prob.A.coef.get(), prob.A.mons.get());
    prob.mul_seconds = realtime() - t0;
    polnsparsevecdeg64s(prob.A.mons.get(), prob.A.t, n, prob.degA);

    prob.fi = image_at_alpha(prob.f, n, prm.d, prm.p, R);
    prob.gi = image_at_alpha(prob.g, n, prm.d, prm.p, R);
    return prob;
}

bool same_polynomial(std::uint64_t* c, std::int64_t* m, int t, const OwnedSparse& a, std::int64_t p) {
    t = pol2simp64s(c, m, t, p);
    if (t != a.t) return false;
    for (int i = 0; i < t; ++i)
        if (c[i] != a.coef[i] || m[i] != a.mons[i]) return false;
    return true;
}

void print_test_problem(const TestProblem& prob) {
    if constexpr (kParallel)
        std::printf("\nTIME fxg = %9.3f s  #a = %d\n\n", prob.mul_seconds, prob.A.t);
    else
        std::printf("\nTIME fxg = %9.3f s\n\n", prob.mul_seconds);
    std::printf("deg(A):");
    for (int i = 0; i < prob.n; ++i) std::printf("  x[%d]=%d", i, prob.degA[i]);
    std::printf("\n");
    std::printf("\n");
}

}  // namespace lift::inline LIFT_BUILD
