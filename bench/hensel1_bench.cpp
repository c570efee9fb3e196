// Bivariate Hensel lifting: classical product sums against kept transforms.
//  - BM_HenselLift1: the lifting as HenselLift1 takes it, factors of x-degree df = dg = 10 ... 40
//    and y-degree dy/2 each (dy = 10 or 20), classical or with the caller's tables over p.
//  - BM_BivariateLifting: the lifting as the trivariate lifting runs it (one plan per call),
//    dx = deg(A, x) and dy = deg(A, y) from 20 to 500, classical against the transform path,
//    over 2^31 - 1 (two word primes), 469762049 (its own transform) and 2^63 - 25 (three
//    word primes). The cut-off of ProductPlan::choose comes from the small degrees here.
#include "bench/random_residues.hpp"
#include "hensel/bivariate.hpp"

#include "arith/residue.hpp"
#include "fft/ntt.hpp"
#include "fft/primitive.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint64_t>;
using Rows = std::vector<Words>;  // rows[j][i]: coefficient of x^i y^j

// Both primes are 1 plus a multiple of 2^30, so p - 1 is divisible by each power-of-two transform
// length n used below (at most 128).
constexpr std::int64_t kPrimes[] = {0xc0000001LL, 0x5700000000000001LL};

using lift::bench::Xorshift;

// x^d + sum_{i<d} c_i(y) x^i with dense random c_i of y-degree e.
Rows random_monic(Xorshift& r, int d, int e, std::uint64_t P) {
    // Row j holds the coefficients of y^j, so there are e + 1 rows of d + 1 words, all starting at
    // zero.
    Rows f(static_cast<std::size_t>(e) + 1, Words(static_cast<std::size_t>(d) + 1, 0));
    for (auto& row : f)
        for (int i = 0; i < d; ++i) row[static_cast<std::size_t>(i)] = r(P);
    // Column d is filled in row 0 only: the coefficient of x^d is the constant 1 with no y in it,
    // which also makes the product f*g monic in x.
    f[0][static_cast<std::size_t>(d)] = 1;
    return f;
}

// Evaluates f at y = a, giving the d + 1 coefficients in x, constant term first. w runs through
// a^j: with a = 3, rows {1, 2} and {5, 0} give {1 + 3*5, 2} = {16, 2}. f needs at least one row.
Words at_y(const Rows& f, std::uint64_t a, std::uint64_t P) {
    Words v(f[0].size(), 0);
    std::uint64_t w = 1;
    for (const auto& row : f) {
        for (std::size_t i = 0; i < row.size(); ++i) v[i] = lift::add64s(v[i], lift::mul64s(w, row[i], P), P);
        w = lift::mul64s(w, a, P);
    }
    return v;
}

// One lifting problem: Ac[k] is the coefficient of the monomial Am[k] of A = f*g, f0 and g0 are
// the images of the factors, and dx, dy are A's degree bounds.
struct Problem {
    Words Ac;
    std::vector<std::int64_t> Am;
    Words f0, g0;
    int dx, dy;
};

Problem make_problem(int d, int e, std::uint64_t P) {
    Xorshift r;
    const Rows f = random_monic(r, d, e, P), g = random_monic(r, d, e, P);
    const int dx = 2 * d, dy = 2 * e;
    Rows a(static_cast<std::size_t>(dy) + 1, Words(static_cast<std::size_t>(dx) + 1, 0));
    // A dense schoolbook product, (d+1)^2 (e+1)^2 steps. For dx = dy = 500 that is 251^4, about
    // 4*10^9, spent in setup before the timed loop.
    for (int j1 = 0; j1 <= e; ++j1)
        for (int j2 = 0; j2 <= e; ++j2)
            for (int i1 = 0; i1 <= d; ++i1)
                for (int i2 = 0; i2 <= d; ++i2) {
                    auto& c = a[static_cast<std::size_t>(j1 + j2)][static_cast<std::size_t>(i1 + i2)];
                    c = lift::add64s(c, lift::mul64s(f[j1][i1], g[j2][i2], P), P);
                }
    // The point 3 must agree with the 3 in both Lift1Input initialisers, or the images would not
    // belong to the point being lifted from.
    Problem pr{{}, {}, at_y(f, 3, P), at_y(g, 3, P), dx, dy};
    for (int i = 0; i <= dx; ++i)
        for (int j = 0; j <= dy; ++j)
            if (const auto c = a[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]; c != 0) {
                // With i outside and j inside, the monomials come out in ascending order, zero
                // coefficients left out. The x exponent sits above bit 31: x^2 y^3 becomes 2*2^31
                // + 3 = 4294967299.
                pr.Ac.push_back(c);
                pr.Am.push_back((static_cast<std::int64_t>(i) << 31) | j);
            }
    return pr;
}

