// The lane sums against a naive sum of 128-bit products reduced once, on every kernel target,
// at the largest sums (every word q - 1), on random words and on lengths around
// the vector and block widths.
#include "dense/narrow_sums.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using Words = std::vector<std::uint64_t>;
using Words32 = std::vector<std::uint32_t>;
using u128 = unsigned __int128;

// Below 2^31: the primes of the lanes, the largest and the smallest the programs take among them.
constexpr std::int64_t kNarrowPrimes[] = {test::kP5,        test::kP7,        test::kP101,
                                          test::kFourier29, test::kFourier30, test::kP31};
// Lengths on both sides of one vector, one block and several blocks of every instruction set.
constexpr int kLengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};

// Each random test adds its own offset. The generator is created inside the test body, so every
// target sees the same data.
constexpr unsigned kSeed = 20250611;

// The sum is accumulated unreduced: with q below 2^31 a product is below 2^62, and even 300 of
// them stay below 2^71, beyond 64 bits but far inside 128.
std::uint64_t naive_reduce(u128 s, std::int64_t q) { return static_cast<std::uint64_t>(s % static_cast<u128>(q)); }

// Words drawn below q, or all q - 1 (the largest products and sums).
template <class W>
std::vector<W> words(std::mt19937_64& rng, std::size_t n, std::int64_t q, bool largest) {
    std::vector<W> w(n);
    // The largest fill draws nothing from rng. The remainder is taken unsigned, before the cast,
    // so that a draw with its top bit set cannot turn negative.
    for (auto& x : w)
        x = static_cast<W>(largest ? q - 1 : static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(q)));
    return w;
}

// Recomputes the constants of Montgomery reduction with radix 2^32 from their definitions. For q =
// 7 they are qneg = 1227133513, as 7 * 1227133513 = 2^33 - 1, then r1 = 2^32 mod 7 = 4 and r3 =
// 2^96 mod 7 = 1.
TEST(NarrowPrime, Constants) {
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        const auto Q = static_cast<u128>(q);
        EXPECT_EQ(static_cast<std::uint32_t>(M.qneg * static_cast<std::uint32_t>(q)), 0xffffffffu) << q;
        EXPECT_EQ(M.r1, static_cast<std::uint32_t>((u128{1} << 32) % Q)) << q;
        EXPECT_EQ(M.r3, static_cast<std::uint32_t>(((u128{1} << 64) % Q) * M.r1 % Q)) << q;
        // fold products of (q - 1)^2 on a low sum below 2^32 stay below 2^64, one more would not.
        const u128 sq = static_cast<u128>(q - 1) * static_cast<u128>(q - 1);
        // For q = 2^31 - 1, four squares sum to 2^64 - 2^35 + 16, which leaves room for the low
        // sum, and a fifth overflows. The two checks together therefore force fold = 4.
        EXPECT_LE(0xffffffffu + M.fold * sq, ~std::uint64_t{0}) << q;
        // Small primes would admit enormous counts, nearly 2^60 products for q = 5, so from 2^30
        // on fold need not be the largest possible value.
        if (M.fold < (1u << 30)) {
            EXPECT_GT(0xffffffffu + (M.fold + 1) * sq + 1, u128{1} << 64) << q;
        }
    }
}

// One empty fixture per kernel lets each be instantiated and reported under its own name; the
// tests pass the target on through code().
class NarrowCombine : public test::OnEveryTarget {};
class NarrowCombinePacked : public test::OnEveryTarget {};
class NarrowPairSums : public test::OnEveryTarget {};
class NarrowProductSum : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(NarrowCombine);
LIFT_TEST_ON_EVERY_TARGET(NarrowCombinePacked);
LIFT_TEST_ON_EVERY_TARGET(NarrowPairSums);
LIFT_TEST_ON_EVERY_TARGET(NarrowProductSum);

