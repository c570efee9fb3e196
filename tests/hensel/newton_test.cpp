#include "hensel/newton.hpp"

#include "runtime/task.hpp"
#include "poly/residue.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/newton_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::bivar_monomial;
using test::Dense;
using test::naive_pow;
using test::random_residue;
using test::random_unit;
using test::Term;
using test::trivar_monomial;
using u64 = std::uint64_t;

// 2^31 - 1, 3 * 2^30 + 1, 2^61 - 1, 87 * 2^56 + 1 and 2^63 - 25.
constexpr std::int64_t kPrimes[] = {2147483647LL, 0xc0000001LL, 2305843009213693951LL, 0x5700000000000001LL,
                                    9223372036854775783LL};
constexpr u64 kSeed = 20261222;
constexpr u64 kJunk = 0x0123456789abcdefULL;  // marks words a routine must not write
constexpr char kZeroLine[] = "ERROR: ZERO in polnewton2eval64s\n";

std::string trace(std::int64_t p, int it) {
    return "p=" + std::to_string(p) + " it=" + std::to_string(it) + " seed=" + std::to_string(kSeed);
}

std::vector<u64> powers(u64 zeta, int n, std::int64_t p) {
    std::vector<u64> Z(static_cast<std::size_t>(n));
    for (int e = 0; e < n; ++e) Z[static_cast<std::size_t>(e)] = naive_pow(zeta, e, p);
    return Z;
}

// A coefficient that is p - 1 one time in four, any other non-zero residue otherwise.
u64 random_coef(std::mt19937_64& rng, std::int64_t p) {
    return rng() % 4 == 0 ? static_cast<u64>(p) - 1 : random_unit(rng, p);
}

struct Sparse {
    std::vector<u64> coef;
    std::vector<std::int64_t> mon;
};

// Up to `terms` distinct trivariate terms, sorted by monomial, exponents up to the bounds.
Sparse random_trivar(std::mt19937_64& rng, int terms, int xmax, int ymax, int zmax, std::int64_t p) {
    std::vector<std::int64_t> mon;
    for (int i = 0; i < terms; ++i)
        mon.push_back(trivar_monomial(static_cast<std::int64_t>(rng() % (xmax + 1)),
                                      static_cast<std::int64_t>(rng() % (ymax + 1)),
                                      static_cast<std::int64_t>(rng() % (zmax + 1))));
    std::sort(mon.begin(), mon.end());
    mon.erase(std::unique(mon.begin(), mon.end()), mon.end());
    Sparse a{std::vector<u64>(mon.size()), mon};
    for (auto& c : a.coef) c = random_coef(rng, p);
    return a;
}

// Rewrites the last coefficient of some (x, y) runs so that the run sums to zero at zeta != 0.
void cancel_some_runs(std::mt19937_64& rng, Sparse& a, u64 zeta, std::int64_t p) {
    const auto P = static_cast<u64>(p);
    const std::size_t n = a.coef.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (a.mon[j] >> 21) == (a.mon[i] >> 21)) ++j;
        if (j - i >= 2 && rng() % 3 == 0) {
            u64 s = 0;
            for (std::size_t k = i; k + 1 < j; ++k)
                s = (s + test::naive_mulmod(a.coef[k], naive_pow(zeta, static_cast<int>(a.mon[k] & 0x1fffff), p), p)) %
                    P;
            const auto inv = static_cast<u64>(
                modinv64s(static_cast<std::int64_t>(naive_pow(zeta, static_cast<int>(a.mon[j - 1] & 0x1fffff), p)), p));
            const u64 c = test::naive_mulmod((P - s) % P, inv, p);
            if (c != 0) a.coef[j - 1] = c;
        }
        i = j;
    }
}

