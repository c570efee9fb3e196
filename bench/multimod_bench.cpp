// The pieces of the kept transforms (fft/multimod.hpp, fft/ntt62.hpp, fft/narrow_ntt.hpp) that
// are not transforms themselves:
//  - BM_crt_words/r and BM_crt_narrow/r/prime: Chinese remaindering of 4096 sums from their
//    residues mod the first r word primes (mod p = 2^63 - 25), resp. narrow primes (mod
//    2^31 - 1, prime 0, or mod 469762049, prime 1): what every coefficient of a product sum
//    brought back mod p costs;
//  - BM_ntt62_tables/n and BM_narrow_ntt_tables/n: the twiddle tables of one prime and length,
//    made once per modulus of a lifting's plan and of a solver's transforms.
#include "bench/random_residues.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt62.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSums = 4096;

// kSums sets of r residues, set i at i * kMax.
template <int kMax>
std::vector<std::uint64_t> residues(const std::uint64_t* q, int r) {
    lift::bench::Xorshift x;
    std::vector<std::uint64_t> v(static_cast<std::size_t>(kSums) * kMax);
    for (int i = 0; i < kSums; ++i)
        for (int m = 0; m < r; ++m) v[static_cast<std::size_t>(i) * kMax + m] = x(q[m]);
    return v;
}

template <int kMax, class Crt>
void time_crt(benchmark::State& st, const Crt& crt, const std::vector<std::uint64_t>& res) {
    std::vector<std::uint64_t> out(kSums);
    for (auto _ : st) {
        for (int i = 0; i < kSums; ++i) out[static_cast<std::size_t>(i)] = crt(res.data() + i * kMax);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kSums);
}

void BM_crt_words(benchmark::State& st) {
    const int r = static_cast<int>(st.range(0));
    std::uint64_t q[lift::kMaxWordPrimes];
    for (int m = 0; m < lift::kMaxWordPrimes; ++m) q[m] = lift::kWordPrimes[m].q;
    const lift::CrtToP crt(r, lift::Modulus(9223372036854775783ULL));
    time_crt<lift::kMaxWordPrimes>(st, crt, residues<lift::kMaxWordPrimes>(q, r));
}

void BM_crt_narrow(benchmark::State& st) {
    const int r = static_cast<int>(st.range(0));
    const lift::NarrowCrt crt(r, lift::Modulus(st.range(1) == 0 ? 2147483647ULL : 469762049ULL));
    time_crt<lift::kMaxNarrowPrimes>(st, crt, residues<lift::kMaxNarrowPrimes>(lift::kNarrowPrimes, r));
}

void BM_ntt62_tables(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::uint64_t root = lift::word_prime_root(0, n);
    for (auto _ : st) benchmark::DoNotOptimize(lift::make_ntt62(n, lift::kWordPrimes[0].q, root));
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_narrow_ntt_tables(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::uint64_t root = lift::narrow_prime_root(0, n);
    for (auto _ : st) benchmark::DoNotOptimize(lift::make_narrow_ntt(n, lift::kNarrowPrimes[0], root));
    st.SetItemsProcessed(st.iterations() * n);
}

}  // namespace

BENCHMARK(BM_crt_words)->DenseRange(1, 3);
BENCHMARK(BM_crt_narrow)->ArgsProduct({{1, 2, 3, 4}, {0, 1}});
BENCHMARK(BM_ntt62_tables)->RangeMultiplier(8)->Range(64, 4096);
BENCHMARK(BM_narrow_ntt_tables)->RangeMultiplier(8)->Range(64, 4096);
