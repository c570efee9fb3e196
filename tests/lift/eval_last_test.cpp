/*
 * Tests the evaluation of a packed sparse polynomial at a value of its last variable, and then the
 * problem built for the lifting. evalbeta fills a table of powers, and polneval1 uses it to scale
 * the terms, add those that become alike and repack the rest. Small cases have results worked out
 * by hand, while random ones are compared with plain reference routines. Monomials give each of n
 * variables 63 / n bits with x1 highest, so dropping a variable also changes the field width. The
 * problem tests depend on a shared random stream and call seed_random before each build.
 */
#include "poly/eval_last.hpp"

#include "driver/problem.hpp"
#include "poly/monomial.hpp"
#include "poly/random.hpp"
#include "poly/sparse.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace lift {
namespace {

using test::kSparsePrimes;

// The degree argument is the highest exponent, so -1 writes nothing and 0 writes only w[0] = 1.
// The highest power used, 3^5 = 243, is below the smallest modulus, 251, so one list of expected
// values serves all three primes.
TEST(EvalBeta, PowerTables) {
    for (const std::int64_t p : {std::int64_t{251}, std::int64_t{2147483647}, std::int64_t{0x7fffffffffffffe7}}) {
        SCOPED_TRACE(p);
        const ModRecip R = recip1(static_cast<std::uint64_t>(p));
        // 77 is no power of 3, so an entry that still holds it was not written.
        std::uint64_t w[7] = {77, 77, 77, 77, 77, 77, 77};
        evalbeta(w, -1, 3, R);
        EXPECT_EQ(w[0], 77u);
        evalbeta(w, 0, 3, R);
        EXPECT_EQ(w[0], 1u);
        EXPECT_EQ(w[1], 77u);
        evalbeta(w, 5, 3, R);
        const std::uint64_t want[] = {1, 3, 9, 27, 81, 243, 77};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(w[i], want[i]) << i;
    }
}

TEST(EvalBeta, RandomValuesAgainstRepeatedMultiplication) {
    std::mt19937_64 rng(31);
    for (const std::int64_t p : kSparsePrimes) {
        const auto P = static_cast<std::uint64_t>(p);
        const ModRecip R = recip1(P);
        const std::uint64_t beta = rng() % P;
        // Degree 64 needs 65 entries, for the exponents 0 to 64.
        std::vector<std::uint64_t> w(65);
        evalbeta(w.data(), 64, beta, R);
        std::uint64_t x = 1;
        // x is compared before it is multiplied, so w[0] must be 1 whatever beta is, even 0.
        for (int i = 0; i <= 64; ++i) {
            ASSERT_EQ(w[static_cast<std::size_t>(i)], x) << "p=" << p << " beta=" << beta << " i=" << i;
            // The product of two residues can exceed 64 bits, so it is formed in 128 bits before
            // the reduction.
            x = static_cast<std::uint64_t>(static_cast<unsigned __int128>(x) * beta % P);
        }
    }
}

// polneval1 of the given terms at x_n = 3 (powers up to 20).
struct Image {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
};
Image eval_at_3(const std::vector<std::uint64_t>& coef, const std::vector<std::int64_t>& mons, int n, std::int64_t p) {
    // Indexed by the exponent of x_n, so the inputs may not exceed degree 20 in that variable.
    std::uint64_t powers[21];
    evalbeta(powers, 20, 3, recip1(static_cast<std::uint64_t>(p)));
    // One entry more than the input has terms: if nothing merges or cancels, the result fills
    // coef.size() entries and the marker behind it can still be read.
    Image img{std::vector<std::uint64_t>(coef.size() + 1, 0xdead), std::vector<std::int64_t>(coef.size() + 1, -7)};
    const int r = polneval1(coef.data(), mons.data(), static_cast<int>(coef.size()), powers, img.coef.data(),
                            img.mons.data(), n, p);
    EXPECT_EQ(img.coef[static_cast<std::size_t>(r)], 0xdeadu);  // nothing written past the result
    img.coef.resize(static_cast<std::size_t>(r));
    img.mons.resize(static_cast<std::size_t>(r));
    return img;
}

TEST(EvalLast, KnownImages) {
    const std::int64_t p = 2147483647;
    const auto P = static_cast<std::uint64_t>(p);
    const std::uint64_t c = 123456789;
    // Fields are 31 bits wide for two variables and 21 for three. Going from three to two moves x1
    // from bit 42 to bit 31 and x2 from bit 21 to bit 0, which is why the expected monomials are
    // written with other shifts than the inputs. Going from two to one leaves the plain exponent
    // of x1.
    const struct {
        int n;
        std::vector<std::uint64_t> coef;
        std::vector<std::int64_t> mons;
        std::vector<std::uint64_t> want_coef;
        std::vector<std::int64_t> want_mons;
    } kCases[] = {
        // x1^5 x2^2 -> 9c x1^5, x1 alone in a 63-bit field.
        {2, {c}, {(std::int64_t{5} << 31) + 2}, {9 * c % P}, {5}},
        // (p-3) x1 + x1 x2 at x2 = 3: the two terms meet on x1 and cancel.
        {2, {P - 3, 1}, {std::int64_t{1} << 31, (std::int64_t{1} << 31) + 1}, {}, {}},
        // x1^2 x2^4 x3 with 21-bit fields -> 3c x1^2 x2^4 with 31-bit fields.
        {3, {c}, {(std::int64_t{2} << 42) + (std::int64_t{4} << 21) + 1}, {3 * c % P}, {(std::int64_t{2} << 31) + 4}},
        // 2 x2 + 5 x2 x3 + x1 -> 17 x2 + x1.
        {3,
         {2, 5, 1},
         {std::int64_t{1} << 21, (std::int64_t{1} << 21) + 1, std::int64_t{1} << 42},
         {17, 1},
         {1, std::int64_t{1} << 31}},
        // No terms.
        {4, {}, {}, {}, {}},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "n=" << k.n << " t=" << k.coef.size());
        const Image img = eval_at_3(k.coef, k.mons, k.n, p);
        EXPECT_EQ(img.coef, k.want_coef);
        EXPECT_EQ(img.mons, k.want_mons);
    }
}

