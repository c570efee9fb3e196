// Sorting and multiplying sparse polynomials of the sizes the driver builds.
//
// The sorts run on the pair products of two random factors as the driver draws them (n
// variables, degree d, t terms each: t^2 entries, in the order the plain product writes
// them: row after row, each row ascending). Every sort moves each entry (a key and a
// companion, 16 bytes) at least once in and once out: 32 bytes an entry, the figure of
// bytes_per_second. BM_stream_copy copies the same two arrays in the same run, so its
// bytes_per_second is the streaming bound of the machine for that traffic, and a sort's
// "passes" counter (its time over the copy's) says how many such copies it costs.
#include "arith/residue.hpp"
#include "base/random.hpp"
#include "sparse/radix_sort.hpp"
#include "sparse/randpoly.hpp"
#include "sparse/sparse.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kP = 2147483647;
constexpr std::size_t kBytesPerEntry = 32;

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
    lift::randpoly64s(n, D.data(), t, f.coef.data(), f.mons.data(), lift::Modulus(p));
    f.t = lift::pol2simp64s(f.coef.data(), f.mons.data(), t, lift::Modulus(p));
    return f;
}

// Two factors of n variables, degree d, t terms each: the benchmark's arguments 0, 1, 2.
struct Problem {
    Factor f, g;
    [[nodiscard]] std::size_t pairs() const { return static_cast<std::size_t>(f.t) * static_cast<std::size_t>(g.t); }
};

Problem problem_of(const benchmark::State& st) {
    const int n = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1)), t = static_cast<int>(st.range(2));
    lift::seed_random();
    Factor f = factor(n, d, t, kP);
    return {std::move(f), factor(n, d, t, kP)};
}

// Every pair product at am/ac[i * tg + j], as the plain product writes them.
void write_pairs(const Problem& a, std::uint64_t* ac, std::int64_t* am) {
    const lift::ModRecip R = lift::recip1(kP);
    std::size_t k = 0;
    for (int i = 0; i < a.f.t; ++i)
        for (int j = 0; j < a.g.t; ++j, ++k) {
            am[k] = a.f.mons[static_cast<std::size_t>(i)] + a.g.mons[static_cast<std::size_t>(j)];
            ac[k] = lift::mulrec64(a.f.coef[static_cast<std::size_t>(i)], a.g.coef[static_cast<std::size_t>(j)], R);
        }
}

// The pair products of the benchmark's problem.
struct Pairs {
    std::vector<std::int64_t> keys;
    std::vector<std::uint64_t> comp;
};

Pairs pair_products(const benchmark::State& st) {
    const Problem a = problem_of(st);
    Pairs x{std::vector<std::int64_t>(a.pairs()), std::vector<std::uint64_t>(a.pairs())};
    write_pairs(a, x.comp.data(), x.keys.data());
    return x;
}

// Seconds of the fastest of three copies of two arrays of N words (32 bytes an entry
// moved), measured once per N.
double copy_seconds(std::size_t N) {
    static std::map<std::size_t, double> known;
    if (const auto it = known.find(N); it != known.end()) return it->second;
    std::vector<std::uint64_t> a(N, 1), b(N, 2), c(N), e(N);
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(c.data(), a.data(), N * sizeof(std::uint64_t));
        std::memcpy(e.data(), b.data(), N * sizeof(std::uint64_t));
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(e.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return known[N] = best;
}

// Wall seconds of the timed part of a benchmark, summed over its scopes.
struct Stopwatch {
    double seconds = 0;
    struct Scope {
        Stopwatch& w;
        std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
        ~Scope() { w.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
    };
};

// The counters every row of the comparison carries: entries, the traffic of one pass in
// and out (bytes_per_second), the streaming bound for it (stream_GBps) and the time over
// that of a streaming copy (passes).
void report(benchmark::State& st, std::size_t N, const Stopwatch& w) {
    const double copy = copy_seconds(N);
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(N));
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(N * kBytesPerEntry));
    st.counters["entries"] = static_cast<double>(N);
    st.counters["stream_GBps"] = static_cast<double>(N * kBytesPerEntry) / copy * 1e-9;
    st.counters["passes"] = w.seconds / static_cast<double>(st.iterations()) / copy;
}

