// Transposed Vandermonde solves of the sizes that support groups take, and the master
// polynomial on its own.
#include "arith/residue.hpp"
#include "bench/random_residues.hpp"
#include "dense/vandermonde.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kPrimes[] = {2147483647, 0x5700000000000001};

// n non-zero residues mod p, distinct for n far below sqrt(p).
std::vector<std::uint64_t> residues(std::int64_t p, int n, std::uint64_t x) {
    std::vector<std::uint64_t> v =
        lift::bench::random_residues(static_cast<std::uint64_t>(p) - 1, static_cast<std::size_t>(n), x);
    for (auto& e : v) ++e;
    return v;
}

void BM_VandermondeSolver(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::int64_t p = kPrimes[st.range(1)];
    const auto m = residues(p, n, 88172645463325252ULL), v = residues(p, n, 0x9e3779b97f4a7c15ULL);
    std::vector<std::uint64_t> M(static_cast<std::size_t>(n) + 1), x(static_cast<std::size_t>(n));
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    for (auto _ : st) {
        lift::VandermondeSolver(m.data(), n, M.data(), x.data(), v.data(), mod);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_treemul(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::int64_t p = kPrimes[st.range(1)];
    const auto m = residues(p, n, 88172645463325252ULL);
    std::vector<std::uint64_t> M(static_cast<std::size_t>(n) + 1), W(static_cast<std::size_t>(n));
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    for (auto _ : st) {
        lift::treemul(m.data(), n, M.data(), W.data(), mod);
        benchmark::DoNotOptimize(M.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_VandermondeSolver)->ArgsProduct({{8, 24, 100, 400}, {0, 1}});
BENCHMARK(BM_treemul)->ArgsProduct({{8, 24, 100, 400}, {0, 1}});
