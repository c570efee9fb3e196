/*
 * Checks the reading of polynomials from text, their writing, the comparison of a product f * g
 * with a given polynomial, and the seeding of the random stream. Where a whole text should be
 * readable, read_all runs read_terms once, makes the terms canonical and returns a map to compare
 * with an expected one; the refusal and resuming tests call read_terms themselves to see its
 * status, error and cursor. Writing keeps its place in a TermWriter across calls, as reading does
 * in a TermCursor. The product checks build their expected answers with the naive reference
 * routines. The last test changes the shared run_stream and resets it before it ends.
 */
#include "sparse/poly_text.hpp"

#include "base/random.hpp"
#include "sparse/monomial.hpp"
#include "sparse/product_check.hpp"
#include "sparse/sparse.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::SparseMap;

// The terms of a whole text (ending with `end`), canonical; fails the test on a fault.
SparseMap read_all(const std::string& text, int m, std::int64_t p, char end = ';') {
    // A term takes at least one character, so text.size() + 1 entries cannot run out and a single
    // call must end in kDone, not kFull.
    std::vector<std::uint64_t> coef(text.size() + 1);
    std::vector<std::int64_t> mons(text.size() + 1);
    TermCursor at;
    std::size_t count = 0;
    TextError error;
    const ReadStatus s = read_terms(text, m, Modulus(static_cast<std::uint64_t>(p)), end, &at,
                                    {coef.data(), mons.data(), coef.size(), &count}, &error);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function returning
    // void. After a fault the helper therefore carries on with whatever count it has.
    EXPECT_EQ(s, ReadStatus::kDone) << text << ": " << error.what;
    // Works in place: the arrays are reordered and combined, and only the first `count` entries,
    // by the returned count, are meaningful afterwards.
    count = canonical_terms(coef.data(), mons.data(), count, Modulus(static_cast<std::uint64_t>(p)));
    EXPECT_TRUE(test::is_canonical({coef.data(), count}, {mons.data(), count}));
    return test::to_map({coef.data(), count}, {mons.data(), count}, p);
}

// Expected coefficients are residues in 0 ... p - 1. In the case with blanks and comments, -3
// becomes 4 mod 7, and x2^0 is the monomial 0, so it gives the constant term 1.
TEST(PolyText, ReadsTheExpandedForm) {
    const std::int64_t x1 = test::pack(std::vector<std::int64_t>{1, 0, 0});
    const std::int64_t x2 = test::pack(std::vector<std::int64_t>{0, 1, 0});
    const std::int64_t x3 = test::pack(std::vector<std::int64_t>{0, 0, 1});
    // A monomial's key is the sum of its exponents times the keys of the variables, so x1^2*x2 is
    // 2 * x1 + x2. The sign goes into the coefficient: -x3 is stored as 6 mod 7.
    EXPECT_EQ(read_all("3*x1^2*x2 - x3 + 5;", 3, 7), (SparseMap{{0, 5}, {x3, 6}, {2 * x1 + x2, 3}}));
    // Like terms combined, a repeated variable's exponents added, zero sums dropped, any order.
    EXPECT_EQ(read_all("x1 + x1*x1 + 2*x2 - x2 + x1^2 - x1 - 0*x3 + 4 - 4;", 3, 7), (SparseMap{{x2, 1}, {2 * x1, 2}}));
    // Blanks, line breaks and comments between any two tokens; a leading sign.
    EXPECT_EQ(read_all(" - 3 *\n x1 # a comment; with + signs\n ^ 2\t*x3\r\n+x2^0 ;", 3, 7),
              (SparseMap{{0, 1}, {2 * x1 + x3, 4}}));
    // The zero polynomial has no terms at all, rather than one term with coefficient 0.
    EXPECT_EQ(read_all("0;", 3, 7), SparseMap{});
    EXPECT_EQ(read_all("-0 + 6;", 3, 7), (SparseMap{{0, 6}}));
    // The end of the text as the end.
    EXPECT_EQ(read_all("x3", 3, 7, '\0'), (SparseMap{{x3, 1}}));
}

