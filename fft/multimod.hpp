// Exact integer sums of products mod a word prime p, computed modulo up to three primes below
// 2^62 that have large powers of two in q - 1 (so they admit transforms of every length up to
// 2^40), and brought back mod p by Chinese remaindering.
//
// A sum of k products of residues mod p is an integer below k (p - 1)^2; the first r primes
// recover it exactly when that bound is below q_0 ... q_(r-1). Three primes cover every
// k (dx + 1) (p - 1)^2 with k, dx + 1 <= 2^21 and p < 2^63.
#pragma once

#include "arith/modmul.hpp"
#include "arith/residue.hpp"
#include "fft/ntt62.hpp"

#include <cstdint>

namespace lift {

// (u1 * 2^64 + u0) mod d for u1 < d, with R the ModRecip of d: the remainder step of Moller
// and Granlund on the operand shifted as d is (no division instruction).
[[nodiscard]] inline std::uint64_t rem_preinv(std::uint64_t u1, std::uint64_t u0, ModRecip R) noexcept {
    if (R.shift != 0) {
        u1 = (u1 << R.shift) | (u0 >> (64 - R.shift));
        u0 <<= R.shift;
    }
    const unsigned __int128 q =
        static_cast<unsigned __int128>(R.v) * u1 + ((static_cast<unsigned __int128>(u1) << 64) | u0);
    const std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64) + 1;
    const auto q0 = static_cast<std::uint64_t>(q);
    std::uint64_t r = u0 - q1 * R.dn;
    if (r > q0) r += R.dn;
    if (r >= R.dn) r -= R.dn;
    return r >> R.shift;
}

struct WordPrime {
    std::uint64_t q;     // prime, below 2^62
    std::uint64_t root;  // a primitive element
    int two_adicity;     // the largest e with 2^e dividing q - 1
};

inline constexpr int kMaxWordPrimes = 3;
inline constexpr WordPrime kWordPrimes[kMaxWordPrimes] = {
    {0x3fffc00000000001ULL, 11, 46},  // 65535 * 2^46 + 1
    {0x3fff840000000001ULL, 19, 42},  // 1048545 * 2^42 + 1
    {0x3fffbe0000000001ULL, 3, 41},   // 2097119 * 2^41 + 1
};

// The fewest of the word primes whose product exceeds terms * (p - 1)^2 (at least 1; 3 when
// even three fall short, which no sum of fewer than 2^42 terms does).
[[nodiscard]] int word_primes_needed(double terms, std::uint64_t p) noexcept;

// An element of order n (a power of two up to 2^40) mod word prime i.
[[nodiscard]] std::uint64_t word_prime_root(int i, int n) noexcept;

// Garner's reconstruction of x mod p from its residues mod the first r word primes, for an
// integer 0 <= x < q_0 ... q_(r-1).
class CrtToP {
public:
    CrtToP() = default;
    CrtToP(int r, std::uint64_t p);

    [[nodiscard]] int primes() const noexcept { return r_; }
    // x mod p from x mod q_i = res[i], i < primes().
    [[nodiscard]] std::uint64_t operator()(const std::uint64_t* res) const noexcept;

private:
    int r_ = 0;
    std::uint64_t p_ = 0;
    ModRecip recp_{};
    std::uint64_t inv01_ = 0;   // q_0^-1 mod q_1
    std::uint64_t inv012_ = 0;  // (q_0 q_1)^-1 mod q_2
    std::uint64_t q0_q2_ = 0;   // q_0 mod q_2
    std::uint64_t q0_p_ = 0;    // q_0 mod p
    std::uint64_t q01_p_ = 0;   // q_0 q_1 mod p
    ModRecip rec1_{}, rec2_{};
};

// Primes below 2^30 whose q - 1 has 2^23 or more: the moduli of the product sums that run in
// vector lanes (dense/narrow_sums), for p < 2^31. Four cover every k (dx + 1) (p - 1)^2 below
// 2^118, three those below 2^89 (k (dx + 1) < 2^26 for p = 2^31 - 1).
inline constexpr int kMaxNarrowPrimes = 4;
inline constexpr std::uint64_t kNarrowPrimes[kMaxNarrowPrimes] = {
    998244353,  // 119 * 2^23 + 1
    897581057,  // 107 * 2^23 + 1
    880803841,  // 105 * 2^23 + 1
    754974721,  // 45 * 2^24 + 1
};
inline constexpr int kNarrowPrimeTwoAdicity = 23;

// The fewest of the narrow primes whose product exceeds terms * (p - 1)^2, or 0 when even four
// fall short.
[[nodiscard]] int narrow_primes_needed(double terms, std::uint64_t p) noexcept;

// An element of order n (a power of two up to 2^23) mod narrow prime i.
[[nodiscard]] std::uint64_t narrow_prime_root(int i, int n) noexcept;

// Garner's reconstruction of x mod p (p < 2^62) from its residues mod the first r narrow primes,
// for an integer 0 <= x < q_0 ... q_(r-1).
class NarrowCrt {
public:
    NarrowCrt() = default;
    NarrowCrt(int r, std::uint64_t p);

    [[nodiscard]] int primes() const noexcept { return r_; }
    // x mod p from x mod q_i = res[i], i < primes().
    [[nodiscard]] std::uint64_t operator()(const std::uint64_t* res) const noexcept;

private:
    int r_ = 0;
    std::uint64_t p_ = 0;
    ModRecip recp_{};
    std::uint64_t inv_[kMaxNarrowPrimes] = {};                        // (q_0 ... q_(i-1))^-1 mod q_i
    std::uint64_t partial_[kMaxNarrowPrimes][kMaxNarrowPrimes] = {};  // -(q_0 ... q_(j-1)) mod q_i, j < i
    std::uint64_t to_p_[kMaxNarrowPrimes] = {};                       // q_0 ... q_(j-1) mod p
    Barrett64 red_[kMaxNarrowPrimes], red_p_;
};

}  // namespace lift
