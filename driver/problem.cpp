/*
 * Builds the benchmark's test problem and prints the lines about its product. build_test_problem
 * draws f and g, multiplies them into A on tasks and evaluates both at x_n = kAlpha for the
 * lifting to start from. Arrays are allocated for an upper bound of terms, and t then records how
 * many are in use. After the lifting, same_polynomial compares its factors with those drawn.
 */
#include "driver/problem.hpp"

#include "arith/residue.hpp"
#include "base/alloc.hpp"
#include "driver/product_tasks.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"
#include "sparse/eval_last.hpp"
#include "sparse/monomial.hpp"
#include "sparse/randpoly.hpp"
#include "sparse/sparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// nterms random terms with the bounds D, brought to canonical form.
SparsePoly random_factor(int n, const int* D, int nterms, std::int64_t p) {
    const Modulus mod(static_cast<std::uint64_t>(p));
    SparsePoly a = SparsePoly::with_room(nterms);
    randpoly64s(n, D, nterms, a.coef.get(), a.mons.get(), mod);
    // Draws with equal monomials combine, so t can end below nterms.
    a.t = pol2simp64s(a.coef.get(), a.mons.get(), nterms, mod);
    return a;
}

// Gives the whole pages inside [p, p + bytes) back to the system, in pieces of kReleaseBytes on
// tasks: the memory is about to be freed, its contents are no longer read.
constexpr std::size_t kReleaseBytes = std::size_t{32} << 20;

void release_pages(void* p, std::size_t bytes) noexcept {
    const auto lo = reinterpret_cast<std::uintptr_t>(p), hi = lo + bytes;
    TaskGroup tg;
    // Pieces between multiples of kReleaseBytes: only the array's ends are part pages.
    for (std::uintptr_t a = lo, next; a < hi; a = next) {
        // The + 1 moves an address that is already a multiple on to the next one, so the loop
        // always advances. With 32 MiB pieces, a start at 40 MiB gives next = 64 MiB and a first
        // piece of 24 MiB.
        next = std::min<std::uintptr_t>(hi, (a / kReleaseBytes + 1) * kReleaseBytes);
        tg.spawn([a, len = next - a] { give_back_pages(reinterpret_cast<void*>(a), len); });
    }
    // The tasks must end before the caller goes on to free the array.
    tg.wait();
}

}  // namespace

// Runs before the members free their arrays, so the pages of a large A go back in parallel first.
TestProblem::~TestProblem() {
    if constexpr (kParallel) {
        // Arrays that were moved away (null) are not A's any more.
        const auto release = [this](const auto& a) {
            // Sized by room, the slots allocated, since A.t may be smaller after like terms
            // combine.
            const std::size_t bytes = static_cast<std::size_t>(room) * sizeof(a[0]);
            if (a && bytes >= 2 * kReleaseBytes) release_pages(a.get(), bytes);
        };
        release(A.coef);
        release(A.mons);
    }
}

TestFactors draw_factors(const Params& prm) {
    int D[kDegreeTable];
    for (int i = 0; i < prm.n; ++i) D[i] = prm.d;
    TestFactors fg;
    fg.f = random_factor(prm.n, D, prm.nf, prm.p);
    fg.g = random_factor(prm.n, D, prm.ng, prm.p);
    return fg;
}

SparsePoly image_at_alpha(const SparsePoly& a, int n, int d, const Modulus& mod) {
    // Exponents of x_n run from 0 to d, hence d + 1 entries.
    auto powers = owned_array<std::uint64_t>(d + 1);
    evalbeta(powers.get(), d, kAlpha, mod);
    // Evaluation can merge terms but not add any, so a.t slots suffice.
    SparsePoly img = SparsePoly::with_room(a.t);
    img.t = polneval1(a.view(), powers.get(), img.coef.get(), img.mons.get(), n, mod);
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

    const Modulus mod(static_cast<std::uint64_t>(prm.p));
    // One slot for each pair of terms: 1000 and 2000 terms give 2000000, reached only if no two
    // products share a monomial.
    prob.room = prob.f.t * prob.g.t;
    prob.A = SparsePoly::with_room(prob.room);
    // The clock starts after the allocation and covers the multiplication alone.
    const double t0 = realtime();
    prob.A.t = multiply_on_tasks(prob.f.view(), prob.g.view(), mod, product_pieces(prm.NumCores, prob.room),
                                 {prob.A.coef.get(), prob.A.mons.get()});
    prob.mul_seconds = realtime() - t0;
    product_degrees(prob.f.view(), prob.g.view(), prm.n, prob.degA);

    prob.fi = image_at_alpha(prob.f, prm.n, prm.d, mod);
    prob.gi = image_at_alpha(prob.g, prm.n, prm.d, mod);
    return prob;
}

// Adds the factors' degrees instead of scanning A: 3 in f and 4 in g give 7. This is exact for
// prime p, where leading coefficients cannot multiply to zero.
void product_degrees(SparseView f, SparseView g, int n, int* deg) {
    int dg[kDegreeTable];
    polnsparsevecdeg64s(f.mons.data(), f.size(), n, deg);
    polnsparsevecdeg64s(g.mons.data(), g.size(), n, dg);
    for (int i = 0; i < n; ++i) deg[i] += dg[i];
}

int product_pieces(int NumCores, std::int64_t pairs) noexcept {
    // Fewer than kPiecePairsMin pairs give one piece; five times as many with NumCores = 4 give
    // four. The inner max keeps the upper bound at least 1, as std::clamp requires.
    return static_cast<int>(std::clamp<std::int64_t>(pairs / kPiecePairsMin, 1, std::max(NumCores, 1)));
}

// Rewrites x in place in canonical form. The comparison goes entry by entry, so a must already be
// in that form, as random_factor leaves it.
bool same_polynomial(SparsePoly& x, SparseView a, const Modulus& mod) {
    x.t = pol2simp64s(x.coef.get(), x.mons.get(), x.t, mod);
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
