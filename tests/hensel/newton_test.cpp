/*
 * Tests Newton interpolation modulo a word-sized prime, where the values and coefficients are
 * themselves dense polynomials. A Table holds one such polynomial per row; fold_in turns rows of
 * values into Newton coefficients in place, and convert rewrites copies of them in powers of z.
 * The interpolation tests then evaluate both forms naively at the points or compare them with a
 * known polynomial. The NewtonValue tests hold polnewton2eval64s against naive evaluation,
 * including the cases of no coefficient, one coefficient and a repeated point.
 */
#include "hensel/newton.hpp"

#include "arith/residue.hpp"
#include "runtime/task.hpp"
#include "tests/support/dense_reference.hpp"
#include "tests/support/newton_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::Dense;
using test::naive_pow;
using test::random_residue;
using test::random_unit;
using u64 = std::uint64_t;

using test::kWordPrimes;
constexpr u64 kSeed = 20261222;
constexpr u64 kJunk = test::kSentinel;  // marks words a routine must not write

std::string trace(std::int64_t p, int it) {
    return "p=" + std::to_string(p) + " it=" + std::to_string(it) + " seed=" + std::to_string(kSeed);
}

// A Newton table held by the test: rows of `width` words, row m holding c_m up to degs[m]
// and junk residues above it.
struct Table {
    // Owns the words; ptrs only points into them, in the array-of-pointers form the routines take.
    // A degree of -1 in degs marks a zero coefficient, whose row is then junk throughout.
    std::vector<std::vector<u64>> rows;
    std::vector<u64*> ptrs;
    std::vector<int> degs;

    // Each d.deg must be below width, or the top coefficients would not fit in the row.
    Table(std::span<const Dense> c, int width, std::mt19937_64& rng, std::int64_t p) {
        for (const Dense& d : c) {
            std::vector<u64> w(static_cast<std::size_t>(width));
            // Random residues above the degree, not zeros, so that a routine reading too far gets
            // a wrong result instead of a lucky one.
            for (int k = 0; k < width; ++k)
                w[static_cast<std::size_t>(k)] = k <= d.deg ? d.c[static_cast<std::size_t>(k)] : random_residue(rng, p);
            rows.push_back(std::move(w));
            degs.push_back(d.deg);
        }
        relink();
    }
    // Copied pointers would still lead into the source's rows, so a copy builds its own. Declaring
    // this constructor also leaves the class without an implicit move, so a std::vector<Table>
    // that grows comes through here too.
    Table(const Table& o) : rows(o.rows), degs(o.degs) { relink(); }
    void relink() {
        ptrs.clear();
        for (auto& r : rows) ptrs.push_back(r.data());
    }
    // Coefficient m; fails the test when its degree is not normalised.
    Dense coef(std::size_t m) const {
        const int d = degs[m];
        EXPECT_LT(d, static_cast<int>(rows[m].size())) << "m=" << m;
        // The clamp keeps the read inside the row even if a routine reported too large a degree.
        // The degree found from the words must then equal the reported one, so a zero leading word
        // fails the test.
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
        // p - 1 and 1 each come up in one draw of eight; a value already present is drawn again.
        // The loop can end only if count is at most p - 1, the number of non-zero residues.
        const u64 r = rng() % 8;
        const u64 v = r == 0 ? static_cast<u64>(p) - 1 : r == 1 ? 1 : random_unit(rng, p);
        if (std::find(z.begin(), z.end(), v) == z.end()) z.push_back(v);
    }
    // The points drawn so far are non-zero, so overwriting one of them with 0 keeps them distinct.
    if (with_zero && count > 0) z[rng() % static_cast<u64>(count)] = 0;
    return z;
}

