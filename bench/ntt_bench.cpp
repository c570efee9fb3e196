// One forward and one inverse transform of a random vector, lengths 64 ... 4096:
//  - BM_ntt_roundtrip: FFT64s1 / FFT64s2 over a 32-bit and a 63-bit Fourier prime;
//  - BM_ntt62_roundtrip and BM_narrow_ntt_roundtrip: the kept transforms of the bivariate
//    lifting over the first narrow prime (998244353), in 64-bit Shoup form and in lanes (code 0
//    the vector code, 1 the portable one).
#include "arith/residue.hpp"
#include "bench/random_residues.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt.hpp"
#include "fft/ntt62.hpp"
#include "fft/primitive.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kPrimes[] = {0xc0000001LL, 0x5700000000000001LL};

void BM_ntt_roundtrip(benchmark::State& st) {
    const std::int64_t p = kPrimes[st.range(0)];
    const int n = static_cast<int>(st.range(1));
    const auto P = static_cast<std::uint64_t>(p);
    const lift::Modulus mod(P);
    const std::uint64_t w = lift::getomega64s(mod, n);
    const std::uint64_t winv = mod.inv(w);
    std::vector<std::uint64_t> T(static_cast<std::size_t>(n)), Tinv(static_cast<std::size_t>(n)),
        V(static_cast<std::size_t>(n));
    lift::MakeW64(n, w, T.data(), mod);
    lift::MakeW64(n, winv, Tinv.data(), mod);
    V = lift::bench::random_residues(P, V.size());
    for (auto _ : st) {
        lift::FFT64s1(n, V.data(), T.data(), mod);
        lift::FFT64s2(n, V.data(), Tinv.data(), mod);
        benchmark::DoNotOptimize(V.data());
        benchmark::ClobberMemory();
    }
    // Butterflies of both transforms: n/2 per level, log2(n) levels each.
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    st.SetItemsProcessed(st.iterations() * 2 * (n / 2) * lg);
    st.SetLabel(st.range(0) == 0 ? "p=0xc0000001" : "p=0x5700000000000001");
}

std::vector<std::uint64_t> narrow_vector(int n) {
    return lift::bench::random_residues(lift::kNarrowPrimes[0], static_cast<std::size_t>(n));
}

int butterflies(int n) {
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    return 2 * (n / 2) * lg;
}

void BM_ntt62_roundtrip(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const lift::Ntt62 t = lift::make_ntt62(n, lift::kNarrowPrimes[0], lift::narrow_prime_root(0, n));
    auto V = narrow_vector(n);
    for (auto _ : st) {
        lift::ntt62_forward(t, V.data());
        lift::ntt62_inverse(t, V.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * butterflies(n));
}

void BM_narrow_ntt_roundtrip(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const auto code = st.range(1) == 0 ? lift::PassCode::best : lift::PassCode::portable;
    const lift::NarrowNtt t = lift::make_narrow_ntt(n, lift::kNarrowPrimes[0], lift::narrow_prime_root(0, n));
    auto V = narrow_vector(n);
    for (auto _ : st) {
        lift::narrow_ntt_forward(t, V.data(), code);
        lift::narrow_ntt_inverse(t, V.data(), code);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * butterflies(n));
}

}  // namespace

BENCHMARK(BM_ntt_roundtrip)->ArgsProduct({{0, 1}, benchmark::CreateRange(64, 4096, 2)});
BENCHMARK(BM_ntt62_roundtrip)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_narrow_ntt_roundtrip)->ArgsProduct({benchmark::CreateRange(64, 4096, 4), {0, 1}});
