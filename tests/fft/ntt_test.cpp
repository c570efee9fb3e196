#include "fft/ntt.hpp"

#include "arith/residue.hpp"
#include "fft/primitive.hpp"

#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lift {
namespace {

using test::kFourierPrimes;
using test::kSentinel;

using Vec = std::vector<std::uint64_t>;

// Room of a twiddle table of length n.
std::size_t table_size(int n) { return static_cast<std::size_t>(n > 2 ? n - 1 : 1); }

Vec table(int n, std::uint64_t omega, std::int64_t p) {
    Vec T(table_size(n));
    MakeW64(n, omega, T.data(), Modulus(p));
    return T;
}

// The exponent of omega whose value the forward transform leaves at position r.
int sigma(int r, int n) {
    if (n <= 4) return r;
    int m = 0;
    while ((1 << m) < n) ++m;
    int q = r / 4, rev = 0;
    for (int b = 0; b < m - 2; ++b) rev |= ((q >> b) & 1) << (m - 3 - b);
    return (r % 4) * (n / 4) + rev;
}

// V[0] + V[1] x + ... + V[n-1] x^(n-1) at x, by Horner's rule.
std::uint64_t eval_at(const Vec& V, std::uint64_t x, std::uint64_t P) {
    std::uint64_t s = 0;
    for (auto i = V.size(); i-- > 0;) s = add64s(mul64s(s, x, P), V[i], P);
    return s;
}

// The cyclic product a * b mod (x^n - 1), by the definition.
Vec cyclic_product(const Vec& a, const Vec& b, std::uint64_t P) {
    const auto n = a.size();
    Vec c(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) c[(i + j) % n] = add64s(c[(i + j) % n], mul64s(a[i], b[j], P), P);
    return c;
}

Vec random_vec(std::mt19937_64& rng, int n, std::uint64_t P) {
    Vec v(static_cast<std::size_t>(n));
    for (auto& e : v) e = rng() % P;
    return v;
}

TEST(Ntt, KnownVectorLength8Mod17) {
    const std::int64_t p = 17;
    const Vec T = table(8, 2, p), Tinv = table(8, 9, p);
    Vec V = {1, 1, 0, 0, 0, 0, 0, 0};
    FFT64s1(8, V.data(), T.data(), Modulus(p));
    EXPECT_EQ(V, (Vec{2, 5, 0, 14, 3, 9, 16, 10}));
    FFT64s2(8, V.data(), Tinv.data(), Modulus(p));
    EXPECT_EQ(V, (Vec{8, 8, 0, 0, 0, 0, 0, 0}));
}

TEST(Ntt, TransformOrderTable) {
    const int e8[] = {0, 2, 4, 6, 1, 3, 5, 7};
    const int e16[] = {0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(sigma(r, 8), e8[r]) << r;
    for (int r = 0; r < 16; ++r) EXPECT_EQ(sigma(r, 16), e16[r]) << r;
}

TEST(TwiddleTable, KnownEntries) {
    Vec T(9, kSentinel);
    MakeW64(8, 2, T.data(), Modulus(17));
    EXPECT_EQ(T, (Vec{1, 2, 4, 8, 1, 4, 1, kSentinel, kSentinel}));
    for (int n : {1, 2}) {
        Vec S(3, kSentinel);
        MakeW64(n, 16, S.data(), Modulus(17));
        EXPECT_EQ(S, (Vec{1, kSentinel, kSentinel})) << "n=" << n;
    }
}

constexpr int kMaxLog = 12;

// Level l of the table of length n holds (omega^(2^l))^i for i < n / 2^(l+1), levels back to
// back, and nothing is written beyond max(1, n - 1) words.
TEST(TwiddleTable, LevelsArePowersOfTheRoot) {
    for (std::int64_t p : kFourierPrimes)
        for (int n = 1; n <= (1 << kMaxLog); n *= 2) {
            const auto P = static_cast<std::uint64_t>(p);
            const std::uint64_t w = getomega64s(Modulus(p), n);
            Vec T(table_size(n) + 1, kSentinel);
            MakeW64(n, w, T.data(), Modulus(p));
            ASSERT_EQ(T.back(), kSentinel) << "p=" << p << " n=" << n;
            if (n <= 2) {
                EXPECT_EQ(T[0], 1u);
                continue;
            }
            std::size_t at = 0;
            std::uint64_t root = w;
            for (int size = n / 2; size >= 1; size /= 2) {
                std::uint64_t x = 1;
                for (int i = 0; i < size; ++i, x = mul64s(x, root, P))
                    ASSERT_EQ(T[at + i], x) << "p=" << p << " n=" << n << " level size=" << size << " i=" << i;
                at += size;
                root = mul64s(root, root, P);
            }
            EXPECT_EQ(at, table_size(n));
        }
}

// The three identities of the transform pair, for every length up to 2^12 and every Fourier
// prime: output r of FFT64s1 is the input at omega^sigma(r); FFT64s2 undoes it up to the
// factor n; pointwise products give the cyclic product.
TEST(Ntt, EvaluationInverseAndCyclicProduct) {
    std::mt19937_64 rng(4300012);
    for (std::int64_t p : kFourierPrimes)
        for (int n = 1; n <= (1 << kMaxLog); n *= 2) {
            SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n);
            const auto P = static_cast<std::uint64_t>(p);
            const ModRecip rec = recip1(P);
            const std::uint64_t w = getomega64s(Modulus(p), n);
            const auto winv = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(w), p));
            const Vec T = table(n, w, p), Tinv = table(n, winv, p);

