// The diophantine solves of a bivariate lifting, sigma A + tau B = E with A, B, S fixed, for
// A and B of degree dx/2 each and E of degree dx - 1, by route:
//  - table: the linear map as one table (narrow_cofactor_table, p < 2^31) or the two cofactor
//    tables (cofactor_tables), a matrix-vector product per solve; up to dx = 2000 (the tables
//    take dx^2 words);
//  - divisions: poldiosol64s, three divisions and two classical products per solve;
//  - products: FastCofactors, seven products through transforms.
// BM_DiophantineSolve times one solve, BM_DiophantineSetup the set-up of a lifting (the
// tables, or the transforms and the inverse of FastCofactors). Over 2^31 - 1 (two word primes),
// 469762049 (its own transform) and 2^63 - 25 (three word primes). The cut-off of
// cofactor_products_degree comes from here.
#include "bench/random_residues.hpp"
#include "hensel/diophantine.hpp"

#include "arith/residue.hpp"
#include "dense/gcdext.hpp"
#include "dense/narrow_sums.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Words = std::vector<std::uint64_t>;

constexpr std::int64_t kPrimes[] = {2147483647LL, 469762049LL, 0x7fffffffffffffe7LL};
enum Route { kTable, kDivisions, kProducts };

struct Equations {
    Words A, B, S, E;
    int dA = 0, dB = 0, dS = -1, dE = -1;
};

Equations random_equations(int dx, std::int64_t p) {
    lift::bench::Xorshift r;
    auto next = [&] { return r(static_cast<std::uint64_t>(p)); };
    Equations q;
    q.dA = dx / 2;
    q.dB = dx - q.dA;
    q.dE = dx - 1;
    const int m = std::max(q.dA, q.dB) + 1;
    for (;;) {
        q.A.assign(q.dA + 1, 0);
        q.B.assign(q.dB + 1, 0);
        for (auto& w : q.A) w = next();
        for (auto& w : q.B) w = next();
        q.A[q.dA] = q.B[q.dB] = 1;
        Words a = q.A, b = q.B, g(m), w(m);
        q.S.assign(m, 0);
        const lift::GcdextDegrees dg =
            lift::polgcdext64s(a.data(), b.data(), q.dA, q.dB, {g.data(), q.S.data(), nullptr}, w.data(),
                               lift::Modulus(static_cast<std::uint64_t>(p)));
        q.dS = dg.s;
        if (dg.g == 0) break;
    }
    q.E.resize(q.dE + 1);
    for (auto& w : q.E) w = next();
    return q;
}

void BM_DiophantineSolve(benchmark::State& state) {
    const int dx = static_cast<int>(state.range(0));
    const std::int64_t p = kPrimes[state.range(1)];
    const auto route = static_cast<Route>(state.range(2));
    const Equations q = random_equations(dx, p);
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    const lift::Cofactors c{{q.A.data(), q.dA}, {q.B.data(), q.dB}, {q.S.data(), q.dS}};
    const lift::DenseRow E{q.E.data(), q.dE};
    Words sigma(q.dB), tau(q.dA), W(2 * static_cast<std::size_t>(dx) + 2), T;
    lift::DiosolOut out{sigma.data(), tau.data()};
    std::unique_ptr<lift::FastCofactors> fast;
    state.counters["n"] = 0;  // the transform length of the products
    const bool narrow = static_cast<std::uint64_t>(p) < lift::kNarrowPrimeLimit;
    if (route == kTable) {
        if (narrow) {
            T.resize(lift::narrow_table_words(q.dA, q.dB));
            lift::narrow_cofactor_table(c, T.data(), W.data(), mod);
        } else {
            T.resize(lift::cofactor_table_words(q.dA, q.dB));
            lift::cofactor_tables(c, T.data(), mod);
        }
    } else if (route == kProducts) {
        fast = std::make_unique<lift::FastCofactors>(c, mod);
        state.counters["n"] = fast->size();
    }
    for (auto _ : state) {
        lift::DiosolResult rc;
        switch (route) {
            case kTable:
                rc = narrow ? lift::narrow_diosol(c, T.data(), E, out, mod)
                            : lift::diosol_tables(c, T.data(), E, out, W.data(), mod);
                break;
            case kDivisions:
                rc = lift::poldiosol64s(c, E, out, W.data(), mod);
                break;
            case kProducts:
                rc = (*fast)(E, out);
                break;
        }
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(sigma.data());
        benchmark::DoNotOptimize(tau.data());
    }
}

void BM_DiophantineSetup(benchmark::State& state) {
    const int dx = static_cast<int>(state.range(0));
    const std::int64_t p = kPrimes[state.range(1)];
    const auto route = static_cast<Route>(state.range(2));
    const Equations q = random_equations(dx, p);
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    const lift::Cofactors c{{q.A.data(), q.dA}, {q.B.data(), q.dB}, {q.S.data(), q.dS}};
    Words W(2 * static_cast<std::size_t>(dx) + 2), T;
    const bool narrow = static_cast<std::uint64_t>(p) < lift::kNarrowPrimeLimit;
    if (route == kTable)
        T.resize(narrow ? lift::narrow_table_words(q.dA, q.dB) : lift::cofactor_table_words(q.dA, q.dB));
    for (auto _ : state) {
        if (route == kTable) {
            if (narrow)
                lift::narrow_cofactor_table(c, T.data(), W.data(), mod);
            else
                lift::cofactor_tables(c, T.data(), mod);
            benchmark::DoNotOptimize(T.data());
        } else {
            const lift::FastCofactors fast(c, mod);
            benchmark::DoNotOptimize(fast.exact());
        }
    }
}

constexpr int kDegrees[] = {50, 100, 200, 300, 400, 600, 800, 1200, 1400, 1600, 1800, 2000, 3000, 4000};

void SolveArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dx", "prime", "route"});
    for (int prime = 0; prime < 3; ++prime)
        for (int dx : kDegrees)
            for (int route : {kTable, kDivisions, kProducts})
                if (route != kTable || dx <= 2000) b->Args({dx, prime, route});
}

void SetupArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dx", "prime", "route"});
    for (int prime = 0; prime < 3; ++prime)
        for (int dx : kDegrees)
            for (int route : {kTable, kProducts})
                if (route != kTable || dx <= 2000) b->Args({dx, prime, route});
}

BENCHMARK(BM_DiophantineSolve)->Apply(SolveArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiophantineSetup)->Apply(SetupArgs)->Unit(benchmark::kMicrosecond);

}  // namespace