// Folds the values held in the rows of each table in, one point after another: row i becomes
// the Newton coefficient c_i. The tables (one per power of y) are updated as parallel tasks.
void fold_in(std::vector<Table>& tables, const std::vector<u64>& z, int width, std::mt19937_64& rng, std::int64_t p) {
    const int n = static_cast<int>(z.size()) - 1;
    const Modulus mod(static_cast<u64>(p));
    // One scratch row per table, because the tasks of a round run side by side. It starts as
    // random residues, so a routine that counted on zeroed scratch would fail.
    std::vector<std::vector<u64>> work(tables.size(), std::vector<u64>(static_cast<std::size_t>(width)));
    for (auto& w : work)
        for (auto& x : w) x = random_residue(rng, p);
    // Row 0 needs no work, since the first value is already c_0. Round i uses the finished rows 0
    // ... i - 1, so the rounds cannot be swapped.
    for (int i = 1; i <= n; ++i) {
        // q is the product of z_i - z_j over j < i, non-zero because the points are distinct.
        // Adding p before subtracting keeps the unsigned difference from wrapping.
        u64 q = 1;
        for (int j = 0; j < i; ++j)
            q = test::naive_mulmod(
                q,
                (z[static_cast<std::size_t>(i)] + static_cast<u64>(p) - z[static_cast<std::size_t>(j)]) %
                    static_cast<u64>(p),
                p);
        // The factor 1 / q gives c_i = (v_i - N(z_i)) / q, where N is the interpolant through the
        // earlier points. For points 1, 3 with values 5, 11: c_0 = 5, q = 2 and c_1 = (11 - 5) / 2
        // = 3, and 5 + 3 * (3 - 1) = 11 again.
        const auto c = static_cast<u64>(modinv64s(static_cast<std::int64_t>(q), p));
        TaskGroup tg;
        for (std::size_t k = 0; k < tables.size(); ++k)
            tg.spawn([&, k] {
                Table& t = tables[k];
                const auto ui = static_cast<std::size_t>(i);
                // Row i goes in as the value at z_i and comes out as c_i, so its degree may change
                // and is stored again. A task touches only its own table and scratch row; z and c
                // are shared but just read.
                t.degs[ui] = parpolnewton2eval64s({i - 1, t.degs.data(), t.ptrs.data(), z.data()}, z[ui],
                                                  work[k].data(), t.ptrs[ui], c, t.degs[ui], mod);
            });
        // The next round reads the row written here, and the tasks hold references to i and c, so
        // the round must end before either changes.
        tg.wait();
    }
}

// Converts copies of the tables, one table a task and one after another, and returns the result
// after checking that the two agree.
std::vector<Table> convert(const std::vector<Table>& tables, const std::vector<u64>& z, std::int64_t p) {
    const int n = static_cast<int>(z.size()) - 1;
    const Modulus mod(static_cast<u64>(p));
    // The conversion works in place, so each of the two runs gets its own copy and the caller's
    // tables stay in Newton form.
    std::vector<Table> a = tables, b = tables;
    for (auto& t : a) t.relink();
    for (auto& t : b) t.relink();
    {
        TaskGroup tg;
        for (std::size_t k = 0; k < a.size(); ++k)
            tg.spawn([&, k] { newton2standard64s(n, a[k].degs.data(), a[k].ptrs.data(), z.data(), mod); });
        tg.wait();
    }
    for (auto& t : b) newton2standard64s(n, t.degs.data(), t.ptrs.data(), z.data(), mod);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].degs, b[k].degs) << "k=" << k;
        // Compares coefficients, not whole rows, since the words above a degree carry no meaning.
        EXPECT_EQ(a[k].coefs(), b[k].coefs()) << "k=" << k;
    }
    return a;
}

