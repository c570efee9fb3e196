/*
 * Tests the two routines that put a point zeta in place of z in a sparse polynomial modulo a
 * word-sized prime: poltrivar3eval64s, which leaves sparse terms in x and y, and polbivareval64s,
 * which leaves dense coefficients in x. Both read zeta through a table of its powers, so a test
 * must build that table long enough for its largest z exponent. The wrappers trivar_image and
 * bivar_image run a routine on junk-filled buffers, check the word behind the result and return
 * the result for comparison with worked values or with naive substitution.
 */
#include "hensel/images.hpp"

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
#include <string>
#include <vector>

namespace lift {
namespace {

using test::bivar_monomial;
using test::naive_pow;
using test::random_residue;
using test::random_unit;
using test::Term;
using test::trivar_monomial;
using u64 = std::uint64_t;

using test::kWordPrimes;
// Fixed, so a failing case comes back on the next run; later tests add a small offset to get a
// different random stream.
constexpr u64 kSeed = 20261222;
constexpr u64 kJunk = test::kSentinel;  // marks words a routine must not write

std::string trace(std::int64_t p, int it) {
    return "p=" + std::to_string(p) + " it=" + std::to_string(it) + " seed=" + std::to_string(kSeed);
}

// Z[e] = zeta^e for e = 0 ... n - 1, so a caller whose largest z exponent is zmax has to pass zmax
// + 1.
std::vector<u64> powers(u64 zeta, int n, std::int64_t p) {
    std::vector<u64> Z(static_cast<std::size_t>(n));
    for (int e = 0; e < n; ++e) Z[static_cast<std::size_t>(e)] = naive_pow(zeta, e, p);
    return Z;
}

// A coefficient that is p - 1 one time in four, any other non-zero residue otherwise.
u64 random_coef(std::mt19937_64& rng, std::int64_t p) {
    // The largest residue is drawn often because it drives the products to the top of their range,
    // where a reduction is most likely to go wrong.
    return rng() % 4 == 0 ? static_cast<u64>(p) - 1 : random_unit(rng, p);
}

// Parallel arrays: coef[i] belongs to mon[i], so both must keep the same length and be reordered
// together.
struct Sparse {
    std::vector<u64> coef;
    std::vector<std::int64_t> mon;

