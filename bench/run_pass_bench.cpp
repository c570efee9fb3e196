// The run pass of the evaluation engine beside the two bounds of the machine, in one run.
//
//   BM_run_pass32 / BM_run_pass64   the pass over 24 M terms (A of `9 7 5000 5000` has 24.9 M) in
//                                   runs of ~7400 or ~8 terms, B images per pass; 1 ... 15
//                                   threads, each on its own slice of whole runs
//   BM_run_pass32_l1 / _l1_64       the same code on 4096 terms that stay in L1: the
//                                   arithmetic bound of the pass (no memory traffic)
//   BM_stream                       read two arrays and write one of the same sizes as the
//                                   pass does, no arithmetic: the streaming bound
// Counters: ns_term_image (wall time per term and image, all threads together), GBps (bytes
// the pass moves per second: coefficients and ratios read, coefficients written).
//
//   build/release/bench/lift_bench --benchmark_filter='run_pass|stream' --benchmark_min_time=0.5
#include "poly/modmul.hpp"
#include "poly/run_pass.hpp"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kTerms = 24 << 20;
constexpr int kMaxThreads = 15;
constexpr std::uint64_t kP31 = 2147483647, kP63 = 9223372036854775783ULL;

// A 64-byte aligned array of T that is never cleared by the allocator.
template <class T>
struct Aligned {
    std::unique_ptr<T[]> raw;
    T* data = nullptr;
    explicit Aligned(std::int64_t n) : raw(new T[static_cast<std::size_t>(n) + 64 / sizeof(T)]) {
        auto a = reinterpret_cast<std::uintptr_t>(raw.get());
        data = reinterpret_cast<T*>((a + 63) & ~std::uintptr_t{63});
    }
};

// terms terms in runs of about `run` terms (each padded to `lanes`), random coefficients and
// ratios (Montgomery forms), shared by the threads of a benchmark.
template <class W>
struct Terms {
    std::int64_t n = 0;
    Aligned<W> coef, ratio, quot;
    std::vector<std::uint32_t> len;
    std::vector<std::int64_t> start;  // first term of each run
    Terms(std::int64_t terms, int run, int lanes, std::uint64_t p, bool wide_quotients = true)
        : coef(terms + 4 * run + 64), ratio(terms + 4 * run + 64), quot(terms + 4 * run + 64) {
        std::mt19937_64 rng(run);
        while (n < terms) {
            const int l = run <= 1 ? 1 : run / 2 + static_cast<int>(rng() % static_cast<unsigned>(run));
            const int padded = (l + lanes - 1) / lanes * lanes;
            start.push_back(n);
            len.push_back(static_cast<std::uint32_t>(padded));
            for (int i = 0; i < padded; ++i) {
                coef.data[n + i] = static_cast<W>(i < l ? rng() % p : 0);
                const auto r = static_cast<W>(rng() % p);
                if constexpr (sizeof(W) == 4) {
                    const lift::NarrowModulus M(static_cast<std::uint32_t>(p));
                    ratio.data[n + i] = M.ratio_word(r);
                    quot.data[n + i] = M.quotient_word(r);
                } else {
                    const lift::WideModulus M(p, wide_quotients);
                    ratio.data[n + i] = M.ratio_word(r);
                    quot.data[n + i] = M.quotient_word(r);
                }
            }
            n += padded;
        }
        start.push_back(n);
    }
    // The runs [first, last) of thread i of `threads`: whole runs, about equal terms.
    std::pair<int, int> slice(int i, int threads) const {
        auto at = [&](int k) {
            const std::int64_t want = n * k / threads;
            return static_cast<int>(std::lower_bound(start.begin(), start.end(), want) - start.begin());
        };
        return {at(i), i + 1 == threads ? static_cast<int>(len.size()) : at(i + 1)};
    }
};