std::vector<Term> trivar_image(const Sparse& a, const std::vector<u64>& Z, std::int64_t p) {
    const int n = static_cast<int>(a.coef.size());
    std::vector<u64> B(a.coef.size() + 1, kJunk);
    std::vector<std::int64_t> Y(a.coef.size() + 1, -1);
    const int k = poltrivar3eval64s(a.coef.data(), a.mon.data(), n, Z.data(), B.data(), Y.data(), p);
    EXPECT_TRUE(k >= 0 && k <= n) << k;
    EXPECT_EQ(B[static_cast<std::size_t>(k)], kJunk);
    std::vector<Term> out;
    for (int i = 0; i < k; ++i) out.push_back({Y[static_cast<std::size_t>(i)], B[static_cast<std::size_t>(i)]});
    return out;
}

TEST(TrivarImage, EmptyInputWritesNothing) {
    const u64 Z[] = {1};
    u64 B[] = {kJunk};
    std::int64_t Y[] = {-1};
    for (int n : {0, -1}) {
        EXPECT_EQ(poltrivar3eval64s(nullptr, nullptr, n, Z, B, Y, 2147483647), 0);
        EXPECT_EQ(B[0], kJunk);
        EXPECT_EQ(Y[0], -1);
    }
}

TEST(TrivarImage, CancellingPartIsDropped) {
    // x y^2 (c z + (p - c zeta)) + 5 x^2 z^3 + 7 x^2 y: the x y^2 part vanishes at zeta.
    for (std::int64_t p : kPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<u64>(p);
        const u64 zeta = P - 3, c = P - 1;
        const Sparse a{
            {P - test::naive_mulmod(c, zeta, p), c, 7, 5},
            {trivar_monomial(1, 2, 0), trivar_monomial(1, 2, 1), trivar_monomial(2, 1, 0), trivar_monomial(2, 0, 3)}};
        const std::vector<Term> want{{bivar_monomial(2, 1), 7},
                                     {bivar_monomial(2, 0), test::naive_mulmod(5, P - 27, p)}};
        // Not sorted by monomial at the end: the routine keeps the input order of the runs.
        EXPECT_EQ(trivar_image(a, powers(zeta, 4, p), p), want);
    }
}

TEST(TrivarImage, FieldsAtTheirFullWidth) {
    constexpr std::int64_t top = (1 << 21) - 1;
    const std::int64_t p = 0x5700000000000001LL;
    const Sparse a{{3, 4, static_cast<u64>(p) - 1, 9},
                   {trivar_monomial(0, top, 2), trivar_monomial(top, 0, 0), trivar_monomial(top, top, 0),
                    trivar_monomial(top, top, 2)}};
    const auto Z = powers(5, 3, p);
    EXPECT_EQ(trivar_image(a, Z, p), test::naive_trivar_at(a.coef, a.mon, 5, p));
    EXPECT_EQ(trivar_image(a, Z, p).back().mon, (top << 31) | top);
}

TEST(TrivarImage, MatchesNaiveSubstitution) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : kPrimes)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(trace(p, it));
            const u64 zeta = it % 8 == 0 ? static_cast<u64>(p) - 1 : it % 8 == 1 ? 1 : random_unit(rng, p);
            const int zmax = static_cast<int>(rng() % 9);
            Sparse a = random_trivar(rng, static_cast<int>(rng() % 300), 4, 4, zmax, p);
            cancel_some_runs(rng, a, zeta, p);
            const auto Z = powers(zeta, zmax + 1, p);
            const auto want = test::naive_trivar_at(a.coef, a.mon, zeta, p);
            ASSERT_EQ(trivar_image(a, Z, p), want);
            // In place: output over the input arrays.
            Sparse b = a;
            const int k = poltrivar3eval64s(b.coef.data(), b.mon.data(), static_cast<int>(b.coef.size()), Z.data(),
                                            b.coef.data(), b.mon.data(), p);
            ASSERT_EQ(k, static_cast<int>(want.size()));
            for (int i = 0; i < k; ++i)
                EXPECT_EQ((Term{b.mon[static_cast<std::size_t>(i)], b.coef[static_cast<std::size_t>(i)]}),
                          want[static_cast<std::size_t>(i)]);
        }
}

