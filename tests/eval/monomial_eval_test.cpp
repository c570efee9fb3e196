#include "eval/monomial_eval.hpp"

#include "arith/residue.hpp"
#include "tests/support/eval_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using Exps = std::vector<int>;
using Image = std::map<std::int64_t, std::uint64_t>;  // kept monomial -> nonzero coefficient

using test::evalnext;
using test::evalnext2;
using test::ImageCounts;
using test::kTestPrimes;

// Exponents e[0] (x1) ... e[n-1] packed in fields of width w, x1 on top (and free to use the
// spare bits above the fields).
std::int64_t pack(const Exps& e, int w) {
    std::int64_t m = 0;
    for (int x : e) m = (m << w) + x;
    return m;
}

// The kept exponents of e (all but x_b ... x_c, 1-based) packed as the engine packs them.
std::int64_t pack_kept(const Exps& e, int b, int c) {
    Exps k;
    for (int v = 1; v <= static_cast<int>(e.size()); ++v)
        if (v < b || v > c) k.push_back(e[v - 1]);
    return pack(k, 63 / static_cast<int>(k.size()));
}

// A sparse polynomial with its exponent vectors kept beside the packed words.
struct Poly {
    int nv;
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    std::vector<Exps> exps;
    int count() const { return static_cast<int>(coef.size()); }
};

// Up to n random terms with exponents 0 ... deg, nonzero coefficients, sorted by monomial
// (each once), so that leading kept variables satisfy the order invariant.
Poly random_poly(std::mt19937_64& rng, int nv, int deg, int n, std::uint64_t p) {
    const int w = 63 / nv;
    std::map<std::int64_t, std::pair<std::uint64_t, Exps>> terms;
    for (int i = 0; i < n; ++i) {
        Exps e(static_cast<std::size_t>(nv));
        for (int& x : e) x = static_cast<int>(rng() % static_cast<unsigned>(deg + 1));
        terms.emplace(pack(e, w), std::pair{1 + rng() % (p - 1), e});
    }
    Poly f{nv, {}, {}, {}};
    for (const auto& [m, ce] : terms) {
        f.mon.push_back(m);
        f.coef.push_back(ce.first);
        f.exps.push_back(ce.second);
    }
    return f;
}

// Power tables T[v-b][e] = beta[v-b]^e for e = 0 ... deg, and the pointer table.
struct Tables {
    std::vector<std::vector<std::uint64_t>> rows;
    std::vector<const std::uint64_t*> ptrs;
};

Tables power_tables(const std::vector<std::uint64_t>& beta, int deg, std::uint64_t p) {
    Tables t;
    for (std::uint64_t x : beta) {
        std::vector<std::uint64_t> row(static_cast<std::size_t>(deg + 1));
        row[0] = 1;
        for (int e = 1; e <= deg; ++e) row[e] = mul64s(row[e - 1], x, p);
        t.rows.push_back(std::move(row));
    }
    for (const auto& r : t.rows) t.ptrs.push_back(r.data());
    return t;
}

std::vector<std::uint64_t> random_points(std::mt19937_64& rng, int n, std::uint64_t p) {
    std::vector<std::uint64_t> beta(static_cast<std::size_t>(n));
    for (auto& x : beta) x = 2 + rng() % (p - 2);
    return beta;
}

std::uint64_t power(std::uint64_t a, long long e, std::uint64_t p) {
    return static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(a), e, static_cast<std::int64_t>(p)));
}

// Image k of f by direct substitution x_v = beta_v^k.
Image naive_image(const Poly& f, int b, int c, const std::vector<std::uint64_t>& beta, int k, std::uint64_t p) {
    Image img;
    for (int t = 0; t < f.count(); ++t) {
        std::uint64_t x = f.coef[t];
        for (int v = b; v <= c; ++v) x = mul64s(x, power(beta[v - b], 1LL * k * f.exps[t][v - 1], p), p);
        auto& s = img[pack_kept(f.exps[t], b, c)];
        s = add64s(s, x, p);
    }
    std::erase_if(img, [](const auto& e) { return e.second == 0; });
    return img;
}