    [[nodiscard]] lift::SparseView view() const { return {coef, mon}; }
};

// Up to `terms` distinct trivariate terms, sorted by monomial, exponents up to the bounds.
Sparse random_trivar(std::mt19937_64& rng, int terms, int xmax, int ymax, int zmax, std::int64_t p) {
    std::vector<std::int64_t> mon;
    for (int i = 0; i < terms; ++i)
        mon.push_back(trivar_monomial(static_cast<std::int64_t>(rng() % (xmax + 1)),
                                      static_cast<std::int64_t>(rng() % (ymax + 1)),
                                      static_cast<std::int64_t>(rng() % (zmax + 1))));
    // z sits in the low 21 bits of the packed word, so sorting puts terms with equal (x, y) side
    // by side, as the runs in cancel_some_runs require. Duplicates go before the coefficients are
    // drawn; with bounds 4, 4, 0, for example, 299 draws leave at most 5 * 5 * 1 = 25 terms.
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
        // [i, j) is one run: shifting out the 21 bits of z leaves the (x, y) part, which is equal
        // throughout it.
        std::size_t j = i + 1;
        while (j < n && (a.mon[j] >> 21) == (a.mon[i] >> 21)) ++j;
        // A run of one term cannot vanish, because a non-zero coefficient times a power of zeta !=
        // 0 is non-zero modulo a prime.
        if (j - i >= 2 && rng() % 3 == 0) {
            u64 s = 0;
            for (std::size_t k = i; k + 1 < j; ++k)
                s = (s + test::naive_mulmod(a.coef[k], naive_pow(zeta, static_cast<int>(a.mon[k] & 0x1fffff), p), p)) %
                    P;
            const auto inv = static_cast<u64>(
                modinv64s(static_cast<std::int64_t>(naive_pow(zeta, static_cast<int>(a.mon[j - 1] & 0x1fffff), p)), p));
            // Solves s + c zeta^e = 0 for the last term, e being its z exponent. With p = 7, zeta
            // = 2 and the run 3 + c z, s is 3, the inverse of 2 is 4 and c = (7 - 3) * 4 mod 7 =
            // 2; indeed 3 + 2 * 2 = 7 = 0.
            const u64 c = test::naive_mulmod((P - s) % P, inv, p);
            // c is 0 when the other terms already cancel among themselves. Storing it would put a
            // zero coefficient into the input, so such a run keeps its last term and does not
            // vanish.
            if (c != 0) a.coef[j - 1] = c;
        }
        i = j;
    }
}

// The buffers have one word more than the input has terms, so B[k] exists even when no terms merge
// and k = n. It must still be junk, which shows that nothing was written past the returned count.
// Terms come back in output order, so comparing the result checks the order as well.
std::vector<Term> trivar_image(const Sparse& a, const std::vector<u64>& Z, std::int64_t p) {
    const int n = static_cast<int>(a.coef.size());
    std::vector<u64> B(a.coef.size() + 1, kJunk);
    std::vector<std::int64_t> Y(a.coef.size() + 1, -1);
    const int k = poltrivar3eval64s(a.view(), Z.data(), B.data(), Y.data(), lift::Modulus(static_cast<u64>(p)));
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
    EXPECT_EQ(poltrivar3eval64s(lift::SparseView{}, Z, B, Y, lift::Modulus(2147483647)), 0);
    EXPECT_EQ(B[0], kJunk);
    EXPECT_EQ(Y[0], -1);
}

TEST(TrivarImage, CancellingPartIsDropped) {
    // x y^2 (c z + (p - c zeta)) + 5 x^2 z^3 + 7 x^2 y: the x y^2 part vanishes at zeta.
    for (std::int64_t p : kWordPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<u64>(p);
        const u64 zeta = P - 3, c = P - 1;
        // Modulo p, zeta is -3 and c is -1, so c zeta = 3 and the x y^2 run gives (p - 3) + 3 = 0.
        // In the last term zeta^3 = -27, hence the factor p - 27 in the expected value.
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
    // An exponent of 2^21 - 1 fills its packed field, so a shift or mask one bit off would lose a
    // bit or spill into the neighbouring variable. The z exponents stay at 2 or below, so three
    // powers are enough.
    constexpr std::int64_t top = (1 << 21) - 1;
    const std::int64_t p = 0x5700000000000001LL;
    const Sparse a{{3, 4, static_cast<u64>(p) - 1, 9},
                   {trivar_monomial(0, top, 2), trivar_monomial(top, 0, 0), trivar_monomial(top, top, 0),
                    trivar_monomial(top, top, 2)}};
    const auto Z = powers(5, 3, p);
    EXPECT_EQ(trivar_image(a, Z, p), test::naive_trivar_at(a.coef, a.mon, 5, p));
    // In the image x starts at bit 31, not at bit 21, so the fields have to be repacked and not
    // just shifted down. The last two terms merge here, with value (p - 1) + 9 * 25 = 224.
    EXPECT_EQ(trivar_image(a, Z, p).back().mon, (top << 31) | top);
}

TEST(TrivarImage, MatchesNaiveSubstitution) {
    std::mt19937_64 rng(kSeed);
    for (std::int64_t p : kWordPrimes)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(trace(p, it));
            // zeta must not be 0 here, since cancel_some_runs inverts its powers.
            const u64 zeta = it % 8 == 0 ? static_cast<u64>(p) - 1 : it % 8 == 1 ? 1 : random_unit(rng, p);
            const int zmax = static_cast<int>(rng() % 9);
            Sparse a = random_trivar(rng, static_cast<int>(rng() % 300), 4, 4, zmax, p);
            cancel_some_runs(rng, a, zeta, p);
            const auto Z = powers(zeta, zmax + 1, p);
            const auto want = test::naive_trivar_at(a.coef, a.mon, zeta, p);
            ASSERT_EQ(trivar_image(a, Z, p), want);
            // In place: output over the input arrays.
            Sparse b = a;
            // The view reads the arrays that receive the output, so the routine must not overwrite
            // a term it has yet to read.
            const int k =
                poltrivar3eval64s(b.view(), Z.data(), b.coef.data(), b.mon.data(), lift::Modulus(static_cast<u64>(p)));
            ASSERT_EQ(k, static_cast<int>(want.size()));
            for (int i = 0; i < k; ++i)
                EXPECT_EQ((Term{b.mon[static_cast<std::size_t>(i)], b.coef[static_cast<std::size_t>(i)]}),
                          want[static_cast<std::size_t>(i)]);
        }
}

TEST(TrivarImage, ZeroPointKeepsTheFreeTerms) {
    const std::int64_t p = 0xc0000001LL;
    std::mt19937_64 rng(kSeed + 1);
    // At zeta = 0 a run is worth just its z^0 coefficient, and a run without such a term has to be
    // dropped.
    const Sparse a = random_trivar(rng, 200, 3, 3, 5, p);
    EXPECT_EQ(trivar_image(a, powers(0, 6, p), p), test::naive_trivar_at(a.coef, a.mon, 0, p));
}

// polbivareval64s into d + 1 words of junk (plus a guard word that must survive).
std::vector<u64> bivar_image(const Sparse& a, const std::vector<u64>& Z, int d, std::int64_t p, int* deg) {
    // For d = -1 the buffer is the guard word alone and the returned vector is empty. Starting
    // from junk forces the routine to clear the coefficients that no term reaches.
    std::vector<u64> out(static_cast<std::size_t>(d + 2), kJunk);
    *deg = polbivareval64s(a.view(), Z.data(), out.data(), d, lift::Modulus(static_cast<u64>(p)));
    EXPECT_EQ(out.back(), kJunk);
    out.pop_back();
    return out;
}

// Degree of a dense coefficient list, -1 when it is all zero or empty.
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
    for (std::int64_t p : kWordPrimes) {
        SCOPED_TRACE(p);
        const auto P = static_cast<u64>(p);
        const u64 zeta = random_unit(rng, p);
        Sparse a;
        for (int e = 0; e <= 2; ++e) {
            const u64 c = random_coef(rng, p);
            // Together with the z^3 term this is c z^2 (z - zeta). Neither c nor zeta is 0, so the
            // difference lies in 1 ... p - 1 and is a proper residue.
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
    for (std::int64_t p : kWordPrimes) {
        SCOPED_TRACE(p);
        // The x-degrees run 2 2, 0, 2, 0, 2: degree 2 comes in three separate runs and degree 0 in
        // two, so a later run must add to the stored word, not replace it. Degrees 1 and 3 get no
        // term and must read 0.
        Sparse a{{},
                 {bivar_monomial(2, 0), bivar_monomial(2, 1), bivar_monomial(0, 0), bivar_monomial(2, 3),
                  bivar_monomial(0, 5), bivar_monomial(2, 2)}};
        for (std::size_t i = 0; i < a.mon.size(); ++i) a.coef.push_back(random_coef(rng, p));
        const u64 zeta = random_unit(rng, p);
        int deg = 7;
        const auto got = bivar_image(a, powers(zeta, 6, p), 3, p, &deg);
        const auto want = test::naive_bivar_at(a.coef, a.mon, zeta, 3, p);
        EXPECT_EQ(got, want);
        // Random coefficients could cancel at zeta, so the expected degree is taken from the
        // reference and not fixed at 2.
        EXPECT_EQ(deg, top_of(want));
    }
}

TEST(BivarImage, LongRunsOfLargestProducts) {
    // Every coefficient and every power p - 1: each product is (p - 1)^2 = 1 mod p with the
    // largest high word, so a run of length L gives L mod p. Degree 0 appears twice.
    const int lengths[] = {1, 2, 3, 4, 5, 1000, 1001, 100000};
    for (std::int64_t p : kWordPrimes) {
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
            // Stored unreduced, which is right only for primes above the longest run, 100000.
            want.push_back(static_cast<u64>(lengths[e]));
        }
        // Degree 0 returns after degree 7 has been written, so its word must grow from 1 to 1 + 7
        // = 8.
        for (int k = 0; k < 7; ++k) {
            a.coef.push_back(P1);
            a.mon.push_back(bivar_monomial(0, k));
        }
        want[0] += 7;
        want.push_back(0);  // bound 8, above the largest degree
        int deg = 0;
        // The table holds p - 1 at all 64 places, unlike true powers of p - 1, which alternate
        // between 1 and p - 1. That makes the random exponents irrelevant to the sums.
        EXPECT_EQ(bivar_image(a, std::vector<u64>(64, P1), 8, p, &deg), want);
        EXPECT_EQ(deg, 7);
    }
}

TEST(BivarImage, MatchesNaiveSubstitution) {
    std::mt19937_64 rng(kSeed + 5);
    for (std::int64_t p : kWordPrimes)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(trace(p, it));
            const auto P = static_cast<u64>(p);
            const int xmax = static_cast<int>(rng() % 6), zmax = static_cast<int>(rng() % 40);
            const u64 zeta = it % 4 == 0 ? P - 1 : it % 4 == 1 ? 0 : random_unit(rng, p);
            Sparse a;
            const int terms = static_cast<int>(rng() % 3000);
            // Unlike in random_trivar, monomials may repeat and coefficients may be 0.
            for (int i = 0; i < terms; ++i) {
                a.coef.push_back(rng() % 2 ? P - 1 : random_residue(rng, p));
                a.mon.push_back(bivar_monomial(static_cast<std::int64_t>(rng() % (xmax + 1)),
                                               static_cast<std::int64_t>(rng() % (zmax + 1))));
            }
            if (it % 3 != 0) {  // sorted, as the images come; otherwise runs of any length anywhere
                // Sorting indices keeps each coefficient with its monomial. Equal monomials may
                // end up in either order, which leaves their sum unchanged.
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
            // Half the time the bound is one above xmax, and the top word must then come out as 0.
            const int d = xmax + static_cast<int>(rng() % 2);
            int deg = 0;
            const auto want = test::naive_bivar_at(a.coef, a.mon, zeta, d, p);
            ASSERT_EQ(bivar_image(a, powers(zeta, zmax + 1, p), d, p, &deg), want);
            EXPECT_EQ(deg, top_of(want));
        }
}

}  // namespace
}  // namespace lift
