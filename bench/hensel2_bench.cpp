// Trivariate lifting of one image as the sparse lifting makes it: random f and g of degree d
// in each of x, y, z (monic in x) with t drawn terms each, over 2^31 - 1 (classical product
// sums) and 87 * 2^56 + 1 (transform product sums).
#include "hensel/trivariate.hpp"

#include "arith/residue.hpp"
#include "base/random.hpp"
#include "sparse/randpoly.hpp"
#include "sparse/sparse.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint64_t>;
using Mons = std::vector<std::int64_t>;

// Signed because the helpers below take p as std::int64_t; both values stay below 2^63. The
// benchmark's third argument is the index into this table.
constexpr std::int64_t kPrimes[] = {2147483647LL, 0x5700000000000001LL};
// The y value used twice: for taking the images of f and g, and as the point handed to
// HenselLift2. The two must agree.
constexpr std::uint64_t kAlpha = 3;

// Parallel arrays: c[i] is the coefficient of the packed monomial m[i], so both must be resized
// together.
struct Sparse {
    Words c;
    Mons m;
    int n() const { return static_cast<int>(c.size()); }
};

Sparse random_factor(int d, int t, std::int64_t p) {
    const int D[3] = {d, d, d};
    Sparse f{Words(static_cast<std::size_t>(t)), Mons(static_cast<std::size_t>(t))};
    lift::randpoly64s(3, D, t, f.c.data(), f.m.data(), lift::Modulus(p));
    // The returned count may be below t, so both arrays are cut to it and n() gives the number of
    // terms actually present.
    const int n = lift::pol2simp64s(f.c.data(), f.m.data(), t, lift::Modulus(p));
    f.c.resize(static_cast<std::size_t>(n));
    f.m.resize(static_cast<std::size_t>(n));
    return f;
}

// f(x, alpha, z) with monomials (x << 31) | z.
Sparse image_at_y(const Sparse& f, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    // Exponents are packed 21 bits each, x from bit 42, y from bit 21, z from bit 0. With alpha =
    // 3, the term c * x^2 * y^3 * z gets coefficient 27c and monomial (2 << 31) | 1.
    constexpr std::int64_t kMask = (1 << 21) - 1;
    Sparse r = f;
    for (int i = 0; i < f.n(); ++i) {
        const std::int64_t m = f.m[static_cast<std::size_t>(i)];
        const auto a = static_cast<std::uint64_t>(lift::powmod64s(kAlpha, (m >> 21) & kMask, p));
        r.c[static_cast<std::size_t>(i)] = lift::mul64s(f.c[static_cast<std::size_t>(i)], a, P);
        r.m[static_cast<std::size_t>(i)] = ((m >> 42) << 31) | (m & kMask);
    }
    // Terms that differed only in y now share a monomial, so they have to be combined before the
    // image is used.
    const int n = lift::pol2simp64s(r.c.data(), r.m.data(), r.n(), lift::Modulus(p));
    r.c.resize(static_cast<std::size_t>(n));
    r.m.resize(static_cast<std::size_t>(n));
    return r;
}

// Arguments: d, terms per factor, prime index, NumCores.
void BM_HenselLift2(benchmark::State& st) {
    const int d = static_cast<int>(st.range(0)), t = static_cast<int>(st.range(1));
    const std::int64_t p = kPrimes[st.range(2)];
    const int cores = static_cast<int>(st.range(3));
    lift::seed_random();
    const Sparse f = random_factor(d, t, p), g = random_factor(d, t, p);
    // Room for every pairwise product, the case where no two share a monomial; only the first nA
    // entries are used afterwards.
    Sparse A{Words(static_cast<std::size_t>(f.n()) * static_cast<std::size_t>(g.n())),
             Mons(static_cast<std::size_t>(f.n()) * static_cast<std::size_t>(g.n()))};
    const int nA = lift::polsparsemul64s(lift::sparse_view(f.c.data(), f.m.data(), f.n()),
                                         lift::sparse_view(g.c.data(), g.m.data(), g.n()), lift::Modulus(p), A.c.data(),
                                         A.m.data());
    const Sparse fa = image_at_y(f, p), ga = image_at_y(g, p);

    // Slot tables for degrees up to 2d in every variable.
    lift::SlotTable Sf(2 * d + 1, 2 * d, 2 * d), Sg(2 * d + 1, 2 * d, 2 * d);
    // Declared outside the loop, as are the slot tables, so later iterations reuse the objects the
    // previous lifting filled.
    lift::LiftedTrivar F, G;
    const lift::Modulus mod(static_cast<std::uint64_t>(p));
    const auto nt = static_cast<std::size_t>(nA);
    const lift::Lift2Input in{{{A.c.data(), nt}, {A.m.data(), nt}}, {fa.c, fa.m}, {ga.c, ga.m}, kAlpha, mod, cores};

    for (auto _ : st) {
        lift::seed_random();
        const lift::Lift2End end = lift::HenselLift2(in, lift::run_stream, Sf, Sg, F, G);
        if (end != lift::Lift2End::kLifted) {
            // SkipWithError does not leave the loop by itself, hence the break.
            st.SkipWithError("lifting failed");
            break;
        }
        benchmark::DoNotOptimize(F.terms.get());
    }
    st.counters["terms_A"] = nA;
}

// Ten runs in all: two on the smallest size, one core only, and four on each larger size.
BENCHMARK(BM_HenselLift2)
    ->ArgNames({"d", "t", "prime", "cores"})
    ->ArgsProduct({{5}, {100}, {0, 1}, {1}})
    ->ArgsProduct({{10}, {400}, {0, 1}, {1, 4}})
    ->ArgsProduct({{15}, {800}, {0, 1}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
