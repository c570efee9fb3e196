// Bivariate Hensel lifting by doubling the precision in y (quadratic_lift) against the linear
// lifting as the trivariate lifting runs it (hensel_lift1 with the plan ProductPlan::choose
// makes: classical sums or kept transforms), on A = f g with f, g monic in x of x-degree dx / 2
// and dense coefficients of y-degree dy / 2, over 2^31 - 1 (word primes), 469762049 (its own
// transforms) and 2^63 - 25 (three word primes).
//   BM_QuadraticLift/dx/dy/prime/path: path 0 the linear lifting, 1 the quadratic one.
// Both include the change to Taylor coefficients at y = 3 and back (the same passes).
// Measured on the 15-core machine (min of 3, --benchmark_min_time=0.1): the quadratic lifting
// is slower at every size, by 9 to 69 times at dy = 100 and 2.9 to 5.1 times at dy = 4000, the
// ratio about halving as dy doubles, so hensel_lift1 does not take it.
#include "bench/random_residues.hpp"
#include "hensel/bivariate.hpp"
#include "hensel/quadratic_lift.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint64_t>;

constexpr std::int64_t kPrimes[] = {2147483647LL, 469762049LL, 0x7fffffffffffffe7LL};
constexpr std::uint64_t kAlpha = 3;

using lift::bench::Xorshift;

// e + 1 rows of d + 1 words: x^d + sum_{i<d} c_i(y) x^i, every c_i dense of y-degree e.
Words random_monic(Xorshift& r, int d, int e, std::uint64_t P) {
    Words f(static_cast<std::size_t>(e + 1) * (d + 1), 0);
    for (int j = 0; j <= e; ++j)
        for (int i = 0; i < d; ++i) f[static_cast<std::size_t>(j) * (d + 1) + i] = r(P);
    f[static_cast<std::size_t>(d)] = 1;
    return f;
}

// Row 0 of f at y = alpha (e + 1 rows of d + 1 words).
Words at_y(const Words& f, int d, int e, std::uint64_t P) {
    Words v(static_cast<std::size_t>(d) + 1, 0);
    std::uint64_t w = 1;
    for (int j = 0; j <= e; ++j) {
        for (int i = 0; i <= d; ++i) {
            const auto c = static_cast<std::uint64_t>(static_cast<unsigned __int128>(w) *
                                                      f[static_cast<std::size_t>(j) * (d + 1) + i] % P);
            v[static_cast<std::size_t>(i)] = (v[static_cast<std::size_t>(i)] + c) % P;
        }
        w = static_cast<std::uint64_t>(static_cast<unsigned __int128>(w) * kAlpha % P);
    }
    return v;
}

struct Problem {
    Words Ac;
    std::vector<std::int64_t> Am;
    Words f0, g0;
    int d, dx, dy;
};

Problem make_problem(int dx, int dy, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    Xorshift r;
    const int d = dx / 2, e = dy / 2;
    const Words f = random_monic(r, d, e, P), g = random_monic(r, d, e, P);
    Problem pr{{}, {}, at_y(f, d, e, P), at_y(g, d, e, P), d, 2 * d, 2 * e};
    Words a(static_cast<std::size_t>(pr.dx + 1) * (pr.dy + 1));
    lift::bivariate_product(f.data(), d + 1, e + 1, g.data(), d + 1, e + 1, a.data(), p);
    for (int i = 0; i <= pr.dx; ++i)
        for (int j = 0; j <= pr.dy; ++j)
            if (const auto c = a[static_cast<std::size_t>(j) * (pr.dx + 1) + i]; c != 0) {
                pr.Ac.push_back(c);
                pr.Am.push_back((static_cast<std::int64_t>(i) << 31) | j);
            }
    return pr;
}

// Arguments: dx, dy, prime index, path (0 linear, 1 quadratic).
void BM_QuadraticLift(benchmark::State& st) {
    const std::int64_t p = kPrimes[st.range(2)];
    const Problem pr = make_problem(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), p);
    const bool quadratic = st.range(3) == 1;
    const lift::ProductPlan plan = quadratic ? lift::ProductPlan{} : lift::ProductPlan::choose(pr.dx, pr.dy, p);
    Words W(quadratic ? 1 : static_cast<std::size_t>(lift::hensel1_work_words(pr.dx, pr.dy)));
    Words kept(static_cast<std::size_t>(std::max(plan.kept_words(pr.dy), 1LL)));
    std::vector<Words> F(static_cast<std::size_t>(pr.dy) + 1, Words(static_cast<std::size_t>(pr.d) + 1)), G = F;
    std::vector<int> Fdeg(static_cast<std::size_t>(pr.dy) + 2), Gdeg = Fdeg;
    std::vector<std::uint64_t*> Fp, Gp;
    for (auto& r : F) Fp.push_back(r.data());
    for (auto& r : G) Gp.push_back(r.data());
    Words Ac = pr.Ac;
    const int nA = static_cast<int>(Ac.size());
    for (auto _ : st) {
        int ok = 0;
        if (quadratic) {
            ok = lift::quadratic_lift(pr.Ac.data(), pr.Am.data(), nA, pr.f0.data(), pr.d, pr.g0.data(), pr.d, kAlpha, p,
                                      Fp.data(), Fdeg.data(), Gp.data(), Gdeg.data());
        } else {
            Ac = pr.Ac;  // the linear lifting scales A's coefficients in place
            ok = lift::hensel_lift1(Ac.data(), pr.Am.data(), nA, pr.f0.data(), pr.d, pr.g0.data(), pr.d, kAlpha, p,
                                    W.data(), Fp.data(), Fdeg.data(), Gp.data(), Gdeg.data(), plan, kept.data())
                     .lifted();
        }
        if (ok != 1 || Fdeg[0] != pr.dy / 2) {
            st.SkipWithError("lifting failed");
            break;
        }
        benchmark::DoNotOptimize(F[0].data());
    }
    st.counters["moduli"] = plan.moduli();
    st.SetLabel(st.range(2) == 0 ? "p=2^31-1" : st.range(2) == 1 ? "p=469762049" : "p=2^63-25");
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dx", "dy", "prime", "quadratic"});
    for (int dx : {50, 200, 500})
        for (int dy : {100, 500, 2000, 4000})
            for (int prime : {0, 1, 2})
                for (int path : {0, 1}) b->Args({dx, dy, prime, path});
}

}  // namespace

BENCHMARK(BM_QuadraticLift)->Apply(Args)->Unit(benchmark::kMillisecond);