TEST(TrivarImage, ZeroPointKeepsTheFreeTerms) {
    const std::int64_t p = 0xc0000001LL;
    std::mt19937_64 rng(kSeed + 1);
    const Sparse a = random_trivar(rng, 200, 3, 3, 5, p);
    EXPECT_EQ(trivar_image(a, powers(0, 6, p), p), test::naive_trivar_at(a.coef, a.mon, 0, p));
}

// polbivareval64s into d + 1 words of junk (plus a guard word that must survive).
std::vector<u64> bivar_image(const Sparse& a, const std::vector<u64>& Z, int d, std::int64_t p, int* deg) {
    std::vector<u64> out(static_cast<std::size_t>(d + 2), kJunk);
    *deg = polbivareval64s(a.coef.data(), a.mon.data(), static_cast<int>(a.coef.size()), Z.data(), out.data(), d, p);
    EXPECT_EQ(out.back(), kJunk);
    out.pop_back();
    return out;
}

int top_of(const std::vector<u64>& w) {
    int d = static_cast<int>(w.size()) - 1;
    while (d >= 0 && w[static_cast<std::size_t>(d)] == 0) --d;
    return d;
}

TEST(BivarImage, NoTermsGivesZero) {
    const std::vector<u64> Z{1};
    for (int d : {4, 0, -1}) {
        SCOPED_TRACE(d);
        int deg = 7;
        EXPECT_EQ(bivar_image(Sparse{}, Z, d, 2147483647, &deg), std::vector<u64>(static_cast<std::size_t>(d + 1), 0));
        EXPECT_EQ(deg, -1);
    }
}

TEST(BivarImage, VanishingAtThePointGivesZero) {
    // (z - zeta) z^2 (a_0 + a_1 x + a_2 x^2) with a bound above its x-degree.
    std::mt19937_64 rng(kSeed + 2);
    for (std::int64_t p : kPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<u64>(p);
        const u64 zeta = random_unit(rng, p);
        Sparse a;
        for (int e = 0; e <= 2; ++e) {
            const u64 c = random_coef(rng, p);
            a.coef.push_back(P - test::naive_mulmod(c, zeta, p));
            a.mon.push_back(bivar_monomial(e, 2));
            a.coef.push_back(c);
            a.mon.push_back(bivar_monomial(e, 3));
        }
        int deg = 7;
        EXPECT_EQ(bivar_image(a, powers(zeta, 4, p), 5, p, &deg), std::vector<u64>(6, 0));
        EXPECT_EQ(deg, -1);
    }
}

TEST(BivarImage, DegreeInSeveralRunsIsAccumulated) {
    std::mt19937_64 rng(kSeed + 3);
    for (std::int64_t p : kPrimes) {
        SCOPED_TRACE(p);
        Sparse a{{},
                 {bivar_monomial(2, 0), bivar_monomial(2, 1), bivar_monomial(0, 0), bivar_monomial(2, 3),
                  bivar_monomial(0, 5), bivar_monomial(2, 2)}};
        for (std::size_t i = 0; i < a.mon.size(); ++i) a.coef.push_back(random_coef(rng, p));
        const u64 zeta = random_unit(rng, p);
        int deg = 7;
        const auto got = bivar_image(a, powers(zeta, 6, p), 3, p, &deg);
        const auto want = test::naive_bivar_at(a.coef, a.mon, zeta, 3, p);
        EXPECT_EQ(got, want);
        EXPECT_EQ(deg, top_of(want));
    }
}