// The image in arrays as a map; fails unless it is canonical.
Image as_image(const std::uint64_t* coef, const std::int64_t* mon, int n) {
    Image img;
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(coef[i], 0u) << "zero coefficient at " << i;
        if (i > 0) {
            EXPECT_LT(mon[i - 1], mon[i]) << "monomials not increasing at " << i;
        }
        img[mon[i]] = coef[i];
    }
    return img;
}

struct Prepared {
    std::vector<std::uint64_t> ratio;
    std::vector<std::int64_t> kept;
};

Prepared prepare(const Poly& f, int b, int c, const Tables& T, std::uint64_t p) {
    Prepared e{std::vector<std::uint64_t>(f.coef.size()), std::vector<std::int64_t>(f.coef.size())};
    evalinit(std::span(f.mon.data(), f.count()), f.nv, b, c, T.ptrs.data(), e.ratio.data(), e.kept.data(), Modulus(p));
    return e;
}

// One exact case per row: the kept word of a monomial, for f-like and A-like inputs, ranges in
// the middle and at the top, one kept variable, full fields and an x1 grown into the spare bits.
constexpr struct {
    int nv, b, c;
    int e[8];
    std::int64_t kept;
} kKept[] = {
    {5, 3, 5, {3, 5, 7, 1, 2}, (3LL << 31) | 5},                               // f-like, width 31
    {6, 4, 6, {4, 9, 2, 3, 1, 0}, (4LL << 42) | (9LL << 21) | 2},              // A-like, width 21
    {4, 4, 4, {1, 2, 3, 4}, (1LL << 42) | (2LL << 21) | 3},                    // A-like, j = 4
    {4, 2, 3, {6, 1, 2, 5}, (6LL << 31) | 5},                                  // kept on both sides
    {5, 2, 3, {1, 7, 7, 2, 3}, (1LL << 42) | (2LL << 21) | 3},                 // kept on both sides
    {2, 1, 1, {7, 9}, 9},                                                      // one kept, width 63
    {3, 2, 3, {11, 3, 4}, 11},                                                 // one kept at the top
    {3, 1, 1, {4, 3, 2}, (3LL << 31) | 2},                                     // x1 evaluated
    {5, 3, 5, {4095, 4095, 4095, 0, 4095}, (4095LL << 31) | 4095},             // full 12-bit fields
    {4, 3, 4, {32769, 7, 1, 2}, (32769LL << 31) | 7},                          // x1 beyond 15 bits
    {6, 4, 6, {1025, 3, 1023, 0, 0, 0}, (1025LL << 42) | (3LL << 21) | 1023},  // x1 beyond 10 bits
};

TEST(Evalinit, KeptWordsAndRatiosOfSingleMonomials) {
    for (std::uint64_t p : kTestPrimes) {
        std::mt19937_64 rng(p);
        for (const auto& k : kKept) {
            const Exps e(k.e, k.e + k.nv);
            SCOPED_TRACE("p=" + std::to_string(p) + " nv=" + std::to_string(k.nv) + " b=" + std::to_string(k.b) +
                         " c=" + std::to_string(k.c));
            const auto beta = random_points(rng, k.c - k.b + 1, p);
            const int deg = *std::max_element(k.e, k.e + k.nv);
            const Tables T = power_tables(beta, deg, p);
            const std::int64_t mon = pack(e, 63 / k.nv);
            std::uint64_t ratio = 0;
            std::int64_t kept = -1;
            evalinit(std::span(&mon, 1), k.nv, k.b, k.c, T.ptrs.data(), &ratio, &kept, Modulus(p));
            EXPECT_EQ(kept, k.kept);
            EXPECT_EQ(kept, pack_kept(e, k.b, k.c));
            std::uint64_t want = 1;
            for (int v = k.b; v <= k.c; ++v) want = mul64s(want, power(beta[v - k.b], e[v - 1], p), p);
            EXPECT_EQ(ratio, want);
        }
    }
}