// Rows of unequal degrees, some zero and some beyond d, with s and the rows at the largest
// values or random; R as a separate array and as rows[0].
TEST_P(NarrowCombine, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {1, 2, 5, 9, 40, 130}) {
                for (const int len : kLengths) {
                    // A length of 0 gives d = -1, the empty output, for which the expected degree
                    // is also -1.
                    const int d = len - 1;
                    std::vector<Words> rows(static_cast<std::size_t>(n));
                    std::vector<int> degs(static_cast<std::size_t>(n));
                    for (int j = 0; j < n; ++j) {
                        // Mostly full rows, some shorter, some empty.
                        const int r = static_cast<int>(rng() % 8);
                        // One row in eight on average is empty and one gets a degree drawn from -1
                        // to len - 1, so with len = 8 from -1 to 7. For len = 0 the draw is taken
                        // modulo 1 and gives -1 again.
                        degs[j] = r == 0 ? -1 : r == 1 ? static_cast<int>(rng() % (len + 1)) - 1 : d;
                        rows[j] = words<std::uint64_t>(rng, static_cast<std::size_t>(len), q, largest);
                        for (int e = degs[j] + 1; e < len; ++e) rows[j][e] = test::kSentinel;  // never read
                    }
                    const Words s = words<std::uint64_t>(rng, static_cast<std::size_t>(n), q, largest);
                    Words want(static_cast<std::size_t>(len));
                    // The reference takes row j into word e only while e is within its degree, so
                    // a kernel that reads a tail adds sentinels and misses these values.
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j)
                            if (degs[j] >= e) acc += static_cast<u128>(s[j]) * rows[j][e];
                        want[e] = naive_reduce(acc, q);
                    }
                    // Leading sums can vanish modulo q, so the expected degree comes from the
                    // result and not from the rows: the words 3, 0, 0 give 0, and all zeros give
                    // -1.
                    int top = d;
                    while (top >= 0 && want[top] == 0) --top;
                    // These pointers refer to the storage of rows. The refill of the tails further
                    // down writes in place, so they stay valid and show the new values.
                    std::vector<const std::uint64_t*> ptr;
                    for (const Words& r : rows) ptr.push_back(r.data());
                    // One word beyond the output is the guard, present even for len = 0.
                    Words R(static_cast<std::size_t>(len) + 1, test::kSentinel);
                    EXPECT_EQ(narrow_combine(s.data(), {ptr.data(), degs.data(), n}, d, R.data(), M, code()), top)
                        << q << " n=" << n << " len=" << len;
                    EXPECT_EQ(Words(R.begin(), R.begin() + len), want) << q << " n=" << n << " len=" << len;
                    EXPECT_EQ(R[len], test::kSentinel);
                    // The output replaces a copy of row 0, because rows[0] itself is still needed
                    // for the last comparison. The other pointers are unchanged.
                    if (degs[0] == d && len > 0) {  // in place over the first row
                        Words first = rows[0];
                        std::vector<const std::uint64_t*> p2 = ptr;
                        p2[0] = first.data();
                        narrow_combine(s.data(), {p2.data(), degs.data(), n}, d, first.data(), M, code());
                        EXPECT_EQ(first, want) << q << " n=" << n << " len=" << len;
                    }
                    // Every row to d.
                    for (auto& r : rows)
                        for (int e = 0; e < len; ++e)
                            if (r[e] == test::kSentinel) r[e] = largest ? q - 1 : 1;
                    // The former tails now hold residues and count in the sums, so the expected
                    // words are computed again without the degree test.
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j) acc += static_cast<u128>(s[j]) * rows[j][e];
                        want[e] = naive_reduce(acc, q);
                    }
                    Words whole(static_cast<std::size_t>(len), test::kSentinel);
                    // A null degree array stands for rows that all reach d, which the refill has
                    // just made true.
                    narrow_combine(s.data(), {ptr.data(), nullptr, n}, d, whole.data(), M, code());
                    EXPECT_EQ(whole, want) << q << " n=" << n << " len=" << len;
                }
            }
        }
    }
}

// Residues packed two to a word, rows of len residues `stride` words apart.
Words pack(const Words32& r, int rows, int len, int stride) {
    // Row j starts at word j * stride. Words between the rows keep the sentinel, so a kernel that
    // steps by the wrong width picks it up.
    Words w(static_cast<std::size_t>(rows) * stride, test::kSentinel);
    for (int j = 0; j < rows; ++j) {
        for (int e = 0; e < len; e += 2) {
            // An odd length leaves the last residue without a partner, and 0 fills its place: for
            // len = 5 the words hold residues (0, 1), (2, 3) and (4, zero).
            const std::uint64_t odd = e + 1 < len ? r[j * len + e + 1] : 0;
            w[j * stride + e / 2] = packed_word(r[j * len + e], odd);
        }
    }
    return w;
}