// Arguments: df = dg, dy, prime index, transform (0 or 1).
void BM_HenselLift1(benchmark::State& st) {
    const int d = static_cast<int>(st.range(0)), e = static_cast<int>(st.range(1)) / 2;
    const std::int64_t p = kPrimes[st.range(2)];
    const auto P = static_cast<std::uint64_t>(p);
    const Problem pr = make_problem(d, e, P);
    // Without the transform n stays 0, so T, Tinv, Fhat and Ghat below are empty.
    int n = 0;
    Words T, Tinv;
    if (st.range(3) != 0) {
        // The smallest power of two above dx, so the dx + 1 coefficients of a product in x fit
        // without wrapping round: dx = 20 gives 32, dx = 80 gives 128.
        n = 1;
        while (n <= pr.dx) n *= 2;
        const lift::Modulus mod(P);
        const std::uint64_t w = lift::getomega64s(mod, n);
        T.resize(static_cast<std::size_t>(n));
        Tinv.resize(static_cast<std::size_t>(n));
        lift::MakeW64(n, w, T.data(), mod);
        lift::MakeW64(n, mod.inv(w), Tinv.data(), mod);
    }
    // All buffers are set up ahead of the loop, which keeps their allocation out of the measured
    // time.
    Words W(static_cast<std::size_t>(lift::hensel1_work_words(pr.dx, pr.dy)));
    Rows F(static_cast<std::size_t>(pr.dy) + 1, Words(static_cast<std::size_t>(d) + 1));
    // The transform rows are laid out the other way round from F and G: n rows, each with dy
    // words.
    Rows G = F, Fhat(static_cast<std::size_t>(n), Words(static_cast<std::size_t>(pr.dy))), Ghat = Fhat;
    std::vector<int> Fdeg(static_cast<std::size_t>(pr.dy) + 2), Gdeg = Fdeg;
    std::vector<std::uint64_t*> Fp, Gp, Fhp, Ghp;
    // The lifting gets arrays of row pointers, so no row may be resized from here on.
    for (auto& r : F) Fp.push_back(r.data());
    for (auto& r : G) Gp.push_back(r.data());
    for (auto& r : Fhat) Fhp.push_back(r.data());
    for (auto& r : Ghat) Ghp.push_back(r.data());
    // A working copy, so that pr.Ac keeps the unscaled coefficients for the next pass.
    Words Ac = pr.Ac;
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    const lift::Lift1Input in{Ac, pr.Am, {pr.f0.data(), d}, {pr.g0.data(), d}, 3, mod};
    const lift::Hensel1Transforms transforms{Fhp.data(), Ghp.data(), T.data(), Tinv.data(), n};
    for (auto _ : st) {
        Ac = pr.Ac;  // the lifting scales A's coefficients in place
        const lift::Lift1Result r =
            lift::HenselLift1(in, {Fp.data(), Fdeg.data()}, {Gp.data(), Gdeg.data()}, W.data(), transforms);
        if (!r.lifted()) {
            // SkipWithError only marks the run as failed; the loop still has to be left by hand.
            st.SkipWithError("lifting failed");
            break;
        }
        benchmark::DoNotOptimize(F[0].data());
    }
    st.counters["n"] = n;
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"df", "dy", "prime", "fft"});
    for (int d : {10, 20, 30, 40})
        for (int dy : {10, 20})
            for (int prime : {0, 1})
                for (int fft : {0, 1}) b->Args({d, dy, prime, fft});
}