TEST(Evalnext, CountZeroReadsNothing) {
    std::uint64_t coef = 7, ratio = 3, out[2] = {11, 11};
    std::int64_t kept = 5, mons[2] = {13, 13};
    evalinit(std::span(&kept, 0), 3, 2, 2, nullptr, &ratio, &kept, Modulus(7));
    EXPECT_EQ(evalnext(&coef, &kept, &ratio, 0, out, mons, 7), 0);
    EXPECT_EQ(evalnext2(&coef, &kept, &ratio, 0, out, out + 1, mons, mons + 1, 7, 0), ImageCounts{});
    EXPECT_EQ(coef, 7u);
    EXPECT_EQ(ratio, 3u);
    EXPECT_EQ(kept, 5);
    EXPECT_EQ(out[0], 11u);
    EXPECT_EQ(mons[1], 13);
}

// Runs of kept monomials 5, 8, 9, 12 with ratios 2/3, 2/3, 1 and 5/5: the run of 5 cancels in
// the earlier image only, the run of 8 in the later image only, the run of 12 in both.
TEST(Evalnext, CancellingRuns) {
    for (std::uint64_t p : kTestPrimes) {
        if (p < 100) continue;  // the table's values are meant as integers
        SCOPED_TRACE(p);
        const std::int64_t kept[] = {5, 5, 8, 8, 9, 12, 12};
        const std::uint64_t ratio[] = {2, 3, 2, 3, 1, 5, 5};
        const std::uint64_t start[] = {3, p - 2, 9, p - 4, 1, 7, p - 7};
        const std::uint64_t after2[] = {12, p - 18, 36, p - 36, 1, 175, p - 175};
        const Image earlier{{8, 6}, {9, 1}}, later{{5, p - 6}, {9, 1}};

        std::vector<std::uint64_t> coef(start, start + 7), c1(7), c2(7);
        std::vector<std::int64_t> m1(7), m2(7);
        const std::optional<ImageCounts> k =
            evalnext2(coef.data(), kept, ratio, 7, c1.data(), c2.data(), m1.data(), m2.data(), p, 7);
        ASSERT_EQ(k, (ImageCounts{2, 2}));
        EXPECT_EQ(as_image(c1.data(), m1.data(), k->earlier), earlier);
        EXPECT_EQ(as_image(c2.data(), m2.data(), k->later), later);
        EXPECT_EQ(coef, std::vector<std::uint64_t>(after2, after2 + 7));

        coef.assign(start, start + 7);
        const int k1 = evalnext(coef.data(), kept, ratio, 7, c1.data(), m1.data(), p);
        EXPECT_EQ(as_image(c1.data(), m1.data(), k1), earlier);
        const int k2 = evalnext(coef.data(), kept, ratio, 7, c2.data(), m2.data(), p);
        EXPECT_EQ(as_image(c2.data(), m2.data(), k2), later);
        EXPECT_EQ(coef, std::vector<std::uint64_t>(after2, after2 + 7));
    }
}