TEST(PolyText, ReadsCoefficientsAndExponentsAtTheirLimits) {
    const std::int64_t p = test::kP63;
    const std::string big = std::to_string(p - 1);
    // p - 1 is the largest coefficient that counts as reduced. With one variable the key is the
    // exponent itself, so x1 has key 1.
    EXPECT_EQ(read_all(big + "*x1;", 1, p), (SparseMap{{1, static_cast<std::uint64_t>(p - 1)}}));
    // -(p - 1) is 1 mod p, so the negation has to be right at the very top of the range as well.
    EXPECT_EQ(read_all("-" + big + ";", 1, p), (SparseMap{{0, 1}}));
    // The size of a coefficient is judged by its value, not its number of digits: 29 digits are
    // fine when all but the last are leading zeros.
    EXPECT_EQ(read_all("00000000000000000000000000003;", 2, p), (SparseMap{{0, 3}}));
    // 16 variables: 3 bits a field, exponents up to 7; x1's field is the top one.
    EXPECT_EQ(read_all("x1^7*x16^7;", 16, 5), (SparseMap{{(std::int64_t{7} << 45) + 7, 1}}));
}

// One text that must be refused, with the variables m and prime p to read it under, and the fault,
// byte offset and exact message expected.
struct Refusal {
    const char* text;
    int m;
    std::int64_t p;
    TextFault fault;
    std::size_t at;
    const char* what;
};

TEST(PolyText, RefusesWithTheFaultAndItsOffset) {
    // The offset is that of the offending token. A coefficient's fault points at its digits, not
    // its sign (5 in "x1 - 7;"), an exponent's at the number after '^', and a text that ends too
    // soon at its length (7 for "x1 + x2"). In "x3^4*x3^4" each exponent fits the limit of 7 but
    // their sum 8 does not, so the fault is at the second factor, offset 5.
    const Refusal cases[] = {
        {"3*x1 + ;", 3, 7, TextFault::kSyntax, 7, "expected a term (a coefficient or a variable x1 ... x3), found ';'"},
        {";", 3, 7, TextFault::kSyntax, 0, "expected a term (a coefficient or a variable x1 ... x3), found ';'"},
        {"3 x1;", 3, 7, TextFault::kSyntax, 2, "expected '+', '-' or ';' after a term, found 'x'"},
        {"x1*3;", 3, 7, TextFault::kSyntax, 3, "expected a variable x1 ... x3 after '*', found '3'"},
        {"x1^;", 3, 7, TextFault::kSyntax, 3, "expected an exponent after '^', found ';'"},
        {"x;", 3, 7, TextFault::kSyntax, 1, "expected the index of a variable after 'x', found ';'"},
        {"x1 + x2", 3, 7, TextFault::kSyntax, 7, "expected '+', '-' or ';' after a term, found the end of the text"},
        {"y1;", 3, 7, TextFault::kSyntax, 0, "expected a term (a coefficient or a variable x1 ... x3), found 'y'"},
        {"x1 * * x2;", 3, 7, TextFault::kSyntax, 5, "expected a variable x1 ... x3 after '*', found '*'"},
        {"x1 ++ x2;", 3, 7, TextFault::kSyntax, 4,
         "expected a term (a coefficient or a variable x1 ... x3), found '+'"},
        {"2^3;", 3, 7, TextFault::kSyntax, 1, "expected '+', '-' or ';' after a term, found '^'"},
        {"x1 + \xc3\xa9;", 3, 7, TextFault::kSyntax, 5,
         "expected a term (a coefficient or a variable x1 ... x3), found the byte 0xc3"},
        {"x4;", 3, 7, TextFault::kVariable, 0, "x4 is not one of the 3 variables x1 ... x3"},
        {"1 + x0;", 3, 7, TextFault::kVariable, 4, "x0 is not one of the 3 variables x1 ... x3"},
        {"x99999999999999999999999;", 3, 7, TextFault::kVariable, 0,
         "x99999999999999999999999 is not one of the 3 variables x1 ... x3"},
        {"x2^2097152;", 3, 7, TextFault::kExponent, 3,
         "the exponent 2097152 of x2 is too large for the packing of 3 variables: at most 2097151"},
        {"x1^8;", 16, 7, TextFault::kExponent, 3,
         "the exponent 8 of x1 is too large for the packing of 16 variables: at most 7"},
        {"x3^4*x3^4;", 16, 7, TextFault::kExponent, 5,
         "the exponents of x3 in this term add up to 8, too large for the packing of 16 variables: at most 7"},
        {"7*x1;", 3, 7, TextFault::kCoefficient, 0, "the coefficient 7 is not reduced below p = 7"},
        {"x1 - 7;", 3, 7, TextFault::kCoefficient, 5, "the coefficient 7 is not reduced below p = 7"},
        {"x1 + 99999999999999999999999;", 3, 7, TextFault::kCoefficient, 5,
         "the coefficient 99999999999999999999999 is not reduced below p = 7"},
    };
    for (const Refusal& c : cases) {
        const std::string text = c.text;
        // 16 entries are more than any of these texts has terms, so a full array cannot be the
        // reason that the reading stops.
        std::vector<std::uint64_t> coef(16);
        std::vector<std::int64_t> mons(16);
        TermCursor at;
        std::size_t count = 0;
        TextError error;
        EXPECT_EQ(read_terms(text, c.m, Modulus(static_cast<std::uint64_t>(c.p)), ';', &at,
                             {coef.data(), mons.data(), 16, &count}, &error),
                  ReadStatus::kFault)
            << text;
        EXPECT_EQ(error.fault, c.fault) << text;
        EXPECT_EQ(error.at, c.at) << text;
        EXPECT_EQ(error.what, c.what) << text;
    }
}

