// Sparse polynomials as text: writing and reading the A of a test problem (the product of two
// random factors as the driver draws them: n variables, degree d, t terms each), in terms a
// second (items_per_second) and bytes of text a second, on one core.
//
//   BM_write_terms/n/d/t/PRIME   the terms of A written highest first, chunk by chunk
//   BM_read_terms/n/d/t/PRIME    the same text read back into arrays
//   BM_canonical_terms/n/d/t/PRIME  the terms read brought to canonical form (a reversal)
//
// PRIME 0 is 2^31 - 1, 1 is 2^63 - 25 (coefficients of 10 and of 19 digits).
#include "base/random.hpp"
#include "sparse/poly_text.hpp"
#include "sparse/randpoly.hpp"
#include "sparse/sparse.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Terms {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    int t = 0;
};

Terms factor(int n, int d, int t, std::int64_t p) {
    Terms f{std::vector<std::uint64_t>(static_cast<std::size_t>(t)),
            std::vector<std::int64_t>(static_cast<std::size_t>(t))};
    std::vector<int> D(static_cast<std::size_t>(n), d);
    lift::randpoly64s(n, D.data(), t, f.coef.data(), f.mons.data(), lift::Modulus(p));
    f.t = lift::pol2simp64s(f.coef.data(), f.mons.data(), t, lift::Modulus(p));
    return f;
}

std::int64_t prime_of(const benchmark::State& st) { return st.range(3) == 0 ? 2147483647 : 9223372036854775783; }

// A = f * g of the benchmark's arguments, canonical, and its text, made once per argument set.
struct Product {
    Terms A;
    std::string text;
    int n = 0;
};

const Product& product_of(const benchmark::State& st) {
    static std::vector<std::pair<std::vector<std::int64_t>, Product>> made;
    const std::vector<std::int64_t> key = {st.range(0), st.range(1), st.range(2), st.range(3)};
    for (auto& [k, prod] : made)
        if (k == key) return prod;
    const int n = static_cast<int>(st.range(0)), d = static_cast<int>(st.range(1)), t = static_cast<int>(st.range(2));
    const std::int64_t p = prime_of(st);
    lift::seed_random();
    const Terms f = factor(n, d, t, p), g = factor(n, d, t, p);
    Product prod;
    prod.n = n;
    const std::size_t room = static_cast<std::size_t>(f.t) * static_cast<std::size_t>(g.t);
    prod.A.coef.resize(room);
    prod.A.mons.resize(room);
    prod.A.t = lift::polsparsemul64s(lift::sparse_view(f.coef.data(), f.mons.data(), f.t),
                                     lift::sparse_view(g.coef.data(), g.mons.data(), g.t), lift::Modulus(p),
                                     prod.A.coef.data(), prod.A.mons.data());
    prod.A.coef.resize(static_cast<std::size_t>(prod.A.t));
    prod.A.mons.resize(static_cast<std::size_t>(prod.A.t));
    const lift::SparseView v{prod.A.coef, prod.A.mons};
    lift::TermWriter w;
    std::vector<char> chunk(1 << 20);
    while (!lift::written(v, w))
        prod.text.append(chunk.data(), lift::write_terms(v, n, &w, chunk.data(), chunk.size()));
    prod.text += ";";
    made.emplace_back(key, std::move(prod));
    return made.back().second;
}

void BM_write_terms(benchmark::State& st) {
    const Product& prod = product_of(st);
    const lift::SparseView v{prod.A.coef, prod.A.mons};
    std::vector<char> chunk(1 << 20);
    for (auto _ : st) {
        lift::TermWriter w;
        std::size_t bytes = 0;
        while (!lift::written(v, w)) {
            bytes += lift::write_terms(v, prod.n, &w, chunk.data(), chunk.size());
            benchmark::DoNotOptimize(chunk.data());
        }
        benchmark::DoNotOptimize(bytes);
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * prod.A.t);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * prod.text.size()));
}

void BM_read_terms(benchmark::State& st) {
    const Product& prod = product_of(st);
    const auto p = static_cast<std::uint64_t>(prime_of(st));
    std::vector<std::uint64_t> coef(static_cast<std::size_t>(prod.A.t));
    std::vector<std::int64_t> mons(static_cast<std::size_t>(prod.A.t));
    for (auto _ : st) {
        lift::TermCursor at;
        std::size_t count = 0;
        lift::TextError error;
        const lift::ReadStatus s = lift::read_terms(prod.text, prod.n, lift::Modulus(p), ';', &at,
                                                    {coef.data(), mons.data(), coef.size(), &count}, &error);
        if (s != lift::ReadStatus::kDone || count != coef.size()) st.SkipWithError(error.what.c_str());
        benchmark::DoNotOptimize(mons.data());
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * prod.A.t);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * prod.text.size()));
}

void BM_canonical_terms(benchmark::State& st) {
    const Product& prod = product_of(st);
    const auto p = static_cast<std::uint64_t>(prime_of(st));
    std::vector<std::uint64_t> coef(prod.A.coef.rbegin(), prod.A.coef.rend());
    std::vector<std::int64_t> mons(prod.A.mons.rbegin(), prod.A.mons.rend());
    for (auto _ : st) {
        benchmark::DoNotOptimize(lift::canonical_terms(coef.data(), mons.data(), coef.size(), lift::Modulus(p)));
        st.PauseTiming();  // highest first again, as read
        std::reverse(coef.begin(), coef.end());
        std::reverse(mons.begin(), mons.end());
        st.ResumeTiming();
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * prod.A.t);
}

void problems(benchmark::internal::Benchmark* b) {
    b->Args({9, 7, 1500, 0})->Args({9, 7, 1500, 1})->Args({12, 5, 1000, 0})->Args({4, 20, 2000, 0});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_write_terms)->Apply(problems);
BENCHMARK(BM_read_terms)->Apply(problems);
BENCHMARK(BM_canonical_terms)->Apply(problems);

}  // namespace