// words: the 32- or 64-bit words the pass moves per term (coefficient, ratio and quotient
// read, coefficient written).
void report(benchmark::State& st, std::int64_t terms, int images, int words, int word_bytes) {
    st.counters["ns_term_image"] =
        benchmark::Counter(static_cast<double>(terms) * images * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["GBps"] =
        benchmark::Counter(static_cast<double>(terms) * words * word_bytes,
                           benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// Runs the slices of `threads` threads (whole runs each) in parallel, or inline for one.
template <class F>
void on_threads(int threads, F&& slice) {
    if (threads == 1) return slice(0);
    static tbb::task_arena arena(kMaxThreads);
    arena.execute([&] {
        tbb::parallel_for(
            0, threads, [&](int i) { slice(i); }, tbb::static_partitioner());
    });
}

// Arguments: mean run length, images per pass, threads.
void BM_run_pass32(benchmark::State& st) {
    const int run = static_cast<int>(st.range(0)), images = static_cast<int>(st.range(1));
    const int threads = static_cast<int>(st.range(2));
    const lift::NarrowModulus M(kP31);
    Terms<std::uint32_t> terms(kTerms, run, lift::narrow_lanes(lift::PassCode::best), kP31);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * terms.len.size());
    const auto R = static_cast<std::ptrdiff_t>(terms.len.size());
    for (auto _ : st) {
        on_threads(threads, [&](int i) {
            const auto [a, b] = terms.slice(i, threads);
            lift::run_pass32(terms.coef.data + terms.start[a], terms.ratio.data + terms.start[a],
                             terms.quot.data + terms.start[a], terms.len.data() + a, b - a, images, M, sums.data() + a,
                             R, lift::PassCode::best);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, terms.n, images, M.with_quotients() ? 4 : 3, 4);
    st.SetLabel(lift::pass_target(lift::PassCode::best));
}

// Arguments: mean run length, images per pass, threads, form (1 Shoup, 0 Montgomery).
void BM_run_pass64(benchmark::State& st) {
    const int run = static_cast<int>(st.range(0)), images = static_cast<int>(st.range(1));
    const int threads = static_cast<int>(st.range(2));
    const lift::WideModulus M(kP63, st.range(3) != 0);
    Terms<std::uint64_t> terms(kTerms, run, 1, kP63, M.with_quotients());
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * terms.len.size());
    const auto R = static_cast<std::ptrdiff_t>(terms.len.size());
    for (auto _ : st) {
        on_threads(threads, [&](int i) {
            const auto [a, b] = terms.slice(i, threads);
            lift::run_pass64(terms.coef.data + terms.start[a], terms.ratio.data + terms.start[a],
                             terms.quot.data + terms.start[a], terms.len.data() + a, b - a, images, M, sums.data() + a,
                             R, lift::PassCode::best);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, terms.n, images, M.with_quotients() ? 4 : 3, 8);
    st.SetLabel(M.with_quotients() ? "Shoup" : "Montgomery");
}

// The arithmetic bound: 4096 terms in one run, in L1. Argument: images per pass.
void BM_run_pass32_l1(benchmark::State& st) {
    const int images = static_cast<int>(st.range(0));
    const lift::NarrowModulus M(kP31);
    Terms<std::uint32_t> t(4096, 4096, lift::narrow_lanes(lift::PassCode::best), kP31);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * t.len.size());
    for (auto _ : st) {
        lift::run_pass32(t.coef.data, t.ratio.data, t.quot.data, t.len.data(), static_cast<int>(t.len.size()), images,
                         M, sums.data(), static_cast<std::ptrdiff_t>(t.len.size()), lift::PassCode::best);
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, t.n, images, M.with_quotients() ? 4 : 3, 4);
}

// Arguments: images per pass, form (1 Shoup, 0 Montgomery), code (0 best, 1 portable).
void BM_run_pass64_l1(benchmark::State& st) {
    const int images = static_cast<int>(st.range(0));
    const lift::WideModulus M(kP63, st.range(1) != 0);
    const lift::PassCode code = st.range(2) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    Terms<std::uint64_t> t(2048, 2048, 1, kP63, M.with_quotients());
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * t.len.size());
    for (auto _ : st) {
        lift::run_pass64(t.coef.data, t.ratio.data, t.quot.data, t.len.data(), static_cast<int>(t.len.size()), images,
                         M, sums.data(), static_cast<std::ptrdiff_t>(t.len.size()), code);
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, t.n, images, M.with_quotients() ? 4 : 3, 8);
    st.SetLabel(std::string(M.with_quotients() ? "Shoup " : "Montgomery ") + lift::pass_target(code));
}

// The streaming bound for the bytes of one narrow pass: c[i] ^= r[i] over 24 M words (read
// 8 bytes, write 4 per term), each thread on its own slice. GBps is comparable with the pass.
void BM_stream(benchmark::State& st) {
    const int threads = static_cast<int>(st.range(0));
    Aligned<std::uint32_t> c(kTerms), r(kTerms);
    std::memset(c.data, 1, kTerms * 4);
    std::memset(r.data, 2, kTerms * 4);
    for (auto _ : st) {
        on_threads(threads, [&](int i) {
            std::uint32_t* x = c.data;
            const std::uint32_t* y = r.data;
            const std::int64_t a = kTerms * i / threads, b = kTerms * (i + 1) / threads;
            for (std::int64_t k = a; k < b; ++k) x[k] ^= y[k];
        });
        benchmark::DoNotOptimize(c.data);
    }
    st.counters["GBps"] = benchmark::Counter(
        static_cast<double>(kTerms) * 12, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

}  // namespace

BENCHMARK(BM_run_pass32)->ArgsProduct({{7400, 8}, {4, 8, 16, 32}, {1, 15}})->UseRealTime();
BENCHMARK(BM_run_pass64)->ArgsProduct({{7400, 8}, {4, 8, 16}, {1, 15}, {0, 1}})->UseRealTime();
BENCHMARK(BM_run_pass32_l1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_run_pass64_l1)->ArgsProduct({{4, 8}, {0, 1}, {0, 1}});
BENCHMARK(BM_stream)->Arg(1)->Arg(15)->UseRealTime();
