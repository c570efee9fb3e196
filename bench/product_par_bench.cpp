// The product A = f * g on tasks, as liftpar forms it (driver/product_tasks.hpp), on the oneTBB
// build: two factors as the driver draws them (n variables, degree d, t terms each), cut into
// `pieces` ranges on as many worker threads (pieces 1: polsparsemul64s on one thread).
//
//   BM_product_tasks/n/d/t/pieces/fresh   fresh 1: new output arrays every time, their first
//                                         touch (the page supply) timed with the product, as in
//                                         liftpar; fresh 0: the same arrays, already touched
//
// Counters: ns_pair (wall time per pair product), Mpairs_s, cpu_ns_pair (processor time of
// all threads per pair: the work, which a loaded machine does not change as it does the wall). The bytes a pair costs
// are in the note of docs/; BM_stream (lift_bench) gives the streaming bound of the machine beside it.
//
//   build/release/bench/lift_par_bench --benchmark_filter=product_tasks --benchmark_min_time=1
#include "base/alloc.hpp"
#include "base/random.hpp"
#include "driver/product_tasks.hpp"
#include "sparse/randpoly.hpp"
#include "sparse/sparse.hpp"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <sys/resource.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kP = 2147483647;

struct Factor {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    [[nodiscard]] lift::SparseView view() const { return {coef, mons}; }
};

// A canonical random factor as the driver draws it.
Factor factor(int n, int d, int t) {
    Factor f{std::vector<std::uint64_t>(static_cast<std::size_t>(t)),
             std::vector<std::int64_t>(static_cast<std::size_t>(t))};
    std::vector<int> D(static_cast<std::size_t>(n), d);
    lift::randpoly64s(n, D.data(), t, f.coef.data(), f.mons.data(), lift::Modulus(kP));
    const int terms = lift::pol2simp64s(f.coef.data(), f.mons.data(), t, lift::Modulus(kP));
    f.coef.resize(static_cast<std::size_t>(terms));
    f.mons.resize(static_cast<std::size_t>(terms));
    return f;
}

// The processor seconds of the process so far, all its threads together.
double process_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

void BM_product_tasks(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1)), t = static_cast<int>(st.range(2));
    const int pieces = static_cast<int>(st.range(3));
    const bool fresh = st.range(4) != 0;
    lift::seed_random();
    const Factor f = factor(n, d, t), g = factor(n, d, t);
    const int room = f.view().size() * g.view().size();
    const lift::Modulus mod(kP);
    tbb::task_arena arena(pieces);
    lift::Owned<std::uint64_t> ac;
    lift::Owned<std::int64_t> am;
    const auto new_arrays = [&] {
        ac = lift::owned_array<std::uint64_t>(room);
        am = lift::owned_array<std::int64_t>(room);
    };
    if (!fresh) {
        new_arrays();
        arena.execute([&] {
            benchmark::DoNotOptimize(lift::multiply_on_tasks(f.view(), g.view(), mod, pieces, {ac.get(), am.get()}));
        });
    }
    int terms = 0;
    double cpu = 0;
    for (auto _ : st) {
        if (fresh) {
            st.PauseTiming();
            ac.reset();
            am.reset();
            new_arrays();
            st.ResumeTiming();
        }
        const double c0 = process_seconds();
        arena.execute([&] { terms = lift::multiply_on_tasks(f.view(), g.view(), mod, pieces, {ac.get(), am.get()}); });
        cpu += process_seconds() - c0;
        benchmark::DoNotOptimize(terms);
    }
    st.counters["terms"] = terms;
    // The processor time of all threads per pair: the work, whatever the machine's load.
    st.counters["cpu_ns_pair"] = cpu / static_cast<double>(st.iterations()) / room * 1e9;
    st.counters["ns_pair"] = benchmark::Counter(
        static_cast<double>(room) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["Mpairs_s"] =
        benchmark::Counter(static_cast<double>(room) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_product_tasks)
    ->ArgsProduct({{9}, {7}, {5000}, {1, 15}, {0, 1}})
    ->Args({9, 7, 8000, 15, 1})
    ->Args({12, 5, 1000, 4, 1})
    ->Args({6, 6, 300, 2, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
