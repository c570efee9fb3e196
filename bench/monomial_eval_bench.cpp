// Cost per term of evalinit, the preparation of the terms for the evaluation engine, on about a
// million monomials of twelve variables. The engine's passes are timed in run_pass_bench.cpp.
#include "arith/residue.hpp"
#include "eval/monomial_eval.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// 2^31 - 1 (the default), a 63-bit prime far from a power of two, and 2^63 - 25.
constexpr std::uint64_t kPrimes[] = {2147483647ULL, 0x5700000000000001ULL, 9223372036854775783ULL};
constexpr int kTerms = 1 << 20;

// Preparation of A-like monomials of twelve variables: nine evaluated, three kept.
void BM_evalinit(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    const int nv = 12, deg = 10;
    std::mt19937_64 rng(12);
    std::vector<std::vector<std::uint64_t>> rows(9, std::vector<std::uint64_t>(deg + 1));
    std::vector<const std::uint64_t*> T;
    for (auto& r : rows) {
        const std::uint64_t beta = 2 + rng() % (p - 2);
        r[0] = 1;
        for (int e = 1; e <= deg; ++e) r[e] = lift::mul64s(r[e - 1], beta, p);
        T.push_back(r.data());
    }
    std::vector<std::int64_t> mons(kTerms), kept(kTerms);
    std::vector<std::uint64_t> ratio(kTerms);
    for (auto& m : mons) {
        m = 0;
        for (int v = 0; v < nv; ++v) m = (m << 5) + static_cast<std::int64_t>(rng() % (deg + 1));
    }
    const lift::Modulus mod(p);
    for (auto _ : st) {
        lift::evalinit(std::span(mons.data(), kTerms), nv, 4, nv, T.data(), ratio.data(), kept.data(), mod);
        benchmark::DoNotOptimize(ratio.data());
    }
    st.SetItemsProcessed(st.iterations() * kTerms);
}

}  // namespace

BENCHMARK(BM_evalinit)->DenseRange(0, 2);
