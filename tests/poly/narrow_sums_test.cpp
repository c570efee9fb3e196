// The lane sums against a naive sum of 128-bit products reduced once, on the vector and on the
// portable code, at the largest sums (every word q - 1), on random words and on lengths around
// the vector and block widths.
#include "poly/narrow_sums.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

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
// Both codes run on the same inputs and are held to the same naive result, so they must agree with
// each other as well.
constexpr PassCode kCodes[] = {PassCode::best, PassCode::portable};
// Lengths on both sides of one vector, one block and several blocks of every instruction set.
constexpr int kLengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};

// A fixed seed repeats the same draws on every run. The tests that draw words add 0, 1 or 2 to it,
// so each has its own sequence.
constexpr unsigned kSeed = 20250611;

// One reduction at the end is enough: with q below 2^31 a product is below 2^62, so 128 bits hold
// up to 2^66 of them.
std::uint64_t naive_reduce(u128 s, std::int64_t q) { return static_cast<std::uint64_t>(s % static_cast<u128>(q)); }

// Words drawn below q, or all q - 1 (the largest products and sums).
template <class W>
std::vector<W> words(std::mt19937_64& rng, std::size_t n, std::int64_t q, bool largest) {
    // W may be 32 bits wide because every word is below q, which is below 2^31. With largest set
    // nothing is drawn and rng stays where it was.
    std::vector<W> w(n);
    for (auto& x : w)
        x = static_cast<W>(largest ? q - 1 : static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(q)));
    return w;
}

// r1 is 2^32 mod q and r3 is 2^96 mod q, built here from 2^64 mod q times r1. For q = 101 they are
// 68 and 79 * 68 mod 101 = 19.
TEST(NarrowPrime, Constants) {
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        const auto Q = static_cast<u128>(q);
        // The product wraps to 2^32 - 1, that is -1, so qneg is the negated inverse of q modulo
        // 2^32, as Montgomery reduction needs it.
        EXPECT_EQ(static_cast<std::uint32_t>(M.qneg * static_cast<std::uint32_t>(q)), 0xffffffffu) << q;
        EXPECT_EQ(M.r1, static_cast<std::uint32_t>((u128{1} << 32) % Q)) << q;
        EXPECT_EQ(M.r3, static_cast<std::uint32_t>(((u128{1} << 64) % Q) * M.r1 % Q)) << q;
        // fold products of (q - 1)^2 on a low sum below 2^32 stay below 2^64, one more would not.
        const u128 sq = static_cast<u128>(q - 1) * static_cast<u128>(q - 1);
        // For q = 2^31 - 1, (q - 1)^2 is 2^62 - 2^33 + 4. Four of them plus 2^32 - 1 still fit in
        // 64 bits and five do not, so fold must be 4.
        EXPECT_LE(0xffffffffu + M.fold * sq, ~std::uint64_t{0}) << q;
        // For small q the exact count is far larger than 2^30, so there fold may stop short of it
        // and only the upper bound is checked.
        if (M.fold < (1u << 30)) {
            EXPECT_GT(0xffffffffu + (M.fold + 1) * sq + 1, u128{1} << 64) << q;
        }
    }
}