TEST_P(NarrowCombinePacked, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed + 1);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {1, 3, 17, 300}) {
                for (const int len : kLengths) {
                    // The stride must cover the (len + 1) / 2 words that pack writes for a row;
                    // the 3 extra words separate the rows.
                    const int stride = packed_words(len) + 3;
                    // The unpacked residues form a flat matrix with residue e of row j at j * len
                    // + e, which the reference sum reads directly.
                    const Words32 r = words<std::uint32_t>(rng, static_cast<std::size_t>(n) * len, q, largest);
                    const Words block = pack(r, n, len, stride);
                    const Words s = words<std::uint64_t>(rng, static_cast<std::size_t>(n), q, largest);
                    Words want(static_cast<std::size_t>(len));
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j) {
                            // Reading every residue back ties the layout built by pack to the
                            // accessor, so a mismatch in packing shows up apart from a wrong sum.
                            EXPECT_EQ(packed_residue(block.data() + j * stride, e), r[j * len + e]);
                            acc += static_cast<u128>(s[j]) * r[j * len + e];
                        }
                        want[e] = naive_reduce(acc, q);
                    }
                    Words out(static_cast<std::size_t>(len) + 1, test::kSentinel);
                    narrow_combine_packed(s.data(), block.data(), stride, n, len, out.data(), M, code());
                    EXPECT_EQ(Words(out.begin(), out.begin() + len), want) << q << " n=" << n << " len=" << len;
                    EXPECT_EQ(out[len], test::kSentinel);
                }
            }
        }
    }
}

TEST_P(NarrowPairSums, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed + 2);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {0, 1, 4, 5, 83, 200}) {
                for (const int len : kLengths) {
                    const int stride = packed_words(len) + 1;
                    // The y index n - t runs from n down to 1, so Y needs n + 1 rows and its row 0
                    // takes no part. For n = 4 the pairs are (0, 4), (1, 3), (2, 2) and (3, 1).
                    const int rows = n + 1;
                    const Words32 rx = words<std::uint32_t>(rng, static_cast<std::size_t>(rows) * len, q, largest);
                    const Words32 ry = words<std::uint32_t>(rng, static_cast<std::size_t>(rows) * len, q, largest);
                    const Words X = pack(rx, rows, len, stride), Y = pack(ry, rows, len, stride);
                    // With n = 0 no pair is added and the expected output is all zeros, which the
                    // kernel has to write over the sentinels.
                    Words want(static_cast<std::size_t>(len));
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int t = 0; t < n; ++t)
                            acc += static_cast<u128>(rx[t * len + e]) * ry[(n - t) * len + e];  // y walked down
                        want[e] = naive_reduce(acc, q);
                    }
                    Words out(static_cast<std::size_t>(len) + 1, test::kSentinel);
                    // X is passed at its first row but Y at row n, the partner of row 0, because
                    // the kernel walks the two in opposite directions with the same stride.
                    narrow_pair_sums(X.data(), Y.data() + static_cast<std::ptrdiff_t>(n) * stride, stride, n, len,
                                     out.data(), M, code());
                    EXPECT_EQ(Words(out.begin(), out.begin() + len), want) << q << " n=" << n << " len=" << len;
                    EXPECT_EQ(out[len], test::kSentinel);
                }
            }
        }
    }
}

