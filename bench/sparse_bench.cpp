// Sorting and multiplying sparse polynomials of the sizes the driver builds.
#include "poly/random.hpp"
#include "poly/randpoly.hpp"
#include "poly/sparse.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Factor {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    int t = 0;
};

// A canonical random factor as the driver draws it.
Factor factor(int n, int d, int t, std::int64_t p) {
    Factor f{std::vector<std::uint64_t>(static_cast<std::size_t>(t)),
             std::vector<std::int64_t>(static_cast<std::size_t>(t))};
    std::vector<int> D(static_cast<std::size_t>(n), d);
    lift::randpoly64s(n, D.data(), t, f.coef.data(), f.mons.data(), p);
    f.t = lift::pol2simp64s(f.coef.data(), f.mons.data(), t, p);
    return f;
}

constexpr std::int64_t kP = 2147483647;

// sort2vec64s on the unsorted pair products of two factors in 9 variables of degree 7:
// range(0) terms each, so range(0)^2 entries.
void BM_sort2vec64s(benchmark::State& st) {
    const int t = static_cast<int>(st.range(0));
    lift::seed_random();
    const Factor f = factor(9, 7, t, kP), g = factor(9, 7, t, kP);
    const std::size_t N = static_cast<std::size_t>(f.t) * static_cast<std::size_t>(g.t);
    std::vector<std::int64_t> keys0(N), keys(N);
    std::vector<std::uint64_t> comp0(N), comp(N);
    for (int i = 0; i < f.t; ++i)
        for (int j = 0; j < g.t; ++j) {
            const std::size_t k =
                static_cast<std::size_t>(i) * static_cast<std::size_t>(g.t) + static_cast<std::size_t>(j);
            keys0[k] = f.mons[static_cast<std::size_t>(i)] + g.mons[static_cast<std::size_t>(j)];
            comp0[k] = k;
        }
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(keys.data(), keys0.data(), N * sizeof(std::int64_t));
        std::memcpy(comp.data(), comp0.data(), N * sizeof(std::uint64_t));
        st.ResumeTiming();
        lift::sort2vec64s(keys.data(), comp.data(), static_cast<int>(N));
        benchmark::DoNotOptimize(keys.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(N));
}

// polsparsemul64s of two factors as the driver draws them: n, d, terms per factor.
void BM_polsparsemul64s(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1)), t = static_cast<int>(st.range(2));
    lift::seed_random();
    const Factor f = factor(n, d, t, kP), g = factor(n, d, t, kP);
    const std::size_t N = static_cast<std::size_t>(f.t) * static_cast<std::size_t>(g.t);
    std::vector<std::uint64_t> ac(N);
    std::vector<std::int64_t> am(N);
    int ta = 0;
    for (auto _ : st) {
        ta = lift::polsparsemul64s(f.coef.data(), f.mons.data(), f.t, g.coef.data(), g.mons.data(), g.t, kP, ac.data(),
                                   am.data());
        benchmark::DoNotOptimize(ta);
    }
    st.counters["terms"] = ta;
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(N));
}

}  // namespace

BENCHMARK(BM_sort2vec64s)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_polsparsemul64s)
    ->Args({12, 5, 1000})
    ->Args({9, 7, 2000})
    ->Args({9, 7, 5000})
    ->Args({3, 20, 3000})
    ->Unit(benchmark::kMillisecond);