TEST(BivarImage, LongRunsOfLargestProducts) {
    // Every coefficient and every power p - 1: each product is (p - 1)^2 = 1 mod p with the
    // largest high word, so a run of length L gives L mod p. Degree 0 appears twice.
    const int lengths[] = {1, 2, 3, 4, 5, 1000, 1001, 100000};
    for (std::int64_t p : kPrimes) {
        SCOPED_TRACE(p);
        const u64 P1 = static_cast<u64>(p) - 1;
        std::mt19937_64 rng(kSeed + 4);
        Sparse a;
        std::vector<u64> want;
        for (int e = 0; e < 8; ++e) {
            for (int k = 0; k < lengths[e]; ++k) {
                a.coef.push_back(P1);
                a.mon.push_back(bivar_monomial(e, static_cast<std::int64_t>(rng() % 64)));
            }
            want.push_back(static_cast<u64>(lengths[e]));
        }
        for (int k = 0; k < 7; ++k) {
            a.coef.push_back(P1);
            a.mon.push_back(bivar_monomial(0, k));
        }
        want[0] += 7;
        want.push_back(0);  // bound 8, above the largest degree
        int deg = 0;
        EXPECT_EQ(bivar_image(a, std::vector<u64>(64, P1), 8, p, &deg), want);
        EXPECT_EQ(deg, 7);
    }
}

TEST(BivarImage, MatchesNaiveSubstitution) {
    std::mt19937_64 rng(kSeed + 5);
    for (std::int64_t p : kPrimes)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(trace(p, it));
            const auto P = static_cast<u64>(p);
            const int xmax = static_cast<int>(rng() % 6), zmax = static_cast<int>(rng() % 40);
            const u64 zeta = it % 4 == 0 ? P - 1 : it % 4 == 1 ? 0 : random_unit(rng, p);
            Sparse a;
            const int terms = static_cast<int>(rng() % 3000);
            for (int i = 0; i < terms; ++i) {
                a.coef.push_back(rng() % 2 ? P - 1 : random_residue(rng, p));
                a.mon.push_back(bivar_monomial(static_cast<std::int64_t>(rng() % (xmax + 1)),
                                               static_cast<std::int64_t>(rng() % (zmax + 1))));
            }
            if (it % 3 != 0) {  // sorted, as the images come; otherwise runs of any length anywhere
                std::vector<std::size_t> order(a.mon.size());
                for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::sort(order.begin(), order.end(),
                          [&](std::size_t i, std::size_t j) { return a.mon[i] < a.mon[j]; });
                Sparse s;
                for (std::size_t i : order) {
                    s.coef.push_back(a.coef[i]);
                    s.mon.push_back(a.mon[i]);
                }
                a = s;
            }
            const int d = xmax + static_cast<int>(rng() % 2);
            int deg = 0;
            const auto want = test::naive_bivar_at(a.coef, a.mon, zeta, d, p);
            ASSERT_EQ(bivar_image(a, powers(zeta, zmax + 1, p), d, p, &deg), want);
            EXPECT_EQ(deg, top_of(want));
        }
}