TEST(EvalLast, EmptyInputLeavesTheOutputAlone) {
    std::uint64_t powers[1] = {1};
    std::uint64_t oc[1] = {5};
    std::int64_t om[1] = {6};
    // With a count of 0 the input pointers may be null; the outputs hold 5 and 6 beforehand to
    // show that they are not touched.
    EXPECT_EQ(polneval1(nullptr, nullptr, 0, powers, oc, om, 3, 2147483647), 0);
    EXPECT_EQ(oc[0], 5u);
    EXPECT_EQ(om[0], 6);
}

TEST(EvalLast, RandomCanonicalInputsAgainstTheNaiveImage) {
    std::mt19937_64 rng(32);
    for (const std::int64_t p : kSparsePrimes) {
        for (const auto& [n, maxdeg, t] :
             {std::tuple{2, 30, 400}, {3, 6, 500}, {4, 3, 300}, {7, 7, 2000}, {12, 4, 3000}}) {
            test::SparseTerms a = test::random_terms(rng, n, maxdeg, t, p);
            // Random terms may repeat a monomial or come unsorted; pol2simp64s brings them into
            // canonical form in place and returns the remaining count, which can be less than t.
            const int ta = pol2simp64s(a.coef.data(), a.mons.data(), t, p);
            a.coef.resize(static_cast<std::size_t>(ta));
            a.mons.resize(static_cast<std::size_t>(ta));
            const auto P = static_cast<std::uint64_t>(p);
            const std::uint64_t beta = rng() % P;
            std::vector<std::uint64_t> powers(static_cast<std::size_t>(maxdeg) + 1);
            evalbeta(powers.data(), maxdeg, beta, recip1(P));
            // No spare room is needed, since evaluating can merge or remove terms but never add
            // one.
            std::vector<std::uint64_t> oc(a.coef.size());
            std::vector<std::int64_t> om(a.coef.size());
            const int r = polneval1(a.coef.data(), a.mons.data(), ta, powers.data(), oc.data(), om.data(), n, p);
            const std::span<const std::uint64_t> c(oc.data(), static_cast<std::size_t>(r));
            const std::span<const std::int64_t> m(om.data(), static_cast<std::size_t>(r));
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " t=" << ta << " beta=" << beta);
            // Form is asserted apart from value, because the comparison through to_map does not
            // look at the order in which the terms were stored.
            ASSERT_TRUE(test::is_canonical(c, m));
            ASSERT_EQ(test::to_map(c, m, p), test::naive_eval_last(test::to_map(a.coef, a.mons, p), n, beta, p));
        }
    }
}

