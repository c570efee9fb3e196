// The run pass of the evaluation engine beside the bounds of the machine, in one run.
//
//   BM_run_pass32 / BM_run_pass64   the pass over 24 M terms (A of `9 7 5000 5000` has 24.9 M) in
//                                   runs of ~7400 or ~8 terms, B images per pass; 1 ... 15
//                                   threads, each on its own slice of whole runs. The narrow
//                                   pass with its quotients stored or made in the pass, on the
//                                   instruction set Highway chose or in the portable code; the wide pass
//                                   in each of its forms (eval/run_pass_wide.hpp), on the
//                                   instruction set Highway chose or on AVX2 pinned
//   BM_run_pass32_l1 / _l1_64       the same code on terms that stay in L1: the arithmetic
//                                   bound of the pass (no memory traffic)
//   BM_stream                       read two arrays and write one of the same sizes as the
//                                   pass does, no arithmetic: the streaming bound
//   BM_WideMultiplierBound          independent multiplications of the instruction a wide form
//                                   is made of, in registers: ns per lane product; the form's
//                                   bound is the sum over its instructions (the comment there)
// Counters: ns_term_image (wall time per term and image, all threads together), GBps (bytes
// the pass moves per second: coefficients and ratios read, coefficients written).
//
//   build/release/bench/lift_bench --benchmark_filter='run_pass|stream|MultiplierBound' --benchmark_min_time=0.5
#include "arith/modmul.hpp"
#include "eval/run_pass.hpp"
#include "eval/run_pass_wide.hpp"

#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::int64_t kTerms = 24 << 20;
constexpr int kMaxThreads = 15;
constexpr std::uint64_t kP31 = 2147483647, kP63 = 9223372036854775783ULL;
constexpr std::uint64_t kP50 = 1125899906842597ULL;  // 2^50 - 27, for the 52-bit form