// Terms without evaluated exponents have ratio 1: their coefficients never change and every
// image shows them unchanged.
TEST(Evalnext, RatioOneTermsStayConstant) {
    for (std::uint64_t p : kTestPrimes) {
        SCOPED_TRACE(p);
        std::mt19937_64 rng(p + 1);
        const int nv = 6, w = 63 / nv;
        const Tables T = power_tables(random_points(rng, 4, p), 5, p);
        Poly f{nv, {}, {}, {}};
        for (int x1 = 0; x1 < 4; ++x1)
            for (int x2 = 0; x2 < 3; ++x2) {
                const Exps e{x1, x2, 0, 0, 0, 0};
                f.exps.push_back(e);
                f.mon.push_back(pack(e, w));
                f.coef.push_back(1 + rng() % (p - 1));
            }
        const Prepared e = prepare(f, 3, 6, T, p);
        Image want;
        for (int t = 0; t < f.count(); ++t) {
            EXPECT_EQ(e.ratio[t], 1u);
            want[pack_kept(f.exps[t], 3, 6)] = f.coef[t];
        }
        auto coef = f.coef;
        std::vector<std::uint64_t> c1(coef.size()), c2(coef.size());
        std::vector<std::int64_t> m1(coef.size()), m2(coef.size());
        for (int step = 0; step < 3; ++step) {
            const int k = evalnext(coef.data(), e.kept.data(), e.ratio.data(), f.count(), c1.data(), m1.data(), p);
            EXPECT_EQ(as_image(c1.data(), m1.data(), k), want);
            const auto k2 = evalnext2(coef.data(), e.kept.data(), e.ratio.data(), f.count(), c1.data(), c2.data(),
                                      m1.data(), m2.data(), p, f.count());
            ASSERT_TRUE(k2.has_value());
            EXPECT_EQ(as_image(c1.data(), m1.data(), k2->earlier), want);
            EXPECT_EQ(as_image(c2.data(), m2.data(), k2->later), want);
        }
        EXPECT_EQ(coef, f.coef);
    }
}

// An image of more terms than the room: the failure, no word written past the room, and the
// coefficients advanced all the same.
TEST(Evalnext2, ImageAboveCapacityFails) {
    // Three runs, of which the run of 4 cancels in the earlier image only: 2 and 3 terms.
    const std::uint64_t p = 2147483647;
    const std::int64_t kept[] = {1, 4, 4, 6};
    const std::uint64_t ratio[] = {1, 1, 2, 1};
    const std::uint64_t start[] = {1, p - 2, 1, 1};  // run of 4: (p-2) + 2 = 0, then (p-2) + 4 = 2
    const std::uint64_t after[] = {1, p - 2, 4, 1};
    for (int max : {0, 1, 2, 3}) {
        SCOPED_TRACE(max);
        std::vector<std::uint64_t> coef(start, start + 4), c1(4, test::kSentinel), c2(4, test::kSentinel);
        std::vector<std::int64_t> m1(4, -1), m2(4, -1);
        const std::optional<ImageCounts> k =
            evalnext2(coef.data(), kept, ratio, 4, c1.data(), c2.data(), m1.data(), m2.data(), p, max);
        if (max >= 3) {
            EXPECT_EQ(k, (ImageCounts{2, 3}));
        } else {
            EXPECT_FALSE(k.has_value());
        }
        EXPECT_EQ(c1[static_cast<std::size_t>(std::min(max, 2))], test::kSentinel);
        EXPECT_EQ(m2[static_cast<std::size_t>(std::min(max, 3))], -1);
        EXPECT_EQ(coef, std::vector<std::uint64_t>(after, after + 4));
    }
}

// The shapes of the lifting step: f-like inputs keep (x1, x2) of nv = j - 1 variables and
// evaluate x3 ... x_nv; A-like ones keep the three leading fields of nv = j and evaluate the
// rest.
constexpr struct {
    int nv, b, deg, terms;
} kShapes[] = {
    {3, 3, 6, 300}, {5, 3, 5, 800},  {8, 3, 3, 2000}, {11, 3, 2, 3000},  // f-like
    {4, 4, 7, 500}, {6, 4, 4, 1500}, {9, 4, 3, 3000}, {12, 4, 2, 4000},  // A-like
};