// Rows of unequal degrees, some zero and some beyond d, with s and the rows at the largest
// values or random; R as a separate array and as rows[0].
TEST(NarrowCombine, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {1, 2, 5, 9, 40, 130}) {
                for (const int len : kLengths) {
                    // Length 0 gives d = -1, the degree of the zero polynomial, and nothing may be
                    // written.
                    const int d = len - 1;
                    std::vector<Words> rows(static_cast<std::size_t>(n));
                    std::vector<int> degs(static_cast<std::size_t>(n));
                    for (int j = 0; j < n; ++j) {
                        // Mostly full rows, some shorter, some empty.
                        const int r = static_cast<int>(rng() % 8);
                        // One row in eight is zero and one in eight draws its degree from -1 to d:
                        // for len = 17, rng() % 18 - 1 runs from -1 to 16.
                        degs[j] = r == 0 ? -1 : r == 1 ? static_cast<int>(rng() % (len + 1)) - 1 : d;
                        rows[j] = words<std::uint64_t>(rng, static_cast<std::size_t>(len), q, largest);
                        // A word read past the row's degree would bring the sentinel into the sum.
                        // The mark also lets the later loop find the words to fill.
                        for (int e = degs[j] + 1; e < len; ++e) rows[j][e] = test::kSentinel;  // never read
                    }
                    const Words s = words<std::uint64_t>(rng, static_cast<std::size_t>(n), q, largest);
                    Words want(static_cast<std::size_t>(len));
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j)
                            if (degs[j] >= e) acc += static_cast<u128>(s[j]) * rows[j][e];
                        want[e] = naive_reduce(acc, q);
                    }
                    // The expected return value is the true degree after cancellation, or -1 if
                    // every word vanishes. With q = 5 and five full rows of q - 1, each word is 5
                    // * 16 = 80, which is 0 mod 5, so top falls to -1.
                    int top = d;
                    while (top >= 0 && want[top] == 0) --top;
                    std::vector<const std::uint64_t*> ptr;
                    // The pointers stay good for the rest of the case because the rows are later
                    // changed in place and not resized.
                    for (const Words& r : rows) ptr.push_back(r.data());
                    for (const PassCode code : kCodes) {
                        // The extra word at the end catches a write past d, and the sentinels
                        // below it show any word left unwritten.
                        Words R(static_cast<std::size_t>(len) + 1, test::kSentinel);
                        EXPECT_EQ(narrow_combine(s.data(), ptr.data(), degs.data(), n, d, R.data(), M, code), top)
                            << q << " n=" << n << " len=" << len;
                        // All words up to d are compared, so zeros above the returned degree must
                        // be written too.
                        EXPECT_EQ(Words(R.begin(), R.begin() + len), want) << q << " n=" << n << " len=" << len;
                        EXPECT_EQ(R[len], test::kSentinel);
                    }
                    // Length 0 has to be ruled out by itself, since a zero first row has degree -1
                    // = d there.
                    if (degs[0] == d && len > 0) {  // in place over the first row
                        for (const PassCode code : kCodes) {
                            // Each code gets a fresh copy, because the call overwrites its first
                            // row while rows[0] must stay intact for the next code.
                            Words first = rows[0];
                            std::vector<const std::uint64_t*> p2 = ptr;
                            p2[0] = first.data();
                            narrow_combine(s.data(), p2.data(), degs.data(), n, d, first.data(), M, code);
                            EXPECT_EQ(first, want) << q << " n=" << n << " len=" << len;
                        }
                    }
                    // Every row to d.
                    for (auto& r : rows)
                        for (int e = 0; e < len; ++e)
                            if (r[e] == test::kSentinel) r[e] = largest ? q - 1 : 1;
                    // The rows have just been filled up, so the expected sums are formed again,
                    // now without a degree test.
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j) acc += static_cast<u128>(s[j]) * rows[j][e];
                        want[e] = naive_reduce(acc, q);
                    }
                    for (const PassCode code : kCodes) {
                        Words R(static_cast<std::size_t>(len), test::kSentinel);
                        // A null degree array means that every row reaches d.
                        narrow_combine(s.data(), ptr.data(), nullptr, n, d, R.data(), M, code);
                        EXPECT_EQ(R, want) << q << " n=" << n << " len=" << len;
                    }
                }
            }
        }
    }
}

TEST(NarrowCombinePacked, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed + 1);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            for (const int n : {1, 3, 17, 300}) {
                for (const int len : kLengths) {
                    // The five words between rows hold ordinary values below q, so a wrong step or
                    // an overrun changes the sums. For len = 16, row 2 starts at word 42.
                    const int stride = len + 5;
                    const Words32 block = words<std::uint32_t>(rng, static_cast<std::size_t>(n) * stride, q, largest);
                    const Words s = words<std::uint64_t>(rng, static_cast<std::size_t>(n), q, largest);
                    Words want(static_cast<std::size_t>(len));
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int j = 0; j < n; ++j) acc += static_cast<u128>(s[j]) * block[j * stride + e];
                        want[e] = naive_reduce(acc, q);
                    }
                    for (const PassCode code : kCodes) {
                        Words out(static_cast<std::size_t>(len) + 1, test::kSentinel);
                        narrow_combine_packed(s.data(), block.data(), stride, n, len, out.data(), M, code);
                        EXPECT_EQ(Words(out.begin(), out.begin() + len), want) << q << " n=" << n << " len=" << len;
                        EXPECT_EQ(out[len], test::kSentinel);
                    }
                }
            }
        }
    }
}

