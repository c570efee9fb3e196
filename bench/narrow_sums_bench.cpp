// The lane sums of dense/narrow_sums beside the two multiplier bounds of the machine, in one run:
//  - BM_ScalarMultiplierBound: independent 64 x 64 -> 128-bit multiply-adds in registers, the
//    bound of every scalar sum of products (one product per cycle on Zen 3);
//  - BM_LaneMultiplierBound: independent 32 x 32 -> 64-bit lane multiply-adds (vpmuludq) in
//    registers, the bound of the lane sums (AVX2: four products an instruction);
//  - each kernel on the vector code (code 0) and on the portable code (code 1), products per
//    second, over sizes of the bivariate lifting: rows as long as the x-degree, as many as the
//    y-degree or the points of a transform; the shift pass in words (and bytes) per second.
#include "bench/random_residues.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"
#include "dense/taylor_shift.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;
using u128 = unsigned __int128;

constexpr u64 kPrimes[] = {2147483647ULL, 469762049ULL};

template <class W>
std::vector<W> residues(u64 p, std::size_t n, u64 seed) {
    return lift::bench::random_residues<W>(p, n, seed);
}

// Words of two residues each.
std::vector<u64> packed(u64 p, int words, u64 x) {
    const auto r = residues<u64>(p, 2 * static_cast<std::size_t>(words), x);
    std::vector<u64> w(static_cast<std::size_t>(words));
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = lift::packed_word(r[2 * i], r[2 * i + 1]);
    return w;
}

void BM_ScalarMultiplierBound(benchmark::State& st) {
    constexpr int kChains = 8;  // more than latency times throughput: the multiplier never waits
    u64 a[kChains];
    for (int i = 0; i < kChains; ++i) a[i] = 0x9e3779b97f4a7c15ULL + static_cast<u64>(i);
    const u64 b = 0xc2b2ae3d27d4eb4fULL;
    for (auto _ : st) {
        for (int r = 0; r < 1024; ++r)
            for (int i = 0; i < kChains; ++i) {
                const u128 t = static_cast<u128>(a[i]) * b;
                a[i] = static_cast<u64>(t) + static_cast<u64>(t >> 64);
            }
        for (const u64 x : a) benchmark::DoNotOptimize(x);
    }
    st.SetItemsProcessed(st.iterations() * 1024 * kChains);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void lane_bound(benchmark::State& st) {
    constexpr int kChains = 8;
    __m256i s[kChains], a[kChains];
    const __m256i b = _mm256_set1_epi64x(0x7fffffff);
    for (int i = 0; i < kChains; ++i) {
        s[i] = _mm256_setzero_si256();
        a[i] = _mm256_set1_epi64x(0x12345 + i);
    }
    for (auto _ : st) {
        for (int r = 0; r < 1024; ++r)
            for (int i = 0; i < kChains; ++i) s[i] = _mm256_add_epi64(a[i], _mm256_mul_epu32(s[i], b));
        for (int i = 0; i < kChains; ++i) benchmark::DoNotOptimize(s[i]);
    }
    st.SetItemsProcessed(st.iterations() * 1024 * kChains * 4);
}
void BM_LaneMultiplierBound(benchmark::State& st) {
    if (!__builtin_cpu_supports("avx2")) {
        st.SkipWithError("no AVX2");
        return;
    }
    lane_bound(st);
}
#endif

// Arguments: prime index, rows, row length, code (0 vector, 1 portable).
void BM_narrow_combine(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    const auto code = st.range(3) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    std::vector<std::vector<u64>> rows;
    std::vector<const u64*> ptr;
    for (int j = 0; j < n; ++j) rows.push_back(residues<u64>(p, static_cast<std::size_t>(len), 77 + j));
    for (const auto& r : rows) ptr.push_back(r.data());
    const std::vector<int> degs(static_cast<std::size_t>(n), len - 1);
    const auto s = residues<u64>(p, static_cast<std::size_t>(n), 5);
    std::vector<u64> R(static_cast<std::size_t>(len));
    const lift::NarrowPrime M(p);
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            lift::narrow_combine(s.data(), {ptr.data(), degs.data(), n}, len - 1, R.data(), M, code));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n * len);
}

// polcombine64s as it stood before the lanes: 128-bit sums, the scalar multiplier.
void BM_polcombine_scalar(benchmark::State& st) {
    const u64 p = 0x5700000000000001ULL;
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    std::vector<std::vector<u64>> rows;
    std::vector<const u64*> ptr;
    for (int j = 0; j < n; ++j) rows.push_back(residues<u64>(2147483647, static_cast<std::size_t>(len), 77 + j));
    for (const auto& r : rows) ptr.push_back(r.data());
    const std::vector<int> degs(static_cast<std::size_t>(n), len - 1);
    const auto s = residues<u64>(2147483647, static_cast<std::size_t>(n), 5);
    std::vector<u64> R(static_cast<std::size_t>(len));
    const lift::Modulus mod(p);
    for (auto _ : st) {
        benchmark::DoNotOptimize(lift::polcombine64s(s.data(), {ptr.data(), degs.data(), n}, R.data(), mod));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n * len);
}

