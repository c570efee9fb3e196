/*
 * Checks the arithmetic that recovers a large sum modulo p from its residues modulo several
 * primes. Most tests build the exact value count * (p - 1)^2 in 192 bits, reduce it modulo each
 * chosen prime, pass the residues to CrtToP or NarrowCrt, and compare with the direct remainder
 * modulo p. The number of primes comes from functions that are also tested alone against known
 * bounds, so too small a number would show up as a wrong reconstruction. One test takes its
 * residues from real transforms, and the last compares division by a precomputed reciprocal with
 * the built-in remainder.
 */
#include "fft/multimod.hpp"

#include "arith/residue.hpp"
#include "fft/ntt62.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Vec = std::vector<u64>;

constexpr std::int64_t kPrimes[] = {
    5, 2147483647LL, 469762049LL, 0xc0000001LL, 0x5700000000000001LL, 0x7fffffffffffffe7LL};

// A number below 2^192 as three words, low first.
struct U192 {
    u64 w[3];
};

// count * (p - 1)^2 exactly (count below 2^64).
U192 count_times_square(u64 count, u64 p) {
    const u128 sq = static_cast<u128>(p - 1) * (p - 1);
    // Schoolbook product by 64-bit halves: lo >> 64 is carried into hi, which cannot overflow
    // because (2^64 - 1)^2 + (2^64 - 1) is below 2^128.
    const u128 lo = static_cast<u128>(static_cast<u64>(sq)) * count;
    const u128 hi = static_cast<u128>(static_cast<u64>(sq >> 64)) * count + (lo >> 64);
    return U192{{static_cast<u64>(lo), static_cast<u64>(hi), static_cast<u64>(hi >> 64)}};
}

// Horner's rule in base 2^64, from the high word down. r stays below m, so it fits the upper half
// of the 128-bit dividend. Example: the words {5, 1, 0} modulo 7 give 0, then 1, then (2^64 + 5) %
// 7 = (2 + 5) % 7 = 0.
u64 mod(const U192& x, u64 m) {
    u64 r = 0;
    for (int i = 2; i >= 0; --i) r = static_cast<u64>(((static_cast<u128>(r) << 64) | x.w[i]) % m);
    return r;
}

TEST(WordPrimes, FewestThatCoverTheSum) {
    EXPECT_EQ(word_primes_needed(1, Modulus(5)), 1);
    // 240 * 241 = 57840 is about 2^15.8, so the sum is near 2^77.8, more than one prime below 2^62
    // can hold.
    EXPECT_EQ(word_primes_needed(240.0 * 241, Modulus(2147483647ULL)), 2);
    // The same count with (p - 1)^2 near 2^126 gives about 2^141.8, past the 2^124 that bounds the
    // product of two primes.
    EXPECT_EQ(word_primes_needed(240.0 * 241, Modulus(0x7fffffffffffffe7ULL)), 3);
    EXPECT_EQ(word_primes_needed(1 << 20, Modulus(0x3fffffffULL)), 2);  // 2^80 above 2^62
    EXPECT_EQ(word_primes_needed(4.0 * 1024 * 1024 * 1024 * 1024, Modulus(0x7fffffffffffffe7ULL)), 3);  // 2^42 2^126
}

// The largest sums the bound allows: count (p - 1)^2 for the largest count whose bound the
// chosen primes cover, brought back from its residues exactly.
TEST(CrtToP, LargestSumsComeBackExactly) {
    for (std::int64_t p : kPrimes) {
        const auto P = static_cast<u64>(p);
        // The shift binds tighter than the bar, so the last count is 2^42 + 12345. All of these
        // are below 2^53 and convert to double exactly.
        for (u64 count : {u64{1}, u64{2}, u64{240} * 241, u64{1} << 21, u64{1} << 42, u64{1} << 42 | 12345}) {
            const int r = word_primes_needed(static_cast<double>(count), Modulus(P));
            SCOPED_TRACE(testing::Message() << "p=" << p << " count=" << count << " primes=" << r);
            const CrtToP crt(r, Modulus(P));
            for (u64 c : {count, count - 1}) {
                if (c == 0) continue;
                const U192 x = count_times_square(c, P);
                u64 res[kMaxWordPrimes];
                // Only the first r entries are set; the array is sized for the largest r.
                for (int m = 0; m < r; ++m) res[m] = mod(x, kWordPrimes[m].q);
                EXPECT_EQ(crt(res), mod(x, P));
            }
        }
    }
}