TEST(Evalnext, ImagesEqualDirectSubstitution) {
    constexpr int kImages = 6;
    for (std::uint64_t p : kTestPrimes)
        for (const auto& s : kShapes) {
            const auto seed = p ^ (static_cast<std::uint64_t>(s.nv) << 40) ^ static_cast<std::uint64_t>(s.b);
            std::mt19937_64 rng(seed);
            SCOPED_TRACE("p=" + std::to_string(p) + " nv=" + std::to_string(s.nv) + " b=" + std::to_string(s.b) +
                         " seed=" + std::to_string(seed));
            const Poly f = random_poly(rng, s.nv, s.deg, s.terms, p);
            const auto beta = random_points(rng, s.nv - s.b + 1, p);
            const Tables T = power_tables(beta, s.deg, p);
            const Prepared e = prepare(f, s.b, s.nv, T, p);
            const std::size_t n = f.coef.size();
            std::vector<std::uint64_t> c1(n), c2(n);
            std::vector<std::int64_t> m1(n), m2(n);

            auto one = f.coef;  // advanced by evalnext
            auto two = f.coef;  // advanced by evalnext2
            for (int k = 1; k <= kImages; ++k) {
                const Image want = naive_image(f, s.b, s.nv, beta, k, p);
                const int cnt = evalnext(one.data(), e.kept.data(), e.ratio.data(), f.count(), c1.data(), m1.data(), p);
                ASSERT_EQ(as_image(c1.data(), m1.data(), cnt), want) << "evalnext, image " << k;
                if (k % 2 == 0) continue;
                const Image want2 = naive_image(f, s.b, s.nv, beta, k + 1, p);
                const auto k2 = evalnext2(two.data(), e.kept.data(), e.ratio.data(), f.count(), c1.data(), c2.data(),
                                          m1.data(), m2.data(), p, f.count());
                ASSERT_TRUE(k2.has_value());
                ASSERT_EQ(as_image(c1.data(), m1.data(), k2->earlier), want) << "evalnext2, image " << k;
                ASSERT_EQ(as_image(c2.data(), m2.data(), k2->later), want2) << "evalnext2, image " << k + 1;
            }
            EXPECT_EQ(one, two);
        }
}

// Two double steps give the images of four single steps in the order earlier, later, earlier,
// later, term for term, and leave the same coefficients.
TEST(Evalnext2, TwoDoubleStepsEqualFourSingleSteps) {
    for (std::uint64_t p : kTestPrimes)
        for (const auto& s : kShapes) {
            const auto seed = p * 31 + static_cast<std::uint64_t>(s.nv);
            std::mt19937_64 rng(seed);
            SCOPED_TRACE("p=" + std::to_string(p) + " nv=" + std::to_string(s.nv) + " seed=" + std::to_string(seed));
            const Poly f = random_poly(rng, s.nv, s.deg, s.terms, p);
            const Tables T = power_tables(random_points(rng, s.nv - s.b + 1, p), s.deg, p);
            const Prepared e = prepare(f, s.b, s.nv, T, p);
            const std::size_t n = f.coef.size();
            auto one = f.coef, two = f.coef;
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<std::uint64_t> a1(n), a2(n), b1(n), b2(n);
                std::vector<std::int64_t> ma1(n), ma2(n), mb1(n), mb2(n);
                const int ka1 =
                    evalnext(one.data(), e.kept.data(), e.ratio.data(), f.count(), a1.data(), ma1.data(), p);
                const int ka2 =
                    evalnext(one.data(), e.kept.data(), e.ratio.data(), f.count(), a2.data(), ma2.data(), p);
                const auto kb = evalnext2(two.data(), e.kept.data(), e.ratio.data(), f.count(), b1.data(), b2.data(),
                                          mb1.data(), mb2.data(), p, f.count());
                ASSERT_EQ(kb, (ImageCounts{ka1, ka2})) << "pass " << pass;
                a1.resize(static_cast<std::size_t>(ka1));
                ma1.resize(static_cast<std::size_t>(ka1));
                a2.resize(static_cast<std::size_t>(ka2));
                ma2.resize(static_cast<std::size_t>(ka2));
                b1.resize(static_cast<std::size_t>(ka1));
                mb1.resize(static_cast<std::size_t>(ka1));
                b2.resize(static_cast<std::size_t>(ka2));
                mb2.resize(static_cast<std::size_t>(ka2));
                EXPECT_EQ(a1, b1);
                EXPECT_EQ(ma1, mb1);
                EXPECT_EQ(a2, b2);
                EXPECT_EQ(ma2, mb2);
                EXPECT_EQ(one, two);
            }
        }
}

}  // namespace
}  // namespace lift