TEST(ImageSlot, SlotsAsTasksMatchNaiveSubstitution) {
    // Four slots evaluated at once, as the trivariate lifting spawns them.
    constexpr int kSlots = 4;
    std::mt19937_64 rng(kSeed + 6);
    for (std::int64_t p : kPrimes) {
        SCOPED_TRACE(p);
        const int dz = 6, fx = 4, gx = 3;
        const Sparse A = random_trivar(rng, 400, fx + gx, 5, dz, p);
        Sparse f, g;
        for (const auto& [s, xd] : {std::pair{&f, fx}, std::pair{&g, gx}}) {
            for (int x = 0; x <= xd; ++x)
                for (int z = 0; z <= dz / 2; ++z)
                    if (x == xd || rng() % 2) {
                        s->coef.push_back(random_coef(rng, p));
                        s->mon.push_back(bivar_monomial(x, z));
                    }
        }
        u64 zeta[kSlots];
        for (auto& z : zeta) z = random_unit(rng, p);
        std::vector<std::vector<u64>> Zt(kSlots, std::vector<u64>(dz + 2, kJunk)),
            Aimg(kSlots, std::vector<u64>(A.coef.size())), fimg(kSlots, std::vector<u64>(fx + 1)),
            gimg(kSlots, std::vector<u64>(gx + 1));
        std::vector<std::vector<std::int64_t>> Amon(kSlots, std::vector<std::int64_t>(A.coef.size()));
        int Acount[kSlots + 1], fdeg[kSlots + 1], gdeg[kSlots + 1];
        std::fill_n(Acount, kSlots + 1, -7);
        std::fill_n(fdeg, kSlots + 1, -7);
        std::fill_n(gdeg, kSlots + 1, -7);
        int ok[kSlots] = {};
        {
            TaskGroup tg;
            for (int t = 0; t < kSlots; ++t)
                tg.spawn([&, t] {
                    ok[t] = parevalakf0g0(t, zeta[t], dz, Zt[t].data(), A.coef.data(), A.mon.data(),
                                          static_cast<int>(A.coef.size()), Aimg[t].data(), Amon[t].data(), Acount,
                                          f.coef.data(), f.mon.data(), static_cast<int>(f.coef.size()), fimg[t].data(),
                                          fx, fdeg, g.coef.data(), g.mon.data(), static_cast<int>(g.coef.size()),
                                          gimg[t].data(), gx, gdeg, p);
                });
            tg.wait();
        }
        EXPECT_EQ(Acount[kSlots], -7);
        EXPECT_EQ(fdeg[kSlots], -7);
        EXPECT_EQ(gdeg[kSlots], -7);
        for (int t = 0; t < kSlots; ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(ok[t], 1);
            auto Z = powers(zeta[t], dz + 1, p);
            Z.push_back(kJunk);
            EXPECT_EQ(Zt[t], Z);
            const auto want = test::naive_trivar_at(A.coef, A.mon, zeta[t], p);
            ASSERT_EQ(Acount[t], static_cast<int>(want.size()));
            for (int i = 0; i < Acount[t]; ++i)
                EXPECT_EQ((Term{Amon[t][static_cast<std::size_t>(i)], Aimg[t][static_cast<std::size_t>(i)]}),
                          want[static_cast<std::size_t>(i)]);
            const auto wf = test::naive_bivar_at(f.coef, f.mon, zeta[t], fx, p);
            const auto wg = test::naive_bivar_at(g.coef, g.mon, zeta[t], gx, p);
            EXPECT_EQ(fimg[t], wf);
            EXPECT_EQ(gimg[t], wg);
            EXPECT_EQ(fdeg[t], top_of(wf));
            EXPECT_EQ(gdeg[t], top_of(wg));
        }
    }
}

// A Newton table held by the test: rows of `width` words, row m holding c_m up to degs[m]
// and junk residues above it.
struct Table {
    std::vector<std::vector<u64>> rows;
    std::vector<u64*> ptrs;
    std::vector<int> degs;

    Table(std::span<const Dense> c, int width, std::mt19937_64& rng, std::int64_t p) {
        for (const Dense& d : c) {
            std::vector<u64> w(static_cast<std::size_t>(width));
            for (int k = 0; k < width; ++k)
                w[static_cast<std::size_t>(k)] = k <= d.deg ? d.c[static_cast<std::size_t>(k)] : random_residue(rng, p);
            rows.push_back(std::move(w));
            degs.push_back(d.deg);
        }
        relink();
    }
    Table(const Table& o) : rows(o.rows), degs(o.degs) { relink(); }
    void relink() {
        ptrs.clear();
        for (auto& r : rows) ptrs.push_back(r.data());
    }
    // Coefficient m; fails the test when its degree is not normalised.
    Dense coef(std::size_t m) const {
        const int d = degs[m];
        EXPECT_LT(d, static_cast<int>(rows[m].size())) << "m=" << m;
        const Dense c = test::dense_of(rows[m].data(), std::min(d, static_cast<int>(rows[m].size()) - 1));
        EXPECT_EQ(c.deg, d) << "degree of coefficient " << m << " not normalised";
        return c;
    }
    std::vector<Dense> coefs() const {
        std::vector<Dense> c;
        for (std::size_t m = 0; m < rows.size(); ++m) c.push_back(coef(m));
        return c;
    }
};