TEST(PolyText, NulInsideTheTextIsACharacter) {
    // The length 9 is needed: built from the literal alone, the string would stop at the NUL and
    // hold only "x1 +".
    const std::string text("x1 +\0 x2;", 9);
    std::vector<std::uint64_t> coef(4);
    std::vector<std::int64_t> mons(4);
    TermCursor at;
    std::size_t count = 0;
    TextError error;
    EXPECT_EQ(read_terms(text, 3, Modulus(7), ';', &at, {coef.data(), mons.data(), 4, &count}, &error),
              ReadStatus::kFault);
    EXPECT_EQ(error.at, 4u);
    EXPECT_EQ(error.what, "expected a term (a coefficient or a variable x1 ... x3), found a NUL byte");
}

// Random canonical polynomials written and read back, for every kind of prime and packing.
TEST(PolyText, WriteThenReadGivesThePolynomialBack) {
    std::mt19937_64 rng(20);
    for (const std::int64_t p : test::kTestPrimes)
        for (const int m : {1, 2, 3, 7, 9, 16}) {
            // Exponents must fit the packing: with 16 variables a field has 3 bits, which caps
            // them at 7, while wider fields are held to 40 to keep the polynomials moderate.
            const int top =
                m == 1 ? 1000 : static_cast<int>(std::min<std::int64_t>((std::int64_t{1} << field_width(m)) - 1, 40));
            test::SparseTerms t = test::random_terms(rng, m, top, 300, p);
            const SparseMap want = test::to_map(t.coef, t.mons, p);
            // Going through the map combines repeated monomials and drops zeros, so what is
            // written is canonical and can be compared with what is read back. The view below
            // points into canon, which must outlive it.
            const test::SparseTerms canon = test::terms_of(want);
            const SparseView v{canon.coef, canon.mons};
            // In small chunks, so that the writing stops and goes on many times.
            std::string text;
            TermWriter w;
            // Room for three of the longest terms, so one call writes only part of a long
            // polynomial and w carries the position to the next call.
            std::vector<char> chunk(max_term_chars(m) * 3);
            while (!written(v, w)) text.append(chunk.data(), write_terms(v, m, &w, chunk.data(), chunk.size(), 60));
            // polynomial_text never breaks lines, while the loop above breaks them near 60
            // characters. The two texts must therefore agree exactly when no break was made.
            EXPECT_EQ(text.find("\n  + ") == std::string::npos, polynomial_text(v, m) == text);
            // The writer puts no end mark after the last term, but read_all expects ';'.
            text += ";";
            EXPECT_EQ(read_all(text, m, p), want) << "p=" << p << " m=" << m;
        }
}