// Sums of products of the longest rows with every coefficient p - 1, through the transforms
// of the word primes and back, against the naive product.
TEST(CrtToP, TransformedSumsOfLongestRows) {
    for (std::int64_t p : {2147483647LL, 0x7fffffffffffffe7LL}) {
        const auto P = static_cast<u64>(p);
        // The product of two rows has degree at most 2 * 511 = 1022, below n, so the cyclic
        // product of the transform does not wrap around.
        const int len = 512, n = 1024, k = 300;  // k products of rows of len terms
        const int r = word_primes_needed(static_cast<double>(k) * len, Modulus(P));
        SCOPED_TRACE(testing::Message() << "p=" << p << " primes=" << r);
        const CrtToP crt(r, Modulus(P));
        std::vector<Vec> sums;
        for (int m = 0; m < r; ++m) {
            const u64 q = kWordPrimes[m].q;
            const Ntt62 t = make_ntt62(n, q, word_prime_root(m, n));
            Vec row(static_cast<std::size_t>(n), 0);
            // The 63-bit p exceeds the word primes, which are below 2^62, so the coefficient must
            // be reduced before the transform.
            for (int i = 0; i < len; ++i) row[static_cast<std::size_t>(i)] = (P - 1) % q;
            ntt62_forward(t, row.data());
            Vec s(static_cast<std::size_t>(n), 0);
            for (int j = 0; j < n; ++j) {
                u128 acc = 0;
                u64 top = 0;
                for (int i = 0; i < k; ++i) {
                    const u128 prod = static_cast<u128>(row[j]) * row[j];
                    acc += prod;
                    // Each product is below 2^124, so 300 of them can overflow 128 bits. A sum
                    // smaller than the term just added has wrapped, and top counts these wraps as
                    // the third word.
                    top += acc < prod;
                }
                // The 192-bit sum is reduced in two steps, first top with the upper word of acc,
                // then that remainder with the lower word.
                u64 v = static_cast<u64>(((static_cast<u128>(top % q) << 64) | static_cast<u64>(acc >> 64)) % q);
                v = static_cast<u64>(((static_cast<u128>(v) << 64) | static_cast<u64>(acc)) % q);
                s[static_cast<std::size_t>(j)] = v;
            }
            ntt62_inverse(t, s.data());
            sums.push_back(s);
        }
        for (int e = 0; e < 2 * len - 1; ++e) {
            // Coefficient e of the squared row has e + 1 terms while rising and 2 * len - 1 - e
            // while falling. The peak is e = 511 with 512 terms, so 300 * 512 = 153600 terms in
            // all, exactly the count given to word_primes_needed.
            const u64 terms = static_cast<u64>(k) * static_cast<u64>(e < len ? e + 1 : 2 * len - 1 - e);
            u64 res[kMaxWordPrimes];
            for (int m = 0; m < r; ++m) res[m] = sums[static_cast<std::size_t>(m)][static_cast<std::size_t>(e)];
            ASSERT_EQ(crt(res), mod(count_times_square(terms, P), P)) << "e=" << e;
        }
    }
}