// n + 1 distinct points; one of them 0 when `with_zero`, and p - 1 and 1 among them now and then.
std::vector<u64> distinct_points(std::mt19937_64& rng, int count, bool with_zero, std::int64_t p) {
    std::vector<u64> z;
    while (static_cast<int>(z.size()) < count) {
        const u64 r = rng() % 8;
        const u64 v = r == 0 ? static_cast<u64>(p) - 1 : r == 1 ? 1 : random_unit(rng, p);
        if (std::find(z.begin(), z.end(), v) == z.end()) z.push_back(v);
    }
    if (with_zero && count > 0) z[rng() % static_cast<u64>(count)] = 0;
    return z;
}

// Folds the values held in the rows of each table in, one point after another: row i becomes
// the Newton coefficient c_i. The tables (one per power of y) are updated as parallel tasks.
void fold_in(std::vector<Table>& tables, const std::vector<u64>& z, int width, std::mt19937_64& rng, std::int64_t p) {
    const int n = static_cast<int>(z.size()) - 1;
    std::vector<std::vector<u64>> work(tables.size(), std::vector<u64>(static_cast<std::size_t>(width)));
    for (auto& w : work)
        for (auto& x : w) x = random_residue(rng, p);
    for (int i = 1; i <= n; ++i) {
        u64 q = 1;
        for (int j = 0; j < i; ++j)
            q = test::naive_mulmod(
                q,
                (z[static_cast<std::size_t>(i)] + static_cast<u64>(p) - z[static_cast<std::size_t>(j)]) %
                    static_cast<u64>(p),
                p);
        const auto c = static_cast<u64>(modinv64s(static_cast<std::int64_t>(q), p));
        TaskGroup tg;
        for (std::size_t k = 0; k < tables.size(); ++k)
            tg.spawn([&, k] {
                Table& t = tables[k];
                const auto ui = static_cast<std::size_t>(i);
                t.degs[ui] = parpolnewton2eval64s(i - 1, t.degs.data(), t.ptrs.data(), z.data(), z[ui], work[k].data(),
                                                  t.ptrs[ui], c, t.degs[ui], p);
            });
        tg.wait();
    }
}

// Converts copies of the tables with both conversion routines (the task form as tasks) and
// returns the result after checking that the two agree.
std::vector<Table> convert(const std::vector<Table>& tables, const std::vector<u64>& z, std::int64_t p) {
    const int n = static_cast<int>(z.size()) - 1;
    std::vector<Table> a = tables, b = tables;
    for (auto& t : a) t.relink();
    for (auto& t : b) t.relink();
    std::vector<int> ok(tables.size(), 0);
    {
        TaskGroup tg;
        for (std::size_t k = 0; k < a.size(); ++k)
            tg.spawn([&, k] { ok[k] = parnewton2standard64s(n, a[k].degs.data(), a[k].ptrs.data(), z.data(), p); });
        tg.wait();
    }
    for (auto& t : b) newton2standard64s(n, t.degs.data(), t.ptrs.data(), z.data(), p);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(ok[k], 1);
        EXPECT_EQ(a[k].degs, b[k].degs) << "k=" << k;
        EXPECT_EQ(a[k].coefs(), b[k].coefs()) << "k=" << k;
    }
    return a;
}