TEST(NewtonInterpolation, InterpolantTakesTheValuesAtThePoints) {
    std::mt19937_64 rng(kSeed + 7);
    for (std::int64_t p : kWordPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            // The first two iterations pin n to 0 and 1, the smallest interpolations; later ones
            // draw 0 ... 15.
            const int n = it < 2 ? it : static_cast<int>(rng() % 16);
            const int width = 1 + static_cast<int>(rng() % 8);
            const auto z = distinct_points(rng, n + 1, it % 5 == 4, p);
            std::vector<std::vector<Dense>> values(3);
            std::vector<Table> tables;
            for (auto& v : values) {
                // Degrees range from -1 to width - 1, so zero values and full rows both occur.
                for (int j = 0; j <= n; ++j)
                    v.push_back(test::random_dense(rng, static_cast<int>(rng() % static_cast<u64>(width + 1)) - 1, p));
                tables.emplace_back(v, width, rng, p);
            }
            fold_in(tables, z, width, rng, p);
            for (std::size_t k = 0; k < tables.size(); ++k) {
                const auto c = tables[k].coefs();
                // At z_j the products for m > j contain the factor z_j - z_j = 0, so the first j +
                // 1 coefficients must already give the value. This checks each folding step, not
                // just the finished table.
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
    for (std::int64_t p : kWordPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            const int n = static_cast<int>(rng() % 16);
            // D stays at or below n because n + 1 points determine a polynomial only up to degree
            // n.
            const int D = static_cast<int>(rng() % static_cast<u64>(n + 2)) - 1;  // -1 ... n, -1 for zero data
            const int width = 1 + static_cast<int>(rng() % 8);
            const auto z = distinct_points(rng, n + 1, it % 5 == 4, p);
            std::vector<Dense> P;  // P(z) = sum_m P[m] z^m, of z-degree D
            // The top coefficient P[D] gets degree 0 or more, so it is non-zero and D is the true
            // z-degree; the lower ones may be zero.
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
            // n + 1 distinct points fix a polynomial of degree at most n, so the conversion must
            // return P itself, with zeros above D.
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
    // A single coefficient is the same in both bases, and n = -1 means there is none. The table
    // has two rows, and whole rows are compared, so a write to row 1 or to the junk above a degree
    // is caught as well.
    for (int n : {0, -1}) {
        SCOPED_TRACE(n);
        Table t(c, 5, rng, p);
        const Table before = t;
        newton2standard64s(n, t.degs.data(), t.ptrs.data(), z, Modulus(static_cast<u64>(p)));
        EXPECT_EQ(t.rows, before.rows);
        EXPECT_EQ(t.degs, before.degs);
    }
}

TEST(NewtonValue, NoTableWritesNothing) {
    u64 out[] = {kJunk};
    EXPECT_EQ(polnewton2eval64s({-1, nullptr, nullptr, nullptr}, 3, out, Modulus(2147483647)), -1);
    EXPECT_EQ(out[0], kJunk);
}

TEST(NewtonValue, OneCoefficientIsCopied) {
    std::mt19937_64 rng(kSeed + 10);
    const std::int64_t p = 2305843009213693951LL;
    for (int d : {3, 0, -1}) {
        SCOPED_TRACE(d);
        // A table of one coefficient has no product of differences, so the points are passed as
        // null and must not be read.
        const Table t(std::vector<Dense>{test::random_dense(rng, d, p)}, 4, rng, p);
        std::vector<u64> out(5, kJunk);
        EXPECT_EQ(
            polnewton2eval64s({0, t.degs.data(), t.ptrs.data(), nullptr}, 9, out.data(), Modulus(static_cast<u64>(p))),
            d);
        // The words above the degree, up to the fifth, which lies beyond the row width, must still
        // be junk. For d = -1 nothing at all may be written.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)], k <= d ? t.rows[0][static_cast<std::size_t>(k)] : kJunk) << k;
    }
}

// zeta at one of the points: the products from that point on vanish, and the value is still N(zeta).
TEST(NewtonValue, RepeatedPointGivesTheValue) {
    const struct {
        int n;
        int repeated;  // zeta = z[repeated]
    } cases[] = {{2, 0}, {2, 1}, {3, 1}, {4, 3}, {4, 0}};
    std::mt19937_64 rng(kSeed + 11);
    for (std::int64_t p : {test::kP31, test::kFourier63})
        for (const auto& cs : cases) {
            // Packs the case into the iteration number: 43 stands for n = 4, repeated = 3.
            SCOPED_TRACE(trace(p, cs.n * 10 + cs.repeated));
            std::vector<Dense> c;
            for (int m = 0; m <= cs.n; ++m) c.push_back(test::random_dense(rng, 1 + static_cast<int>(rng() % 3), p));
            const Table t(c, 4, rng, p);
            // Coefficients c_0 ... c_n need just the n points z_0 ... z_(n-1), since the last
            // product stops at z - z_(n-1).
            const auto z = distinct_points(rng, cs.n, false, p);
            // With repeated = 0 the value is c_0 alone; with n = 4 and repeated = 3 only the c_4
            // term drops out.
            const u64 zeta = z[static_cast<std::size_t>(cs.repeated)];
            std::vector<u64> out(4);
            const int d = polnewton2eval64s({cs.n, t.degs.data(), t.ptrs.data(), z.data()}, zeta, out.data(),
                                            Modulus(static_cast<u64>(p)));
            EXPECT_EQ(test::dense_of(out.data(), d), test::naive_newton_value(c, z, zeta, p));
        }
}

TEST(NewtonValue, MatchesNaiveEvaluation) {
    std::mt19937_64 rng(kSeed + 12);
    for (std::int64_t p : kWordPrimes)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(trace(p, it));
            // Runs from -1, the empty table, to 12.
            const int n = static_cast<int>(rng() % 14) - 1;
            const int width = 1 + static_cast<int>(rng() % 8);
            std::vector<Dense> c;
            for (int m = 0; m <= n; ++m)
                c.push_back(test::random_dense(rng, static_cast<int>(rng() % static_cast<u64>(width + 1)) - 1, p));
            const Table t(c, width, rng, p);
            // Draws one point more than the table has rows and uses the last as zeta, so zeta
            // differs from the points in z. When a 0 is asked for, it may land on zeta as well as
            // on a point.
            const auto pts = distinct_points(rng, n + 2, it % 5 == 4, p);
            const std::vector<u64> z(pts.begin(), pts.end() - 1);
            const u64 zeta = pts.back();
            std::vector<u64> out(static_cast<std::size_t>(width));
            // The output starts as random residues, so a coefficient that the routine skipped
            // would be noticed.
            for (auto& x : out) x = random_residue(rng, p);
            const int d = polnewton2eval64s({n, t.degs.data(), t.ptrs.data(), z.data()}, zeta, out.data(),
                                            Modulus(static_cast<u64>(p)));
            const Dense want = test::naive_newton_value(c, z, zeta, p);
            EXPECT_EQ(d, want.deg);
            // Only the words up to d are compared; the degree is checked on its own just before.
            EXPECT_EQ(test::dense_of(out.data(), d), want);
        }
}

}  // namespace
}  // namespace lift