// The order is tied to the prime argument and to the labels chosen at the end of
// BM_BivariateLifting.
constexpr std::int64_t kLiftPrimes[] = {2147483647LL, 469762049LL, 0x7fffffffffffffe7LL};

// Arguments: dx, dy, prime index, path (0 classical, 1 transform, 2 the plan's choice).
void BM_BivariateLifting(benchmark::State& st) {
    const int dx = static_cast<int>(st.range(0)), dy = static_cast<int>(st.range(1));
    const int d = dx / 2, e = dy / 2;
    const std::int64_t p = kLiftPrimes[st.range(2)];
    const auto P = static_cast<std::uint64_t>(p);
    const Problem pr = make_problem(d, e, P);
    const lift::Modulus mod(P);
    // The plan is made once, outside the loop, so the timings leave out its construction.
    const lift::ProductPlan plan = st.range(3) == 2   ? lift::ProductPlan::choose(pr.dx, pr.dy, mod)
                                   : st.range(3) == 1 ? lift::ProductPlan::transforms(pr.dx, pr.dy, mod, false)
                                                      : lift::ProductPlan{};
    Words W(static_cast<std::size_t>(lift::hensel1_work_words(pr.dx, pr.dy)));
    // At least one word, so the buffer is not empty even when the plan keeps nothing.
    Words kept(static_cast<std::size_t>(std::max(plan.kept_words(pr.dy), 1LL)));
    Rows F(static_cast<std::size_t>(pr.dy) + 1, Words(static_cast<std::size_t>(d) + 1)), G = F;
    std::vector<int> Fdeg(static_cast<std::size_t>(pr.dy) + 2), Gdeg = Fdeg;
    std::vector<std::uint64_t*> Fp, Gp;
    for (auto& r : F) Fp.push_back(r.data());
    for (auto& r : G) Gp.push_back(r.data());
    Words Ac = pr.Ac;
    const lift::Lift1Input in{Ac, pr.Am, {pr.f0.data(), d}, {pr.g0.data(), d}, 3, mod};
    for (auto _ : st) {
        Ac = pr.Ac;
        const lift::Lift1Result r =
            lift::hensel_lift1(in, {Fp.data(), Fdeg.data()}, {Gp.data(), Gdeg.data()}, plan, {W.data(), kept.data()});
        if (!r.lifted()) {
            st.SkipWithError("lifting failed");
            break;
        }
        benchmark::DoNotOptimize(F[0].data());
    }
    // For path 2 these counters show which length and how many moduli choose settled on.
    st.counters["n"] = plan.length();
    st.counters["moduli"] = plan.moduli();
    st.SetLabel(st.range(2) == 0 ? "p=2^31-1" : st.range(2) == 1 ? "p=469762049" : "p=2^63-25");
}

// 5 * 3 * 3 * 3 = 135 runs; the values are even, so halving dx and dy loses nothing.
void LiftArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dx", "dy", "prime", "fft"});
    for (int dx : {20, 50, 100, 200, 500})
        for (int dy : {20, 100, 500})
            for (int prime : {0, 1, 2})
                for (int fft : {0, 1, 2}) b->Args({dx, dy, prime, fft});
}

// The cut-off: small x-degrees, both paths.
void CutoffArgs(benchmark::internal::Benchmark* b) {
    // Path 2 is left out, since a cut-off is read from the two forced paths side by side; dy stays
    // at 40.
    b->ArgNames({"dx", "dy", "prime", "fft"});
    for (int dx : {8, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96})
        for (int prime : {0, 1, 2})
            for (int fft : {0, 1}) b->Args({dx, 40, prime, fft});
}

}  // namespace

BENCHMARK(BM_HenselLift1)->Apply(Args)->Unit(benchmark::kMicrosecond);
// The same function is registered twice under different names, so the wide sweep and the cut-off
// sweep can be filtered and run separately.
BENCHMARK(BM_BivariateLifting)->Name("BM_BivariateLifting")->Apply(LiftArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BivariateLifting)->Name("BM_BivariateCutoff")->Apply(CutoffArgs)->Unit(benchmark::kMicrosecond);
