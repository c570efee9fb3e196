// Modular multiplication: the hardware division against the precomputed reciprocal.
#include "arith/residue.hpp"
#include "bench/random_residues.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint64_t> residues(std::uint64_t p, int n) {
    return lift::bench::random_residues(p, static_cast<std::size_t>(n));
}

constexpr std::uint64_t kPrimes[] = {2147483647ULL, 0xc0000001ULL, 0x5700000000000001ULL};

void BM_mul64s(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    // Both calls start from the same seed, so b drawn modulo p would repeat a; p ^ 1 is p - 1 for
    // these odd primes, which keeps b below p.
    const auto a = residues(p, 4096), b = residues(p ^ 1, 4096);
    for (auto _ : st) {
        std::uint64_t s = 0;
        // Folding every product into s leaves the compiler none to drop.
        for (std::size_t i = 0; i < a.size(); ++i) s ^= lift::mul64s(a[i], b[i] % p, p);
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * 4096);
}

void BM_mulrec64(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    // Made once before the timed loop, so the cost of the reciprocal itself is not measured.
    const auto R = lift::recip1(p);
    const auto a = residues(p, 4096), b = residues(p ^ 1, 4096);
    for (auto _ : st) {
        std::uint64_t s = 0;
        for (std::size_t i = 0; i < a.size(); ++i) s ^= lift::mulrec64(a[i], b[i] % p, R);
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * 4096);
}

}  // namespace

// The argument indexes kPrimes, so the range must stay within its three entries.
BENCHMARK(BM_mul64s)->DenseRange(0, 2);
BENCHMARK(BM_mulrec64)->DenseRange(0, 2);
