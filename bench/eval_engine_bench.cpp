// Cost per term of the evaluation passes on about a million terms: the two-image pass with the
// reciprocal multiplication (the library) against the same pass with the hardware division,
// the one-image pass, and the preparation of twelve-variable monomials.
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

struct Terms {
    std::vector<std::uint64_t> coef, ratio, c1, c2;
    std::vector<std::int64_t> kept, m1, m2;
};

// kTerms terms in runs of equal kept monomial of mean length run.
Terms make_terms(std::uint64_t p, int run) {
    std::mt19937_64 rng(run);
    Terms a;
    std::int64_t mon = 0;
    for (int t = 0; t < kTerms; ++t) {
        if (rng() % static_cast<unsigned>(run) == 0) ++mon;
        a.kept.push_back(mon);
        a.coef.push_back(1 + rng() % (p - 1));
        a.ratio.push_back(1 + rng() % (p - 1));
    }
    a.c1.resize(kTerms);
    a.c2.resize(kTerms);
    a.m1.resize(kTerms);
    a.m2.resize(kTerms);
    return a;
}

// The two-image pass with mul64s (one 128-by-64 division per product) in place of mulrec64.
std::int64_t evalnext2_divq(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                            std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2, std::uint64_t p) {
    int k1 = 0, k2 = 0, t = 0;
    while (t < count) {
        const std::int64_t mon = kept[t];
        std::uint64_t s1 = 0, s2 = 0;
        do {
            const std::uint64_t h = lift::mul64s(coef[t], ratio[t], p);
            const std::uint64_t w = lift::mul64s(h, ratio[t], p);
            coef[t] = w;
            s1 = lift::add64s(s1, h, p);
            s2 = lift::add64s(s2, w, p);
        } while (++t < count && kept[t] == mon);
        if (s1 != 0) {
            c1[k1] = s1;
            m1[k1++] = mon;
        }
        if (s2 != 0) {
            c2[k2] = s2;
            m2[k2++] = mon;
        }
    }
    return (static_cast<std::int64_t>(k1) << 32) + k2;
}

// Arguments: prime index, mean run length.
void BM_evalnext2_mulrec64(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    Terms a = make_terms(p, static_cast<int>(st.range(1)));
    for (auto _ : st)
        benchmark::DoNotOptimize(lift::evalnext2(a.coef.data(), a.kept.data(), a.ratio.data(), kTerms, a.c1.data(),
                                                 a.c2.data(), a.m1.data(), a.m2.data(), p, kTerms));
    st.SetItemsProcessed(st.iterations() * kTerms);
}

void BM_evalnext2_mul64s(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    Terms a = make_terms(p, static_cast<int>(st.range(1)));
    for (auto _ : st)
        benchmark::DoNotOptimize(evalnext2_divq(a.coef.data(), a.kept.data(), a.ratio.data(), kTerms, a.c1.data(),
                                                a.c2.data(), a.m1.data(), a.m2.data(), p));
    st.SetItemsProcessed(st.iterations() * kTerms);
}

void BM_evalnext(benchmark::State& st) {
    const std::uint64_t p = kPrimes[st.range(0)];
    Terms a = make_terms(p, static_cast<int>(st.range(1)));
    for (auto _ : st)
        benchmark::DoNotOptimize(
            lift::evalnext(a.coef.data(), a.kept.data(), a.ratio.data(), kTerms, a.c1.data(), a.m1.data(), p));
    st.SetItemsProcessed(st.iterations() * kTerms);
}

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
    for (auto _ : st) {
        lift::evalinit(mons.data(), kTerms, nv, 4, nv, T.data(), ratio.data(), kept.data(), p);
        benchmark::DoNotOptimize(ratio.data());
    }
    st.SetItemsProcessed(st.iterations() * kTerms);
}

}  // namespace

BENCHMARK(BM_evalnext2_mulrec64)->ArgsProduct({{0, 1, 2}, {4, 1000}});
BENCHMARK(BM_evalnext2_mul64s)->ArgsProduct({{0, 1, 2}, {4, 1000}});
BENCHMARK(BM_evalnext)->ArgsProduct({{0, 1, 2}, {4, 1000}});
BENCHMARK(BM_evalinit)->DenseRange(0, 2);
