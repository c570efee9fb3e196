// Classical dense product and division against the two-branch accumulation they replace.
// polmul64s and poldiv64s sum each dot product in plain 128 bits when its term count allows
// (always for p <= 2^31 - 1) and otherwise in groups of four products added to a 192-bit
// sum. The baseline kept here sums in plain 128 bits for p <= 2^31 - 1 and, for larger p,
// reduces the high word by a conditional subtraction after every second product. It is
// kept out of line, as the library routines are.
#include "arith/residue.hpp"
#include "bench/random_residues.hpp"
#include "dense/dense.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u64 kPrimes[] = {2147483647ULL, 0xc0000001ULL, 0x5700000000000001ULL};

std::vector<u64> residues(u64 p, int n, u64 x) {
    std::vector<u64> v = lift::bench::random_residues(p, static_cast<std::size_t>(n), x);
    if (v.back() == 0) v.back() = 1;
    return v;
}

// Sum of x[k] * y[-k], k < n, mod P: the two-branch baseline.
inline u64 dot_two_branch(const u64* x, const u64* y, int n, u64 P) {
    u64 h = 0, l = 0;
    int k = 0;
    if (P <= 0x7fffffff) {
        u128 acc = 0;
        for (; k + 2 <= n; k += 2) acc += static_cast<u128>(x[k]) * y[-k] + static_cast<u128>(x[k + 1]) * y[-k - 1];
        if (k < n) acc += static_cast<u128>(x[k]) * y[-k];
        h = static_cast<u64>(acc >> 64);
        l = static_cast<u64>(acc);
    } else {
        auto add = [&](u128 t) {
            const auto tl = static_cast<u64>(t);
            l += tl;
            h += static_cast<u64>(t >> 64) + (l < tl);
        };
        auto fold = [&] { h = h >= P ? h - P : h; };
        for (; k + 4 <= n; k += 4) {
            add(static_cast<u128>(x[k]) * y[-k]);
            add(static_cast<u128>(x[k + 1]) * y[-k - 1]);
            fold();
            add(static_cast<u128>(x[k + 2]) * y[-k - 2]);
            add(static_cast<u128>(x[k + 3]) * y[-k - 3]);
            fold();
        }
        for (; k < n; ++k) {
            add(static_cast<u128>(x[k]) * y[-k]);
            fold();
        }
    }
    if (h >= P) h %= P;
    return lift::mod128(h, l, P);
}

[[gnu::noinline]] void mul_two_branch(const u64* A, const u64* B, u64* R, int dA, int dB, u64 P) {
    for (int i = dA + dB; i >= 0; --i) {
        const int lo = i > dB ? i - dB : 0;
        const int hi = i < dA ? i : dA;
        R[i] = dot_two_branch(A + lo, B + (i - lo), hi - lo + 1, P);
    }
}

[[gnu::noinline]] void div_two_branch(u64* A, const u64* B, int dA, int dB, u64 P) {
    const auto u = static_cast<u64>(lift::modinv64s(static_cast<std::int64_t>(B[dB]), static_cast<std::int64_t>(P)));
    const lift::ModRecip rec = lift::recip1(P);
    for (int i = dA; i >= 0; --i) {
        const int lo = i + dB - dA > 0 ? i + dB - dA : 0;
        const int hi = dB - 1 < i ? dB - 1 : i;
        u64 v = A[i];
        if (hi >= lo) v = lift::sub64s(v, dot_two_branch(B + lo, A + (i - lo + dB), hi - lo + 1, P), P);
        if (i >= dB && u != 1) v = lift::mulrec64(v, u, rec);
        A[i] = v;
    }
}

// Arguments: prime index, degree of both factors.
template <bool kMerged>
void BM_product(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int d = static_cast<int>(st.range(1));
    const auto a = residues(p, d + 1, 88172645463325252ULL), b = residues(p, d + 1, 0x9e3779b97f4a7c15ULL);
    std::vector<u64> r(static_cast<std::size_t>(2 * d + 1));
    const lift::Modulus mod(p);
    for (auto _ : st) {
        if constexpr (kMerged)
            lift::polmul64s(a.data(), b.data(), r.data(), d, d, mod);
        else
            mul_two_branch(a.data(), b.data(), r.data(), d, d, p);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * (d + 1) * (d + 1));
}

// Divides a product of degree 2d by a factor of degree d.
template <bool kMerged>
void BM_division(benchmark::State& st) {
    const u64 p = kPrimes[st.range(0)];
    const int d = static_cast<int>(st.range(1));
    const auto a = residues(p, 2 * d + 1, 88172645463325252ULL), b = residues(p, d + 1, 0x9e3779b97f4a7c15ULL);
    std::vector<u64> w(a.size());
    const lift::Modulus mod(p);
    for (auto _ : st) {
        std::copy(a.begin(), a.end(), w.begin());  // same cost for both schemes
        if constexpr (kMerged)
            benchmark::DoNotOptimize(lift::poldiv64s(w.data(), b.data(), 2 * d, d, mod));
        else
            div_two_branch(w.data(), b.data(), 2 * d, d, p);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * (d + 1) * (d + 1));
}

void Args(benchmark::internal::Benchmark* b) {
    for (int pi = 0; pi < 3; ++pi)
        for (int d : {4, 16, 64, 256, 1024}) b->Args({pi, d});
}

BENCHMARK(BM_product<true>)->Name("polmul64s")->Apply(Args);
BENCHMARK(BM_product<false>)->Name("polmul_two_branch")->Apply(Args);
BENCHMARK(BM_division<true>)->Name("poldiv64s")->Apply(Args);
BENCHMARK(BM_division<false>)->Name("poldiv_two_branch")->Apply(Args);

}  // namespace