// A 64-byte aligned array of T that is never cleared by the allocator; from 8 MB on on 2 MB
// pages where the system grants them, as the engine's arrays are (lift/eval_engine.cpp): on
// 4 KB pages the prefetchers stop at every page and the pass waits for memory.
template <class T>
struct Aligned {
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> raw;
    T* data = nullptr;
    explicit Aligned(std::int64_t n) {
        constexpr std::size_t kHuge = std::size_t{2} << 20;
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        const std::size_t align = bytes >= 4 * kHuge ? kHuge : 64;
        const std::size_t rounded = (bytes + align - 1) / align * align;
        raw.reset(static_cast<T*>(std::aligned_alloc(align, rounded)));
        if (!raw) throw std::bad_alloc();
        if (align == kHuge) madvise(raw.get(), rounded, MADV_HUGEPAGE);
        data = raw.get();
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

// Arguments: mean run length, images per pass, threads, quotients (0 stored beside the
// ratios, 1 made for each block in the pass), code (0 the instruction set Highway chose, 1 the
// portable code).
void BM_run_pass32(benchmark::State& st) {
    const int run = static_cast<int>(st.range(0)), images = static_cast<int>(st.range(1));
    const int threads = static_cast<int>(st.range(2));
    const bool stored = st.range(3) == 0;
    const lift::PassCode code = st.range(4) == 1 ? lift::PassCode::portable : lift::PassCode::best;
    const lift::NarrowModulus M(kP31);
    Terms<std::uint32_t> terms(kTerms, run, lift::narrow_lanes(code), kP31);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * terms.len.size());
    const auto R = static_cast<std::ptrdiff_t>(terms.len.size());
    for (auto _ : st) {
        on_threads(threads, [&](int i) {
            const auto [a, b] = terms.slice(i, threads);
            lift::run_pass32({terms.coef.data + terms.start[a], terms.ratio.data + terms.start[a],
                              stored ? terms.quot.data + terms.start[a] : nullptr, terms.len.data() + a, b - a},
                             images, M, {sums.data() + a, R}, code);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, terms.n, images, M.with_quotients() && stored ? 4 : 3, 4);
    st.SetLabel(std::string(code == lift::PassCode::portable ? "portable " : "") + lift::pass_target(code) +
                (stored ? " quotients stored" : " quotients made"));
}

// The wide forms of the benchmarks: 0 scalar Montgomery, 1 scalar Shoup, 2 lanes, 3 ifma,
// 4 lanes and 5 ifma making the quotients of each block in the pass (no quotient words read);
// p = 2^63 - 25, and 2^50 - 27 for the codes 6 and 7 (ifma, as 3 and 5).
struct WideCase {
    lift::WideForm form;
    lift::WideModulus M;
    bool stored_quotients;
};
WideCase wide_case(std::int64_t code) {
    const bool small = code >= 6;
    const std::int64_t form = code == 6 ? 3 : code == 7 ? 5 : code;
    const bool ifma = form == 3 || form == 5;
    const lift::WideForm f = ifma ? lift::WideForm::ifma : form >= 2 ? lift::WideForm::lanes : lift::WideForm::scalar;
    return {f, lift::WideModulus(small ? kP50 : kP63, form != 0), form < 4};
}
const char* quotient_label(const WideCase& w) {
    return !w.M.with_quotients() ? " Montgomery" : w.stored_quotients ? " Shoup" : " Shoup, quotients made";
}

// The instruction set of a benchmark: 0 Highway's choice, 1 AVX2, 2 SSE4 (pinned for the
// benchmark's run when the processor has it).
class PinnedTarget {
public:
    explicit PinnedTarget(std::int64_t which) {
        const std::int64_t want = which == 1 ? HWY_AVX2 : which == 2 ? HWY_SSE4 : 0;
        if (want != 0 && (hwy::SupportedTargets() & want) == 0) {
            ok_ = false;
            return;
        }
        hwy::SetSupportedTargetsForTest(want);
    }
    PinnedTarget(const PinnedTarget&) = delete;
    PinnedTarget& operator=(const PinnedTarget&) = delete;
    ~PinnedTarget() { hwy::SetSupportedTargetsForTest(0); }
    [[nodiscard]] bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

// Arguments: mean run length, images per pass, threads, form (wide_case), target (PinnedTarget).
void BM_run_pass64(benchmark::State& st) {
    const int run = static_cast<int>(st.range(0)), images = static_cast<int>(st.range(1));
    const int threads = static_cast<int>(st.range(2));
    const WideCase w = wide_case(st.range(3));
    const auto [form, M, stored] = w;
    const PinnedTarget target(st.range(4));
    if (!target.ok() || !lift::wide_form_runs(form, M)) {
        st.SkipWithError("form not on this machine");
        return;
    }
    Terms<std::uint64_t> terms(kTerms, run, 1, M.p, M.with_quotients());
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * terms.len.size());
    const auto R = static_cast<std::ptrdiff_t>(terms.len.size());
    for (auto _ : st) {
        on_threads(threads, [&](int i) {
            const auto [a, b] = terms.slice(i, threads);
            lift::run_pass64_form(form,
                                  {terms.coef.data + terms.start[a], terms.ratio.data + terms.start[a],
                                   stored ? terms.quot.data + terms.start[a] : nullptr, terms.len.data() + a, b - a},
                                  images, M, {sums.data() + a, R});
        });
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, terms.n, images, M.with_quotients() && stored ? 4 : 3, 8);
    st.SetLabel(lift::wide_form_name(form) + quotient_label(w) + (M.p == kP50 ? ", p < 2^51" : ""));
}

// The arithmetic bound: 4096 terms in one run, in L1. Arguments: images per pass, quotients
// and code (as BM_run_pass32).
void BM_run_pass32_l1(benchmark::State& st) {
    const int images = static_cast<int>(st.range(0));
    const bool stored = st.range(1) == 0;
    const lift::PassCode code = st.range(2) == 1 ? lift::PassCode::portable : lift::PassCode::best;
    const lift::NarrowModulus M(kP31);
    Terms<std::uint32_t> t(4096, 4096, lift::narrow_lanes(code), kP31);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * t.len.size());
    for (auto _ : st) {
        const auto runs = static_cast<int>(t.len.size());
        lift::run_pass32({t.coef.data, t.ratio.data, stored ? t.quot.data : nullptr, t.len.data(), runs}, images, M,
                         {sums.data(), runs}, code);
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, t.n, images, M.with_quotients() && stored ? 4 : 3, 4);
    st.SetLabel(std::string(code == lift::PassCode::portable ? "portable " : "") + lift::pass_target(code) +
                (stored ? " quotients stored" : " quotients made"));
}

// Arguments: images per pass, form (wide_case), target (PinnedTarget; 3: the portable code).
void BM_run_pass64_l1(benchmark::State& st) {
    const int images = static_cast<int>(st.range(0));
    const WideCase w = wide_case(st.range(1));
    const auto [form, M, stored] = w;
    const bool portable = st.range(2) == 3;
    const PinnedTarget target(portable ? 0 : st.range(2));
    if (!target.ok() || !lift::wide_form_runs(form, M) || (portable && form != lift::WideForm::scalar)) {
        st.SkipWithError("form not on this machine");
        return;
    }
    Terms<std::uint64_t> t(2048, 2048, 1, M.p, M.with_quotients());
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(images) * t.len.size());
    for (auto _ : st) {
        const auto runs = static_cast<int>(t.len.size());
        const lift::PassSums out{sums.data(), runs};
        if (portable)
            lift::run_pass64({t.coef.data, t.ratio.data, t.quot.data, t.len.data(), runs}, images, M, out,
                             lift::PassCode::portable);
        else
            lift::run_pass64_form(form, {t.coef.data, t.ratio.data, stored ? t.quot.data : nullptr, t.len.data(), runs},
                                  images, M, out);
        benchmark::DoNotOptimize(sums.data());
    }
    report(st, t.n, images, M.with_quotients() && stored ? 4 : 3, 8);
    st.SetLabel((portable ? std::string("portable scalar") : lift::wide_form_name(form)) + quotient_label(w) +
                (M.p == kP50 ? ", p < 2^51" : ""));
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

#if defined(__x86_64__)
// The multiplier bounds of the wide forms: twelve independent chains of one instruction in
// registers (more than its latency times its throughput), `rounds` times.
//   lanes, AVX-512: 4 vpmuludq + 2 vpmullq per 8 products; lanes, AVX2: 10 vpmuludq per 4;
//   ifma: 3 vpmadd52 per 8; scalar Shoup: 3 64x64 products (BM_ScalarMultiplierBound).
constexpr int kChains = 12;

// rounds of each chain's product by b, the chains kept in registers.
#define LIFT_CHAIN_LOOP(SET, OP)                         \
    const auto b = SET(0x123456789abcdefLL);             \
    decltype(SET(0)) a[kChains];                         \
    for (int i = 0; i < kChains; ++i) a[i] = SET(i + 1); \
    for (std::int64_t r = 0; r < rounds; ++r) {          \
        for (int i = 0; i < kChains; ++i) a[i] = OP;     \
    }                                                    \
    for (int i = 0; i < kChains; ++i) asm volatile("" ::"v"(a[i]));

// GCC 12 reads the undefined pass-through operand of the AVX-512 intrinsics as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::target("avx2,avx512f,avx512dq")]] void mul_even_512(std::int64_t rounds) {
    LIFT_CHAIN_LOOP(_mm512_set1_epi64, _mm512_mul_epu32(a[i], b))
}
[[gnu::target("avx2,avx512f,avx512dq")]] void mul_low_512(std::int64_t rounds) {
    LIFT_CHAIN_LOOP(_mm512_set1_epi64, _mm512_mullo_epi64(a[i], b))
}
[[gnu::target("avx2,avx512f,avx512dq,avx512ifma")]] void madd52_512(std::int64_t rounds) {
    LIFT_CHAIN_LOOP(_mm512_set1_epi64, _mm512_madd52lo_epu64(a[i], a[i], b))
}
[[gnu::target("avx2")]] void mul_even_256(std::int64_t rounds) {
    LIFT_CHAIN_LOOP(_mm256_set1_epi64x, _mm256_mul_epu32(a[i], b))
}
#pragma GCC diagnostic pop
#undef LIFT_CHAIN_LOOP

// Argument: 0 vpmuludq zmm, 1 vpmullq zmm, 2 vpmadd52luq zmm, 3 vpmuludq ymm. Counter:
// ns_lane_product, the time of one lane's product at full throughput.
void BM_WideMultiplierBound(benchmark::State& st) {
    struct Bound {
        void (*run)(std::int64_t);
        const char* name;
        bool here;
        int lanes;
    };
    const Bound kBounds[] = {{mul_even_512, "vpmuludq zmm", __builtin_cpu_supports("avx512f") != 0, 8},
                             {mul_low_512, "vpmullq zmm", __builtin_cpu_supports("avx512dq") != 0, 8},
                             {madd52_512, "vpmadd52luq zmm", __builtin_cpu_supports("avx512ifma") != 0, 8},
                             {mul_even_256, "vpmuludq ymm", __builtin_cpu_supports("avx2") != 0, 4}};
    const Bound& b = kBounds[st.range(0)];
    if (!b.here) {
        st.SkipWithError("instruction not on this machine");
        return;
    }
    constexpr std::int64_t kRounds = 4096;
    for (auto _ : st) b.run(kRounds);
    st.counters["ns_lane_product"] =
        benchmark::Counter(static_cast<double>(kRounds) * kChains * b.lanes * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.SetLabel(b.name);
}
#endif

}  // namespace

BENCHMARK(BM_run_pass32)->ArgsProduct({{7400, 8}, {4, 8, 16, 32}, {1, 15}, {0, 1}, {0}})->UseRealTime();
BENCHMARK(BM_run_pass32)->ArgsProduct({{7400}, {8, 32}, {1, 15}, {0, 1}, {1}})->UseRealTime();
BENCHMARK(BM_run_pass64)->ArgsProduct({{7400, 8}, {8, 32}, {1, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, {0}})->UseRealTime();
BENCHMARK(BM_run_pass64)->ArgsProduct({{7400}, {8, 32}, {1, 15}, {1, 2, 4}, {1}})->UseRealTime();
BENCHMARK(BM_run_pass32_l1)->ArgsProduct({{4, 8, 16, 32}, {0, 1}, {0}});
BENCHMARK(BM_run_pass32_l1)->ArgsProduct({{8, 32}, {0, 1}, {1}});
BENCHMARK(BM_run_pass64_l1)->ArgsProduct({{8, 32}, {0, 1, 2, 3, 4, 5, 6, 7}, {0}});
BENCHMARK(BM_run_pass64_l1)->ArgsProduct({{8, 32}, {0, 1, 2, 4}, {1, 2}});
BENCHMARK(BM_run_pass64_l1)->ArgsProduct({{8, 32}, {0, 1}, {3}});
BENCHMARK(BM_stream)->Arg(1)->Arg(15)->UseRealTime();
#if defined(__x86_64__)
BENCHMARK(BM_WideMultiplierBound)->DenseRange(0, 3);
#endif