// Row t of x meets row n - t of y, as in one coefficient of a product. For n = 4 the sum is X0*Y4
// + X1*Y3 + X2*Y2 + X3*Y1, word by word.
TEST(NarrowPairSums, MatchesNaiveSums) {
    std::mt19937_64 rng(kSeed + 2);
    for (const std::int64_t q : kNarrowPrimes) {
        const NarrowPrime M(static_cast<std::uint64_t>(q));
        for (const bool largest : {true, false}) {
            // With n = 0 the sum is empty and the output must still be set to zero. For q = 2^31 -
            // 1, where fold is 4, the counts 4 and 5 lie on either side of it.
            for (const int n : {0, 1, 4, 5, 83, 200}) {
                for (const int len : kLengths) {
                    const int stride = len + 3;
                    // The extra row lets y start at row n, and it keeps that pointer inside the
                    // block even for n = 0.
                    const int rows = n + 1;
                    const Words32 X = words<std::uint32_t>(rng, static_cast<std::size_t>(rows) * stride, q, largest);
                    const Words32 Y = words<std::uint32_t>(rng, static_cast<std::size_t>(rows) * stride, q, largest);
                    const std::uint32_t* x = X.data();
                    const std::uint32_t* y = Y.data() + static_cast<std::ptrdiff_t>(n) * stride;  // walked down
                    Words32 want(static_cast<std::size_t>(len));
                    for (int e = 0; e < len; ++e) {
                        u128 acc = 0;
                        for (int t = 0; t < n; ++t)
                            acc +=
                                static_cast<u128>(x[t * stride + e]) * y[e - static_cast<std::ptrdiff_t>(t) * stride];
                        want[e] = static_cast<std::uint32_t>(naive_reduce(acc, q));
                    }
                    for (const PassCode code : kCodes) {
                        Words32 out(static_cast<std::size_t>(len) + 1, 0xdeadbeefu);
                        narrow_pair_sums(x, y, stride, n, len, out.data(), M, code);
                        EXPECT_EQ(Words32(out.begin(), out.begin() + len), want) << q << " n=" << n << " len=" << len;
                        EXPECT_EQ(out[len], 0xdeadbeefu);
                    }
                }
            }
        }
    }
}

// The sums near the bound of the high sums: more than 2^20 products per word.
TEST(NarrowCombinePacked, LongSums) {
    const std::int64_t q = test::kP31;
    const NarrowPrime M(static_cast<std::uint64_t>(q));
    // For q = 2^31 - 1 each word sums to about 2^82, far beyond 64 bits, so the code has to carry
    // or reduce on the way.
    const int n = (1 << 20) + 3, len = 9;
    const Words32 block(static_cast<std::size_t>(n) * len, static_cast<std::uint32_t>(q - 1));
    const Words s(static_cast<std::size_t>(n), static_cast<std::uint64_t>(q - 1));
    // As (q - 1)^2 is 1 mod q, the result is simply n mod q, which is 1048579 for q = 2^31 - 1.
    const std::uint64_t want = naive_reduce(static_cast<u128>(n) * (static_cast<u128>(q - 1) * (q - 1)), q);
    for (const PassCode code : kCodes) {
        Words out(len);
        // The stride equals len here, so the rows lie end to end without a gap.
        narrow_combine_packed(s.data(), block.data(), len, n, len, out.data(), M, code);
        EXPECT_EQ(out, Words(len, want));
    }
}

}  // namespace
}  // namespace lift