// Highest first means by packed key: x1^2*x2, then x1, x3 and the constant. A coefficient 1 is
// left out before a variable, and residues are written as they are, so 6 mod 7 is not turned into
// a minus sign.
TEST(PolyText, WritesHighestFirstInTheExpandedForm) {
    const std::vector<std::int64_t> e210{2, 1, 0}, e001{0, 0, 1}, e100{1, 0, 0};
    const test::SparseTerms t =
        test::terms_of(SparseMap{{0, 5}, {test::pack(e001), 6}, {test::pack(e210), 3}, {test::pack(e100), 1}});
    EXPECT_EQ(polynomial_text({t.coef, t.mons}, 3), "3*x1^2*x2 + x1 + 6*x3 + 5");
    // No terms are written as "0", not as an empty text, which the reader would refuse.
    EXPECT_EQ(polynomial_text({}, 3), "0");
    EXPECT_EQ(monomial_text(test::pack(e210), 3), "x1^2*x2");
    EXPECT_EQ(monomial_text(0, 3), "1");
}

TEST(PolyText, LongLinesBreakBeforeTheirSign) {
    SparseMap P;
    // With one variable the key e is the exponent, so this is 123456 times the sum of x1^0 ...
    // x1^39, several hundred characters and far beyond one line of 50.
    for (int e = 0; e < 40; ++e) P[e] = 123456;
    const test::SparseTerms t = test::terms_of(P);
    std::string text;
    TermWriter w;
    std::vector<char> chunk(4096);
    while (!written({t.coef, t.mons}, w))
        text.append(chunk.data(), write_terms({t.coef, t.mons}, 1, &w, chunk.data(), chunk.size(), 50));
    std::size_t start = 0;
    // start is moved past each line break found, so every line but the last is measured. It stays
    // 0 only if there was no break, which the check after the loop rules out.
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start)) {
        // The width is a target, not a hard limit: a line may run over it by up to one longest
        // term.
        EXPECT_LE(nl - start, 50u + max_term_chars(1));
        EXPECT_EQ(text.compare(nl, 5, "\n  + "), 0);
    }
    EXPECT_GT(start, 0u);  // some line was broken
    // The prime 1000003 is above 123456, so the coefficients come back unchanged.
    EXPECT_EQ(read_all(text + ";", 1, 1000003), P);
}

// A reading stopped by a full array goes on where it stopped and reads the same terms.
TEST(PolyText, AFullArrayStopsAtATermAndTheReadingGoesOn) {
    // Five terms with five different monomials, so each room below makes the reading stop at least
    // once. With room 2 the array is full just before the comment, which the next call has to get
    // past.
    const std::string text = "x1^3 - 2*x2 # note\n + 3*x1*x2 - 4 + x2^5;";
    const SparseMap want = read_all(text, 2, 101);
    for (const std::size_t room : {1, 2, 3}) {
        std::vector<std::uint64_t> coef(room);
        std::vector<std::int64_t> mons(room);
        std::vector<std::uint64_t> all_c;
        std::vector<std::int64_t> all_m;
        // The cursor is declared outside the loop because it alone carries the position from one
        // call to the next. The arrays and count serve a single call each.
        TermCursor at;
        TextError error;
        ReadStatus s;
        do {
            std::size_t count = 0;
            s = read_terms(text, 2, Modulus(101), ';', &at, {coef.data(), mons.data(), room, &count}, &error);
            ASSERT_NE(s, ReadStatus::kFault) << error.what;
            ASSERT_LE(count, room);
            // Only the first count entries belong to this call; later ones may be left over from
            // the call before.
            all_c.insert(all_c.end(), coef.begin(), coef.begin() + static_cast<long>(count));
            all_m.insert(all_m.end(), mons.begin(), mons.begin() + static_cast<long>(count));
        } while (s == ReadStatus::kFull);
        // The final ';' is consumed too, so the cursor ends one past it.
        EXPECT_EQ(at.pos, text.size());
        EXPECT_EQ(test::to_map(all_c, all_m, 101), want) << room;
    }
}