            Vec pw(static_cast<std::size_t>(n));  // pw[e] = omega^e
            pw[0] = 1;
            for (int e = 1; e < n; ++e) pw[e] = mul64s(pw[e - 1], w, P);

            // Random vectors, and all p - 1 (the largest residues) for the carries.
            const Vec a = random_vec(rng, n, P), b = random_vec(rng, n, P), top(static_cast<std::size_t>(n), P - 1);
            for (const Vec* v : {&a, &b, &top}) {
                Vec V = *v;
                FFT64s1(n, V.data(), T.data(), Modulus(p));
                for (int r = 0; r < n; ++r) ASSERT_EQ(V[r], eval_at(*v, pw[sigma(r, n)], P)) << "r=" << r;
                FFT64s2(n, V.data(), Tinv.data(), Modulus(p));
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(V[i], mul64s((*v)[i], static_cast<std::uint64_t>(n) % P, P)) << "i=" << i;
            }

            Vec A = a, B = b;
            FFT64s1(n, A.data(), T.data(), Modulus(p));
            FFT64s1(n, B.data(), T.data(), Modulus(p));
            for (int i = 0; i < n; ++i) A[i] = mulrec64(A[i], B[i], rec);
            FFT64s2(n, A.data(), Tinv.data(), Modulus(p));
            VECSMULREC64s(A.data(), n, static_cast<std::uint64_t>(modinv64s(n, p)), Modulus(P));
            ASSERT_EQ(A, cyclic_product(a, b, P)) << "seed=4300012";
        }
}

// Over 2^31 - 1 only the lengths 1 and 2 exist (4 does not divide p - 1).
TEST(Ntt, ShortLengthsOverMersennePrime) {
    const std::int64_t p = 2147483647;
    const Vec T = table(2, p - 1, p);
    Vec V = {5, p - 2};
    FFT64s1(2, V.data(), T.data(), Modulus(p));
    EXPECT_EQ(V, (Vec{3, 7}));
    FFT64s2(2, V.data(), T.data(), Modulus(p));
    EXPECT_EQ(V, (Vec{10, static_cast<std::uint64_t>(p - 4)}));
    Vec one = {12345};
    FFT64s1(1, one.data(), T.data(), Modulus(p));
    FFT64s2(1, one.data(), T.data(), Modulus(p));
    EXPECT_EQ(one, (Vec{12345}));
}

TEST(VecScale, EqualsProductPerEntry) {
    std::mt19937_64 rng(77);
    for (std::int64_t p : {std::int64_t{5}, std::int64_t{2147483647}, std::int64_t{0xc0000001},
                           std::int64_t{0x5700000000000001}, std::int64_t{9223372036854775783}}) {
        const auto P = static_cast<std::uint64_t>(p);
        for (int n : {0, 1, 7, 64}) {
            Vec V = random_vec(rng, n, P);
            V.push_back(P - 1);
            const Vec before = V;
            const std::uint64_t s = rng() % P;
            VECSMULREC64s(V.data(), n, s, Modulus(P));
            for (int i = 0; i < n; ++i) ASSERT_EQ(V[i], mul64s(before[i], s, P)) << "p=" << p << " n=" << n;
            ASSERT_EQ(V[n], P - 1) << "p=" << p << " n=" << n << ": wrote past the end";
        }
    }
}

}  // namespace
}  // namespace lift