TEST(NewtonInterpolation, InterpolantTakesTheValuesAtThePoints) {
    std::mt19937_64 rng(kSeed + 7);
    for (std::int64_t p : kPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            const int n = it < 2 ? it : static_cast<int>(rng() % 16);
            const int width = 1 + static_cast<int>(rng() % 8);
            const auto z = distinct_points(rng, n + 1, it % 5 == 4, p);
            std::vector<std::vector<Dense>> values(3);
            std::vector<Table> tables;
            for (auto& v : values) {
                for (int j = 0; j <= n; ++j)
                    v.push_back(test::random_dense(rng, static_cast<int>(rng() % static_cast<u64>(width + 1)) - 1, p));
                tables.emplace_back(v, width, rng, p);
            }
            testing::internal::CaptureStdout();
            fold_in(tables, z, width, rng, p);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            for (std::size_t k = 0; k < tables.size(); ++k) {
                const auto c = tables[k].coefs();
                for (int j = 0; j <= n; ++j)
                    ASSERT_EQ(test::naive_newton_value(std::span(c).first(static_cast<std::size_t>(j) + 1), z,
                                                       z[static_cast<std::size_t>(j)], p),
                              values[k][static_cast<std::size_t>(j)])
                        << "Newton form, k=" << k << " j=" << j;
            }
            const auto standard = convert(tables, z, p);
            for (std::size_t k = 0; k < tables.size(); ++k) {
                const auto c = standard[k].coefs();
                for (int j = 0; j <= n; ++j)
                    ASSERT_EQ(test::naive_power_value(c, z[static_cast<std::size_t>(j)], p),
                              values[k][static_cast<std::size_t>(j)])
                        << "powers of z, k=" << k << " j=" << j;
            }
        }
}

TEST(NewtonInterpolation, DataOfLowDegreeGiveZeroLastCoefficients) {
    std::mt19937_64 rng(kSeed + 8);
    for (std::int64_t p : kPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            const int n = static_cast<int>(rng() % 16);
            const int D = static_cast<int>(rng() % static_cast<u64>(n + 2)) - 1;  // -1 ... n, -1 for zero data
            const int width = 1 + static_cast<int>(rng() % 8);
            const auto z = distinct_points(rng, n + 1, it % 5 == 4, p);
            std::vector<Dense> P;  // P(z) = sum_m P[m] z^m, of z-degree D
            for (int m = 0; m <= D; ++m)
                P.push_back(test::random_dense(rng,
                                               m == D ? static_cast<int>(rng() % static_cast<u64>(width))
                                                      : static_cast<int>(rng() % static_cast<u64>(width + 1)) - 1,
                                               p));
            std::vector<Dense> v;
            for (u64 zj : z) v.push_back(test::naive_power_value(P, zj, p));
            std::vector<Table> tables{Table(v, width, rng, p)};
            fold_in(tables, z, width, rng, p);
            // The Newton coefficient c_D is the leading coefficient P[D] != 0; those above it vanish.
            for (int m = std::max(D, 0); m <= n; ++m)
                EXPECT_EQ(tables[0].degs[static_cast<std::size_t>(m)]<0, m> D) << "Newton coefficient " << m;
            const auto c = convert(tables, z, p)[0].coefs();
            for (int m = 0; m <= n; ++m)
                EXPECT_EQ(c[static_cast<std::size_t>(m)], m <= D ? P[static_cast<std::size_t>(m)] : Dense{})
                    << "m=" << m;
        }
}

TEST(NewtonInterpolation, ConversionOfOneCoefficientChangesNothing) {
    std::mt19937_64 rng(kSeed + 9);
    const std::int64_t p = 0x5700000000000001LL;
    const std::vector<Dense> c{test::random_dense(rng, 3, p), test::random_dense(rng, 2, p)};
    const u64 z[] = {5, 6};
    for (int n : {0, -1}) {
        SCOPED_TRACE(n);
        Table t(c, 5, rng, p);
        const Table before = t;
        newton2standard64s(n, t.degs.data(), t.ptrs.data(), z, p);
        EXPECT_EQ(t.rows, before.rows);
        EXPECT_EQ(t.degs, before.degs);
        EXPECT_EQ(parnewton2standard64s(n, t.degs.data(), t.ptrs.data(), z, p), 1);
        EXPECT_EQ(t.rows, before.rows);
        EXPECT_EQ(t.degs, before.degs);
    }
}