// The problem the driver hands to the lifting: f and g drawn from the stream as every run
// starts it, A = f*g and the images of f and g at x_n = 3.
TEST(TestProblemBuild, FactorsProductAndImages) {
    const struct {
        int n, d, nf, ng;
        std::int64_t p;
    } kCases[] = {{2, 5, 3, 3, 2147483647},
                  {3, 4, 60, 40, 0xc0000001},
                  {5, 3, 200, 300, 0x5700000000000001},
                  {9, 7, 150, 100, 2147483647},
                  {12, 5, 1000, 1000, 2147483647}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "n=" << k.n << " d=" << k.d << " #f=" << k.nf << " #g=" << k.ng
                                        << " p=" << k.p);
        const Params prm{1, k.n, k.d, k.nf, k.ng, k.p};
        // Every case starts from the same stream state, so its problem does not depend on the
        // cases or tests run before it.
        seed_random();
        const TestProblem prob = build_test_problem(prm);
        // The spans refer to storage owned by prob, which must outlive all uses of them below.
        auto span_of = [](const SparsePoly& a) { return std::pair{a.view().coef, a.view().mons}; };
        const auto [fc, fm] = span_of(prob.f);
        const auto [gc, gm] = span_of(prob.g);
        const auto [ac, am] = span_of(prob.A);
        const auto [fic, fim] = span_of(prob.fi);
        const auto [gic, gim] = span_of(prob.gi);
        for (const auto& [c, m] :
             {span_of(prob.f), span_of(prob.g), span_of(prob.A), span_of(prob.fi), span_of(prob.gi)})
            ASSERT_TRUE(test::is_canonical(c, m));
        // Upper bounds only: drawn terms that share a monomial are combined, so a factor can end
        // up with fewer terms than requested.
        ASSERT_LE(prob.f.t, k.nf);
        ASSERT_LE(prob.g.t, k.ng);
        // Monic in x1 of degree d: the largest monomial is x1^d with coefficient 1.
        const int top = field_width(k.n) * (k.n - 1);
        EXPECT_EQ(fm.back(), std::int64_t{k.d} << top);
        EXPECT_EQ(fc.back(), 1u);
        EXPECT_EQ(gm.back(), std::int64_t{k.d} << top);
        const auto f = test::to_map(fc, fm, k.p), g = test::to_map(gc, gm, k.p);
        EXPECT_EQ(test::to_map(ac, am, k.p), test::naive_mul(f, g, k.p));
        // Both images must be in n - 1 variables, as the reference evaluates x_n of the full
        // factor at kAlpha.
        EXPECT_EQ(test::to_map(fic, fim, k.p), test::naive_eval_last(f, k.n, kAlpha, k.p));
        EXPECT_EQ(test::to_map(gic, gim, k.p), test::naive_eval_last(g, k.n, kAlpha, k.p));
        int deg[kDegreeTable];
        polnsparsevecdeg64s(prob.A.mons.get(), prob.A.t, k.n, deg);
        for (int i = 0; i < k.n; ++i) EXPECT_EQ(prob.degA[i], deg[i]) << i;
        // Both factors lead with x1^d and coefficient 1, so x1^(2d) has coefficient 1 in the
        // product and cannot cancel.
        EXPECT_EQ(prob.degA[k.n - 1], 2 * k.d);

        // The same stream state gives the same problem.
        seed_random();
        const TestProblem again = build_test_problem(prm);
        // Fatal on a mismatch, because the comparisons of A below read am.size() entries from the
        // second problem.
        ASSERT_EQ(again.A.t, prob.A.t);
        EXPECT_TRUE(std::equal(am.begin(), am.end(), again.A.mons.get()));
        EXPECT_TRUE(std::equal(ac.begin(), ac.end(), again.A.coef.get()));
        EXPECT_TRUE(std::equal(fic.begin(), fic.end(), again.fi.coef.get()));
        EXPECT_TRUE(std::equal(gim.begin(), gim.end(), again.gi.mons.get()));
    }
}

// Pins actual values. The rebuild check above shows only that a build is repeatable and would
// still pass if the generator or the order of its draws changed.
TEST(TestProblemBuild, TheFirstDrawsOfTheStream) {
    // n = 2, d = 5, three terms: 1600764953 x2, 1058107891 x1^4 x2^4 and x1^5, sorted.
    seed_random();
    const TestProblem prob = build_test_problem(Params{1, 2, 5, 3, 3, 2147483647});
    ASSERT_EQ(prob.f.t, 3);
    // Two variables have 31-bit fields, so x2 is 1, x1^4 x2^4 is (4 << 31) + 4 and x1^5 is 5 <<
    // 31, already in ascending order.
    const std::int64_t wm[] = {1, (std::int64_t{4} << 31) + 4, std::int64_t{5} << 31};
    const std::uint64_t wc[] = {1600764953, 1058107891, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prob.f.mons[i], wm[i]) << i;
        EXPECT_EQ(prob.f.coef[i], wc[i]) << i;
    }
}

}  // namespace
}  // namespace lift