// Sums of products of polynomials of unequal degrees (zero ones included) against the naive
// double sum, the outputs cut at d below and above the full degree.
TEST_P(NarrowProductSum, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed + 3);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {0, 1, 2, 7, 30}) {
                for (const int deg : {0, 1, 5, 20, 41, 70}) {
                    // Zeros in front of each b let an index e - l below 0 fall on a zero
                    // coefficient. For deg = 5 the stride is 18: b lies within words 5 to 10, and
                    // e - l from -5 to 10 reaches words 0 to 15, inside the row.
                    const int pad = deg;
                    const int stride = pad + 2 * deg + 3;
                    std::vector<Words> A(static_cast<std::size_t>(n));
                    std::vector<int> da(static_cast<std::size_t>(n)), db(static_cast<std::size_t>(n));
                    // The padding has to be zero, not the sentinel, since it stands for
                    // coefficients outside b. The extra word keeps the array non-empty when n = 0.
                    Words B(static_cast<std::size_t>(n) * stride + 1, 0);
                    for (int t = 0; t < n; ++t) {
                        // About one polynomial in six is zero, with degree -1 and no words at all.
                        // The others have a degree from 0 to deg, as an upper bound, since the
                        // leading word may be drawn as 0.
                        da[t] = rng() % 6 == 0 ? -1 : static_cast<int>(rng() % (deg + 1));
                        db[t] = rng() % 6 == 0 ? -1 : static_cast<int>(rng() % (deg + 1));
                        A[t] = words<std::uint64_t>(rng, static_cast<std::size_t>(da[t] + 1), q, largest);
                        const Words b = words<std::uint64_t>(rng, static_cast<std::size_t>(db[t] + 1), q, largest);
                        // b_t stored downwards: pair t at row n - 1 - t.
                        for (int m = 0; m <= db[t]; ++m) B[(n - 1 - t) * stride + pad + m] = b[m];
                    }
                    // The degrees of b are reversed in the same way as its rows, so that one step
                    // down moves both to the next pair.
                    std::vector<int> db_down(static_cast<std::size_t>(n));
                    for (int t = 0; t < n; ++t) db_down[n - 1 - t] = db[t];
                    // For deg = 5 the cuts are 10, 5 and 2: the full product, then two outputs
                    // whose higher coefficients must be dropped.
                    for (const int d : {2 * deg, deg, deg / 2}) {
                        Words want(static_cast<std::size_t>(d) + 1, 0);
                        for (int e = 0; e <= d; ++e) {
                            u128 acc = 0;
                            for (int t = 0; t < n; ++t)
                                for (int l = 0; l <= da[t]; ++l)
                                    if (e - l >= 0 && e - l <= db[t])
                                        acc += static_cast<u128>(A[t][l]) * B[(n - 1 - t) * stride + pad + e - l];
                            want[e] = naive_reduce(acc, q);
                        }
                        int top = d;
                        while (top >= 0 && want[top] == 0) --top;
                        std::vector<const std::uint64_t*> ptr;
                        for (const Words& a : A) ptr.push_back(a.data());
                        Words R(static_cast<std::size_t>(d) + 2, test::kSentinel);
                        // Pair 0 sits in the last row: for n = 3 the pairs 0, 1, 2 use rows 2, 1,
                        // 0. With n = 0 both pointers stay at the start of their arrays instead of
                        // stepping in front of them.
                        const std::uint64_t* Bn = B.data() + static_cast<std::ptrdiff_t>(n > 0 ? n - 1 : 0) * stride;
                        const int* dbn = db_down.data() + (n > 0 ? n - 1 : 0);
                        EXPECT_EQ(narrow_product_sum({ptr.data(), da.data(), n}, {Bn, stride, dbn, pad}, d, R.data(), M,
                                                     code()),
                                  top)
                            << q << " n=" << n << " deg=" << deg << " d=" << d;
                        EXPECT_EQ(Words(R.begin(), R.begin() + d + 1), want)
                            << q << " n=" << n << " deg=" << deg << " d=" << d;
                        EXPECT_EQ(R[d + 1], test::kSentinel);
                    }
                }
            }
        }
    }
}

// The sums near the bound of the high sums: more than 2^20 products per word.
TEST_P(NarrowCombinePacked, LongSums) {
    const std::int64_t q = test::kP31;
    const NarrowPrime M(static_cast<std::uint64_t>(q));
    // The odd length leaves the last packed word of each row half used. Unlike pack, the fill
    // below puts q - 1 in that unused half too, and it must not leak into the nine outputs.
    const int n = (1 << 20) + 3, len = 9, stride = packed_words(len);
    const std::uint64_t top = static_cast<std::uint64_t>(q - 1);
    Words block(static_cast<std::size_t>(n) * stride, packed_word(top, top));
    const Words s(static_cast<std::size_t>(n), top);
    // All n terms are equal, so one multiplication replaces the long reference loop. As (q - 1)^2
    // is 1 modulo q, the expected word is n mod q.
    const std::uint64_t want = naive_reduce(static_cast<u128>(n) * (static_cast<u128>(top) * top), q);
    Words out(len);
    narrow_combine_packed(s.data(), block.data(), stride, n, len, out.data(), M, code());
    EXPECT_EQ(out, Words(len, want));
}

}  // namespace
}  // namespace lift
