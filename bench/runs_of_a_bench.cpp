// The sort of A into runs and its preparation (the Sort and Init figures of QLIFT), on a
// random A shaped like that of `9 7 5000 5000`: 9 variables of degree up to 14, terms in
// increasing order, 4 M terms (runs of about 1200); and the degrees of A (the vector pass beside
// the scalar one). Counters: ns per term of the sort and of the preparation, and bytes moved
// per second.
//
//   build/release/bench/lift_bench --benchmark_filter='runs_of_a|degrees' --benchmark_min_time=1
#include "arith/residue.hpp"
#include "lift/runs_of_a.hpp"
#include "sparse/field_max.hpp"
#include "sparse/monomial.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kVars = 9, kDeg = 14, kTerms = 4 << 20;
constexpr std::uint64_t kP = 2147483647;

struct ShapeOfA {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    std::vector<int> D;
    std::vector<std::vector<std::uint64_t>> T;
    std::vector<const std::uint64_t*> ptrs;
};

const ShapeOfA& shape() {
    static const ShapeOfA a = [] {
        ShapeOfA s;
        std::mt19937_64 rng(9);
        const int w = lift::field_width(kVars);
        for (int t = 0; t < kTerms; ++t) {
            std::int64_t m = 0;
            for (int v = 0; v < kVars; ++v) m = (m << w) + static_cast<std::int64_t>(rng() % (kDeg + 1));
            s.mon.push_back(m);
        }
        std::sort(s.mon.begin(), s.mon.end());
        s.mon.erase(std::unique(s.mon.begin(), s.mon.end()), s.mon.end());
        for (std::size_t t = 0; t < s.mon.size(); ++t) s.coef.push_back(1 + rng() % (kP - 1));
        s.D.assign(kVars, kDeg);
        for (int v = 3; v < kVars; ++v) {
            std::vector<std::uint64_t> row(kDeg + 1);
            const std::uint64_t beta = 2 + rng() % (kP - 2);
            row[0] = 1;
            for (int e = 1; e <= kDeg; ++e) row[e] = lift::mul64s(row[e - 1], beta, kP);
            s.T.push_back(std::move(row));
        }
        for (const auto& r : s.T) s.ptrs.push_back(r.data());
        return s;
    }();
    return a;
}

// Arguments: NumCores (chunks of terms; liftseq runs them one after another), and 1 when A's
// pages go back as it is sorted (AfterSort::kReleaseA, as in the programs; the runs' arrays
// then take them), 0 when A is kept.
void BM_sort_runs_of_a(benchmark::State& st) {
    const ShapeOfA& a = shape();
    const int n = static_cast<int>(a.mon.size());
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    const auto after = st.range(1) != 0 ? lift::seq::AfterSort::kReleaseA : lift::seq::AfterSort::kKeepA;
    double sort = 0, prepare = 0;
    for (auto _ : st) {
        st.PauseTiming();
        coef = a.coef;
        mon = a.mon;
        st.ResumeTiming();
        const lift::seq::RunsOfA r =
            lift::seq::sort_runs_of_a({coef, mon}, lift::seq::ImagePoints{kVars, a.D.data(), a.ptrs.data()},
                                      lift::Modulus(kP), static_cast<int>(st.range(0)), after);
        sort += r.sort_seconds;
        prepare += r.prepare_seconds;
        benchmark::DoNotOptimize(r.terms.runs());
    }
    const double per = 1e9 / (static_cast<double>(st.iterations()) * n);
    st.counters["sort_ns_term"] = sort * per;
    st.counters["prepare_ns_term"] = prepare * per;
}

void BM_degrees(benchmark::State& st) {
    const ShapeOfA& a = shape();
    const int n = static_cast<int>(a.mon.size());
    int D[64];
    for (auto _ : st) {
        if (st.range(0) == 0)
            lift::polnsparsevecdeg64s(a.mon.data(), n, kVars, D);
        else
            lift::field_maxima(a.mon.data(), n, kVars, D);
        benchmark::DoNotOptimize(D);
    }
    st.counters["GBps"] = benchmark::Counter(static_cast<double>(n) * 8, benchmark::Counter::kIsIterationInvariantRate,
                                             benchmark::Counter::kIs1000);
    st.SetLabel(st.range(0) == 0 ? "polnsparsevecdeg64s" : "field_maxima");
}

}  // namespace

BENCHMARK(BM_sort_runs_of_a)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_degrees)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