void BM_narrow_combine_packed(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    const auto code = st.range(3) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    const int stride = lift::packed_words(len);
    const auto block = packed(p, n * stride, 3);
    const auto s = residues<u64>(p, static_cast<std::size_t>(n), 5);
    std::vector<u64> out(static_cast<std::size_t>(len));
    const lift::NarrowPrime M(p);
    for (auto _ : st) {
        lift::narrow_combine_packed(s.data(), block.data(), stride, n, len, out.data(), M, code);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n * len);
}

void BM_narrow_pair_sums(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    const auto code = st.range(3) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    const int stride = lift::packed_words(len);
    const auto X = packed(p, n * stride, 3), Y = packed(p, n * stride, 9);
    std::vector<u64> out(static_cast<std::size_t>(len));
    const lift::NarrowPrime M(p);
    for (auto _ : st) {
        lift::narrow_pair_sums(X.data(), Y.data() + static_cast<std::ptrdiff_t>(n - 1) * stride, stride, n, len,
                               out.data(), M, code);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n * len);
}

// A product sum of the classical lifting: rows pairs of polynomials of degree len / 2 each.
void BM_narrow_product_sum(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    const auto code = st.range(3) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    const int deg = len / 2, pad = deg, stride = pad + len;
    std::vector<std::vector<u64>> A;
    std::vector<const u64*> ptr;
    for (int t = 0; t < n; ++t) A.push_back(residues<u64>(p, static_cast<std::size_t>(deg) + 1, 7 + t));
    for (const auto& a : A) ptr.push_back(a.data());
    std::vector<u64> B(static_cast<std::size_t>(n) * stride, 0);
    for (int t = 0; t < n; ++t) {
        const auto b = residues<u64>(p, static_cast<std::size_t>(deg) + 1, 99 + t);
        std::copy(b.begin(), b.end(), B.begin() + t * stride + pad);
    }
    const std::vector<int> degs(static_cast<std::size_t>(n), deg);
    std::vector<u64> R(static_cast<std::size_t>(len) + 1);
    const lift::NarrowPrime M(p);
    for (auto _ : st) {
        benchmark::DoNotOptimize(lift::narrow_product_sum(
            {ptr.data(), degs.data(), n},
            {B.data() + static_cast<std::ptrdiff_t>(n - 1) * stride, stride, degs.data() + n - 1, pad}, 2 * deg,
            R.data(), M, code));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n * (deg + 1) * (deg + 1));
}

// One pass of the shift of A's rows in the bivariate lifting: rows - 1 row additions of len
// words (any p below 2^63; 2^31 - 1 here); words per second, two loads and a store each.
void BM_taylor_pass(benchmark::State& st) {
    const int n = static_cast<int>(st.range(1)), len = static_cast<int>(st.range(2));
    const auto code = st.range(3) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    auto block = residues<u64>(2147483647, static_cast<std::size_t>(n) * len, 11);
    const lift::Modulus mod(2147483647);
    for (auto _ : st) {
        lift::taylor_pass_block({block.data(), len}, 0, n - 1, len, false, mod, code);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * (n - 1) * len);
    st.SetBytesProcessed(st.iterations() * (n - 1) * len * 24);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int pi = 0; pi < 2; ++pi)
        for (const auto& [n, len] : {std::pair{40, 41}, std::pair{121, 121}, std::pair{240, 240}, std::pair{120, 256}})
            for (int code = 0; code < 2; ++code) b->Args({pi, n, len, code});
}

BENCHMARK(BM_ScalarMultiplierBound);
#if defined(__x86_64__)
BENCHMARK(BM_LaneMultiplierBound);
#endif
BENCHMARK(BM_narrow_combine)->ArgNames({"prime", "rows", "len", "code"})->Apply(Sizes);
BENCHMARK(BM_polcombine_scalar)->ArgNames({"prime", "rows", "len", "code"})->Apply(Sizes);
BENCHMARK(BM_narrow_combine_packed)->ArgNames({"prime", "rows", "len", "code"})->Apply(Sizes);
BENCHMARK(BM_narrow_pair_sums)->ArgNames({"prime", "rows", "len", "code"})->Apply(Sizes);
BENCHMARK(BM_taylor_pass)->ArgNames({"prime", "rows", "len", "code"})->Apply(Sizes);
BENCHMARK(BM_narrow_product_sum)->ArgNames({"prime", "pairs", "len", "code"})->Apply(Sizes);

}  // namespace
