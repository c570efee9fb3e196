/*
 * Checks the evaluation of a packed sparse polynomial at a value of its last variable. evalbeta
 * first fills a table of powers of that value; polneval1 then multiplies each coefficient by the
 * power its last exponent selects, merges terms that become equal and packs the remaining
 * exponents into the fields for one variable fewer. The table must therefore be built first and
 * reach the largest last exponent. Results are compared with images worked out by hand and with a
 * naive evaluation on maps.
 */
#include "sparse/eval_last.hpp"

#include "sparse/sparse.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace lift {
namespace {

using test::kTestPrimes;

TEST(EvalBeta, PowerTables) {
    for (const std::int64_t p : {std::int64_t{251}, test::kP31, test::kP63}) {
        SCOPED_TRACE(p);
        const Modulus mod(static_cast<std::uint64_t>(p));
        std::uint64_t w[7] = {77, 77, 77, 77, 77, 77, 77};
        // The second argument is the highest power, so d writes d + 1 entries and -1 writes none;
        // the 77s show which entries were left alone.
        evalbeta(w, -1, 3, mod);
        EXPECT_EQ(w[0], 77u);
        evalbeta(w, 0, 3, mod);
        EXPECT_EQ(w[0], 1u);
        EXPECT_EQ(w[1], 77u);
        evalbeta(w, 5, 3, mod);
        // 243 is below 251, the smallest modulus here, so the same table is right for all three.
        // The last 77 shows that writing stops at index 5.
        const std::uint64_t want[] = {1, 3, 9, 27, 81, 243, 77};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(w[i], want[i]) << i;
    }
}

TEST(EvalBeta, RandomValuesAgainstRepeatedMultiplication) {
    std::mt19937_64 rng(31);
    for (const std::int64_t p : kTestPrimes) {
        const auto P = static_cast<std::uint64_t>(p);
        const std::uint64_t beta = rng() % P;
        std::vector<std::uint64_t> w(65);
        evalbeta(w.data(), 64, beta, Modulus(P));
        std::uint64_t x = 1;
        for (int i = 0; i <= 64; ++i) {
            ASSERT_EQ(w[static_cast<std::size_t>(i)], x) << "p=" << p << " beta=" << beta << " i=" << i;
            // The product can need up to 126 bits for a 63-bit prime, so it is formed in 128 bits
            // before the reduction.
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
    std::uint64_t powers[21];
    evalbeta(powers, 20, 3, Modulus(static_cast<std::uint64_t>(p)));
    // Evaluation can merge or drop terms but not add any, so the image fits in coef.size()
    // entries. The extra one keeps index r readable when no term is lost.
    Image img{std::vector<std::uint64_t>(coef.size() + 1, test::kSentinel),
              std::vector<std::int64_t>(coef.size() + 1, test::kIntSentinel)};
    const int r = polneval1(sparse_view(coef.data(), mons.data(), static_cast<int>(coef.size())), powers,
                            img.coef.data(), img.mons.data(), n, Modulus(p));
    EXPECT_EQ(img.coef[static_cast<std::size_t>(r)], test::kSentinel);  // nothing written past the result
    img.coef.resize(static_cast<std::size_t>(r));
    img.mons.resize(static_cast<std::size_t>(r));
    return img;
}

TEST(EvalLast, KnownImages) {
    const std::int64_t p = test::kP31;
    const auto P = static_cast<std::uint64_t>(p);
    const std::uint64_t c = 123456789;
    // The fields have 63 / n bits with x1 on top, and the image is packed for n - 1 variables.
    // From n = 3 to 2 the width grows from 21 to 31, so x1 moves from bit 42 to bit 31 and x2 from
    // bit 21 to bit 0. The wanted keys use the new layout.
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

// With a count of 0 the input arrays may be null. The values 5 and 6 must survive, since no term
// is written.
TEST(EvalLast, EmptyInputLeavesTheOutputAlone) {
    std::uint64_t powers[1] = {1};
    std::uint64_t oc[1] = {5};
    std::int64_t om[1] = {6};
    EXPECT_EQ(polneval1(sparse_view(nullptr, nullptr, 0), powers, oc, om, 3, Modulus(test::kP31)), 0);
    EXPECT_EQ(oc[0], 5u);
    EXPECT_EQ(om[0], 6);
}

TEST(EvalLast, RandomCanonicalInputsAgainstTheNaiveImage) {
    std::mt19937_64 rng(32);
    for (const std::int64_t p : kTestPrimes) {
        for (const auto& [n, maxdeg, t] :
             {std::tuple{2, 30, 400}, {3, 6, 500}, {4, 3, 300}, {7, 7, 2000}, {12, 4, 3000}}) {
            test::SparseTerms a = test::random_terms(rng, n, maxdeg, t, p);
            // The random terms come unsorted and with repeats, so they are sorted and merged
            // first; polneval1 gets them in canonical form.
            const int ta = pol2simp64s(a.coef.data(), a.mons.data(), t, Modulus(p));
            a.coef.resize(static_cast<std::size_t>(ta));
            a.mons.resize(static_cast<std::size_t>(ta));
            const auto P = static_cast<std::uint64_t>(p);
            const std::uint64_t beta = rng() % P;
            // Exponents run from 0 to maxdeg, so maxdeg = 30 needs 31 powers.
            std::vector<std::uint64_t> powers(static_cast<std::size_t>(maxdeg) + 1);
            evalbeta(powers.data(), maxdeg, beta, Modulus(P));
            std::vector<std::uint64_t> oc(a.coef.size());
            std::vector<std::int64_t> om(a.coef.size());
            // n counts the variables before the evaluation; the keys in om are packed for n - 1.
            const int r = polneval1(sparse_view(a.coef.data(), a.mons.data(), ta), powers.data(), oc.data(), om.data(),
                                    n, Modulus(p));
            const std::span<const std::uint64_t> c(oc.data(), static_cast<std::size_t>(r));
            const std::span<const std::int64_t> m(om.data(), static_cast<std::size_t>(r));
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " t=" << ta << " beta=" << beta);
            // Checked apart from the values, because the comparison of maps below does not see the
            // order of the terms.
            ASSERT_TRUE(test::is_canonical(c, m));
            ASSERT_EQ(test::to_map(c, m, p), test::naive_eval_last(test::to_map(a.coef, a.mons, p), n, beta, p));
        }
    }
}

}  // namespace
}  // namespace lift