// The streaming bound: the two arrays of range(0)^2 pairs, copied.
void BM_stream_copy(benchmark::State& st) {
    const std::size_t N = static_cast<std::size_t>(st.range(0)) * static_cast<std::size_t>(st.range(0));
    std::vector<std::uint64_t> a(N, 1), b(N, 2), c(N), e(N);
    Stopwatch w;
    for (auto _ : st) {
        const Stopwatch::Scope timed{w};
        std::memcpy(c.data(), a.data(), N * sizeof(std::uint64_t));
        std::memcpy(e.data(), b.data(), N * sizeof(std::uint64_t));
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(e.data());
    }
    report(st, N, w);
}

// Runs sort(keys, comp) on fresh copies of the pair products of shape (n, d, t).
template <class Sort>
void sort_benchmark(benchmark::State& st, Sort sort) {
    const Pairs a = pair_products(st);
    const std::size_t N = a.keys.size();
    Pairs b = a;
    Stopwatch w;
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(b.keys.data(), a.keys.data(), N * sizeof(std::int64_t));
        std::memcpy(b.comp.data(), a.comp.data(), N * sizeof(std::uint64_t));
        st.ResumeTiming();
        const Stopwatch::Scope timed{w};
        sort(b.keys, b.comp);
        benchmark::DoNotOptimize(b.keys.data());
    }
    report(st, N, w);
}

// The comparison sort (quicksort) of the plain product.
void BM_sort2vec64s(benchmark::State& st) {
    sort_benchmark(st, [](std::vector<std::int64_t>& k, std::vector<std::uint64_t>& c) {
        lift::sort2vec64s(k.data(), c.data(), static_cast<int>(k.size()));
    });
}

// The radix sort with range(3) entries of scratch (0: in place only).
void BM_radix_sort_pairs(benchmark::State& st) {
    const std::size_t room = static_cast<std::size_t>(st.range(3));
    std::vector<std::int64_t> sk(room);
    std::vector<std::uint64_t> sc(room);
    sort_benchmark(st, [&](std::vector<std::int64_t>& k, std::vector<std::uint64_t>& c) {
        lift::radix_sort_pairs(k, c, {sk, sc});
    });
}

// Runs multiply(problem, ac, am) -> terms with output arrays of the problem's pairs,
// touched before the clock starts (the first touch of fresh memory is the kernel's work,
// not the product's).
template <class Multiply>
void product_benchmark(benchmark::State& st, Multiply multiply) {
    const Problem a = problem_of(st);
    const std::size_t N = a.pairs();
    std::vector<std::uint64_t> ac(N);
    std::vector<std::int64_t> am(N);
    int terms = 0;
    Stopwatch w;
    for (auto _ : st) {
        const Stopwatch::Scope timed{w};
        terms = multiply(a, ac.data(), am.data());
        benchmark::DoNotOptimize(terms);
    }
    report(st, N, w);
    st.counters["terms"] = terms;
}

// polsparsemul64s of two factors as the driver draws them: n, d, terms per factor.
void BM_polsparsemul64s(benchmark::State& st) {
    product_benchmark(st, [](const Problem& a, std::uint64_t* ac, std::int64_t* am) {
        return lift::polsparsemul64s(lift::sparse_view(a.f.coef.data(), a.f.mons.data(), a.f.t),
                                     lift::sparse_view(a.g.coef.data(), a.g.mons.data(), a.g.t), lift::Modulus(kP), ac,
                                     am);
    });
}

// The plain product the radix sort replaced: every pair written, sort2vec64s, combine.
void BM_plain_product(benchmark::State& st) {
    product_benchmark(st, [](const Problem& a, std::uint64_t* ac, std::int64_t* am) {
        write_pairs(a, ac, am);
        return lift::pol2simp64s(ac, am, static_cast<int>(a.pairs()), lift::Modulus(kP));
    });
}

// The problem shapes: n, d and the terms per factor for 1 M and 25 M pairs.
void shapes(benchmark::internal::Benchmark* b) {
    for (const auto& nd : {std::pair{9, 7}, {12, 5}, {16, 3}, {4, 20}})
        for (const int t : {1000, 5000}) b->Args({nd.first, nd.second, t});
}

void shapes_with_room(benchmark::internal::Benchmark* b) {
    for (const auto& nd : {std::pair{9, 7}, {12, 5}, {16, 3}, {4, 20}})
        for (const int t : {1000, 5000})
            for (const int room : {0, 1 << 16}) b->Args({nd.first, nd.second, t, room});
}

}  // namespace

BENCHMARK(BM_stream_copy)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort2vec64s)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_radix_sort_pairs)->Apply(shapes_with_room)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_product)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_polsparsemul64s)->Apply(shapes)->Unit(benchmark::kMillisecond);