TEST(PolyText, CanonicalTermsTakesEveryOrder) {
    std::mt19937_64 rng(5);
    for (const std::int64_t p : {test::kP7, test::kP63}) {
        test::SparseTerms t = test::random_terms(rng, 4, 6, 2000, p);
        // Must be taken before the loop, because canonical_terms overwrites t.
        const SparseMap want = test::to_map(t.coef, t.mons, p);
        test::SparseTerms up = test::terms_of(want), down = up;
        // Both arrays are reversed alike, so each coefficient stays beside its monomial.
        std::reverse(down.coef.begin(), down.coef.end());
        std::reverse(down.mons.begin(), down.mons.end());
        for (test::SparseTerms* x : {&t, &up, &down}) {
            const std::size_t k =
                canonical_terms(x->coef.data(), x->mons.data(), x->coef.size(), Modulus(static_cast<std::uint64_t>(p)));
            EXPECT_TRUE(test::is_canonical({x->coef.data(), k}, {x->mons.data(), k}));
            EXPECT_EQ(test::to_map({x->coef.data(), k}, {x->mons.data(), k}, p), want);
        }
    }
}

// f * g against a: equal, then a changed in one coefficient, one term more or one less; in
// pieces of a few pairs and of all of them.
TEST(ProductCheck, FindsTheFirstDifference) {
    std::mt19937_64 rng(7);
    for (const std::int64_t p : {test::kP5, test::kP31, test::kP63})
        for (const int m : {2, 5, 9}) {
            const SparseMap F = [&] {
                auto t = test::random_terms(rng, m, 3, 60, p);
                return test::to_map(t.coef, t.mons, p);
            }();
            const SparseMap G = [&] {
                auto t = test::random_terms(rng, m, 3, 40, p);
                return test::to_map(t.coef, t.mons, p);
            }();
            const SparseMap A = test::naive_mul(F, G, p);
            const test::SparseTerms f = test::terms_of(F), g = test::terms_of(G);
            // F has at most 60 terms and G at most 40, so there are at most 2400 pairs and a piece
            // of 2^22 takes them all at once. The answer must not depend on the piece size.
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 22}) {
                const auto cmp = [&](const SparseMap& a) {
                    const test::SparseTerms t = test::terms_of(a);
                    return compare_product({f.coef, f.mons}, {g.coef, g.mons}, {t.coef, t.mons}, m, Modulus(p), piece);
                };
                EXPECT_TRUE(cmp(A).equal());
                auto mid = std::next(A.begin(), static_cast<long>(A.size() / 2));
                SparseMap changed = A;
                changed[mid->first] = (mid->second + 1) % static_cast<std::uint64_t>(p);
                // Canonical terms hold no zero coefficient. If the coefficient was p - 1, adding 1
                // gives 0 and the term has to go; the comparison must still report its monomial.
                if (changed[mid->first] == 0) changed.erase(mid->first);
                ProductComparison c = cmp(changed);
                EXPECT_EQ(c.kind, ProductComparison::kTerm);
                EXPECT_EQ(c.mon, mid->first);
                EXPECT_EQ(c.in_product, mid->second);
                SparseMap fewer = A;
                fewer.erase(mid->first);
                c = cmp(fewer);
                EXPECT_EQ(c.kind, ProductComparison::kTerm);
                // A term missing from a is reported with coefficient 0 on that side.
                EXPECT_EQ(c.in_a, 0u);
                // Monomial 0 is the lowest possible, so this difference must be the first one
                // found. The guard keeps the assignment from overwriting a constant term that the
                // product does have.
                if (A.begin()->first > 0) {  // a constant term that the product lacks
                    SparseMap more = A;
                    more[0] = 1;
                    c = cmp(more);
                    EXPECT_EQ(c.kind, ProductComparison::kTerm);
                    EXPECT_EQ(c.mon, 0);
                }
                SparseMap higher = A;
                // One above the product's highest monomial, so the surplus term shows only after
                // all of the product's terms have matched.
                higher[std::prev(higher.end())->first + 1] = 1;
                EXPECT_FALSE(cmp(higher).equal());
            }
        }
}