TEST(NewtonValue, NoTableWritesNothing) {
    u64 out[] = {kJunk};
    testing::internal::CaptureStdout();
    EXPECT_EQ(polnewton2eval64s(-1, nullptr, nullptr, nullptr, 3, out, 2147483647), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out[0], kJunk);
}

TEST(NewtonValue, OneCoefficientIsCopied) {
    std::mt19937_64 rng(kSeed + 10);
    const std::int64_t p = 2305843009213693951LL;
    for (int d : {3, 0, -1}) {
        SCOPED_TRACE(d);
        const Table t(std::vector<Dense>{test::random_dense(rng, d, p)}, 4, rng, p);
        std::vector<u64> out(5, kJunk);
        EXPECT_EQ(polnewton2eval64s(0, t.degs.data(), t.ptrs.data(), nullptr, 9, out.data(), p), d);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)], k <= d ? t.rows[0][static_cast<std::size_t>(k)] : kJunk) << k;
    }
}

TEST(NewtonValue, RepeatedPointIsReportedForEveryLaterTerm) {
    const struct {
        int n;
        int repeated;  // zeta = z[repeated]
        int lines;
    } cases[] = {{2, 0, 2}, {2, 1, 1}, {3, 1, 2}, {4, 3, 1}, {4, 0, 4}};
    std::mt19937_64 rng(kSeed + 11);
    for (std::int64_t p : {2147483647LL, 0x5700000000000001LL})
        for (const auto& cs : cases) {
            SCOPED_TRACE(trace(p, cs.n * 10 + cs.repeated));
            std::vector<Dense> c;
            for (int m = 0; m <= cs.n; ++m) c.push_back(test::random_dense(rng, 1 + static_cast<int>(rng() % 3), p));
            const Table t(c, 4, rng, p);
            const auto z = distinct_points(rng, cs.n, false, p);
            const u64 zeta = z[static_cast<std::size_t>(cs.repeated)];
            std::vector<u64> out(4);
            testing::internal::CaptureStdout();
            const int d = polnewton2eval64s(cs.n, t.degs.data(), t.ptrs.data(), z.data(), zeta, out.data(), p);
            std::string want;
            for (int k = 0; k < cs.lines; ++k) want += kZeroLine;
            EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
            EXPECT_EQ(test::dense_of(out.data(), d), test::naive_newton_value(c, z, zeta, p));
        }
}

TEST(NewtonValue, MatchesNaiveEvaluation) {
    std::mt19937_64 rng(kSeed + 12);
    for (std::int64_t p : kPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            const int n = static_cast<int>(rng() % 14) - 1;
            const int width = 1 + static_cast<int>(rng() % 8);
            std::vector<Dense> c;
            for (int m = 0; m <= n; ++m)
                c.push_back(test::random_dense(rng, static_cast<int>(rng() % static_cast<u64>(width + 1)) - 1, p));
            const Table t(c, width, rng, p);
            const auto pts = distinct_points(rng, n + 2, it % 5 == 4, p);
            const std::vector<u64> z(pts.begin(), pts.end() - 1);
            const u64 zeta = pts.back();
            std::vector<u64> out(static_cast<std::size_t>(width));
            for (auto& x : out) x = random_residue(rng, p);
            testing::internal::CaptureStdout();
            const int d = polnewton2eval64s(n, t.degs.data(), t.ptrs.data(), z.data(), zeta, out.data(), p);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            const Dense want = test::naive_newton_value(c, z, zeta, p);
            EXPECT_EQ(d, want.deg);
            EXPECT_EQ(test::dense_of(out.data(), d), want);
        }
}

}  // namespace
}  // namespace lift