TEST(NarrowPrimes, FewestThatCoverTheSum) {
    EXPECT_EQ(narrow_primes_needed(1, Modulus(5)), 1);
    EXPECT_EQ(narrow_primes_needed(1, Modulus(2147483647ULL)), 3);  // 2^62 above 2^59.6
    EXPECT_EQ(narrow_primes_needed(1, Modulus(469762049ULL)), 2);   // 2^57.6 below 2^59.6
    // Four times 2^57.6 reaches about 2^59.6, so two primes no longer suffice.
    EXPECT_EQ(narrow_primes_needed(4, Modulus(469762049ULL)), 3);
    EXPECT_EQ(narrow_primes_needed(240.0 * 241, Modulus(2147483647ULL)), 3);
    EXPECT_EQ(narrow_primes_needed(1 << 26, Modulus(2147483647ULL)), 3);  // 2^89 with the margin, below 2^89.3
    EXPECT_EQ(narrow_primes_needed(1 << 27, Modulus(2147483647ULL)), 4);
    // 1e18 is about 2^59.8, so the sum is near 2^121.8, while four primes below 2^30 multiply to
    // less than 2^120. Zero reports that no allowed number of primes is enough.
    EXPECT_EQ(narrow_primes_needed(1e18, Modulus(2147483647ULL)), 0);  // beyond four
}

// The largest sums the narrow primes cover: count (p - 1)^2 for the largest counts, brought back
// from their residues exactly, for p below 2^31 and above (up to 2^62).
TEST(NarrowCrt, LargestSumsComeBackExactly) {
    for (std::int64_t p : {5LL, 469762049LL, 2147483647LL, 0xc0000001LL, 0x280000000000001LL}) {
        const auto P = static_cast<u64>(p);
        for (u64 count : {u64{1}, u64{3}, u64{240} * 241, u64{1} << 21, u64{1} << 40}) {
            const int r = narrow_primes_needed(static_cast<double>(count), Modulus(P));
            // Happens for the largest p: 240 * 241 times (p - 1)^2 is about 2^130, out of reach of
            // four narrow primes.
            if (r == 0) continue;
            SCOPED_TRACE(testing::Message() << "p=" << p << " count=" << count << " primes=" << r);
            const NarrowCrt crt(r, Modulus(P));
            for (u64 c : {count, count - 1, count / 2 + 1}) {
                if (c == 0) continue;
                const U192 x = count_times_square(c, P);
                u64 res[kMaxNarrowPrimes];
                for (int m = 0; m < r; ++m) res[m] = mod(x, kNarrowPrimes[m]);
                EXPECT_EQ(crt(res), mod(x, P));
            }
        }
        // Every residue pattern reconstructs below the product: residues q_i - 1 (x = Q - 1).
        for (int r = 1; r <= kMaxNarrowPrimes; ++r) {
            u64 res[kMaxNarrowPrimes];
            u128 Q = 1;
            for (int m = 0; m < r; ++m) {
                // q - 1 is -1 modulo each prime, so the only match in [0, Q) is Q - 1, the top of
                // the range. With primes 3 and 5 the residues 2 and 4 would give 14.
                res[m] = kNarrowPrimes[m] - 1;
                Q *= kNarrowPrimes[m];
            }
            const u128 x = Q - 1;  // below 2^119
            EXPECT_EQ(NarrowCrt(r, Modulus(P))(res), static_cast<u64>(x % P)) << "p=" << p << " r=" << r;
        }
    }
}

// The remainder by a precomputed reciprocal against the hardware division.
TEST(RemPreinv, AgainstDivision) {
    std::mt19937_64 rng(7);
    for (u64 d : {u64{3}, u64{2147483647}, kWordPrimes[0].q, u64{0x7fffffffffffffe7ULL}, ~u64{0}}) {
        const ModRecip R = recip1(d);
        for (int it = 0; it < 2000; ++it) {
            // hi below d is what makes the quotient fit in one word. Every seventh low word is all
            // ones, to push the carries to their limit.
            const u64 hi = rng() % d, lo = it % 7 == 0 ? ~u64{0} : rng();
            ASSERT_EQ(rem_preinv(hi, lo, R), static_cast<u64>(((static_cast<u128>(hi) << 64) | lo) % d))
                << "d=" << d << " hi=" << hi << " lo=" << lo;
        }
    }
}

}  // namespace
}  // namespace lift