// f0 * g0 against A at x_n = alpha, A's image made piece by piece.
TEST(ProductCheck, ComparesWithAnImageMadePieceByPiece) {
    std::mt19937_64 rng(11);
    for (const std::int64_t p : {test::kP7, test::kP31, test::kP63})
        for (const int n : {2, 4, 7}) {
            const auto draw = [&](int t) {
                auto x = test::random_terms(rng, n, 3, t, p);
                return test::to_map(x.coef, x.mons, p);
            };
            const SparseMap F = draw(50), G = draw(30);
            SparseMap A = test::naive_mul(F, G, p);
            // Setting x_n = 3 in both factors and multiplying gives the same as multiplying first
            // and then setting x_n = 3, which is why f0 * g0 can be compared with the image of A.
            const test::SparseTerms f0 = test::terms_of(test::naive_eval_last(F, n, 3, p));
            const test::SparseTerms g0 = test::terms_of(test::naive_eval_last(G, n, 3, p));
            // Powers 3^0 ... 3^6: each factor has degree at most 3 in x_n, so the product has
            // degree at most 6.
            std::vector<std::uint64_t> powers(7);
            for (int e = 0; e < 7; ++e) powers[e] = test::pow_mod(3, e, p);
            const auto cmp = [&](const SparseMap& a) {
                const test::SparseTerms t = test::terms_of(a);
                // Degrees are taken afresh from the polynomial passed in, since a changed A may
                // differ from the product. The comparison gets n - 1 of them, from the second
                // entry on, because x_n is gone from the image.
                std::vector<int> D(n);
                polnsparsevecdeg64s(t.mons.data(), t.size(), n, D.data());
                EvaluatedSource image({t.coef, t.mons}, n, powers.data(), Modulus(p));
                return compare_product({f0.coef, f0.mons}, {g0.coef, g0.mons}, image, D.data() + 1, n - 1, Modulus(p),
                                       5);
            };
            EXPECT_TRUE(cmp(A).equal()) << p << " " << n;
            auto mid = std::next(A.begin(), static_cast<long>(A.size() / 3));
            // Adding 1 to a coefficient whose term has x_n^e changes the image by 3^e at a single
            // monomial. That is not 0 mod p, so the change cannot vanish in the evaluation.
            mid->second = (mid->second + 1) % static_cast<std::uint64_t>(p);
            if (mid->second == 0) A.erase(mid);
            EXPECT_FALSE(cmp(A).equal()) << p << " " << n;
        }
}

TEST(Random, SeededStreamsAreOddAndDifferent) {
    std::vector<std::int64_t> first;
    for (const std::uint64_t S : {0ULL, 1ULL, 2ULL, 5ULL, ~0ULL}) {
        EXPECT_EQ(seeded_state(S) & 1, 1u);
        seed_random(S);
        // Checked before the draw below, which moves the stream on.
        EXPECT_EQ(run_stream.state(), seeded_state(S));
        first.push_back(rand64s(INT64_MAX));
    }
    std::sort(first.begin(), first.end());
    // After sorting, equal values are neighbours, so finding no equal pair means that all the
    // seeds gave different first draws.
    EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());
    // Without an argument the stream returns to its default state 1, which also undoes the seeding
    // for tests run later in the same process.
    seed_random();
    EXPECT_EQ(run_stream.state(), 1u);  // the stream without a seed is as it was
}

}  // namespace
}  // namespace lift
