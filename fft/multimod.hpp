// Exact integer sums of products mod a word prime p, computed modulo up to three primes below
// 2^62 that have large powers of two in q - 1 (so they admit transforms of every length up to
// 2^40), and brought back mod p by Chinese remaindering.
//
// A sum of k products of residues mod p is an integer below k (p - 1)^2; the first r primes
// recover it exactly when that bound is below q_0 ... q_(r-1). Three primes cover every
// k (dx + 1) (p - 1)^2 with k, dx + 1 <= 2^21 and p < 2^63.
#pragma once

#include "arith/modmul.hpp"
#include "arith/modulus.hpp"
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
[[nodiscard]] int word_primes_needed(double terms, const Modulus& mod) noexcept;

// An element of order n (a power of two up to 2^40) mod word prime i.
[[nodiscard]] std::uint64_t word_prime_root(int i, int n) noexcept;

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
[[nodiscard]] int narrow_primes_needed(double terms, const Modulus& mod) noexcept;

// An element of order n (a power of two up to 2^23) mod narrow prime i.
[[nodiscard]] std::uint64_t narrow_prime_root(int i, int n) noexcept;

// The two sets of primes, for GarnerCrt.
struct WordPrimeSet {
    static constexpr int kMax = kMaxWordPrimes;
    static constexpr bool kNarrow = false;
    [[nodiscard]] static constexpr std::uint64_t q(int i) noexcept { return kWordPrimes[i].q; }
};
struct NarrowPrimeSet {
    static constexpr int kMax = kMaxNarrowPrimes;
    static constexpr bool kNarrow = true;
    [[nodiscard]] static constexpr std::uint64_t q(int i) noexcept { return kNarrowPrimes[i]; }
};

// Garner's reconstruction of x mod p (2 < p < 2^63) from its residues mod the first r primes
// q_0 ... q_(r-1) of Set, for an integer 0 <= x < q_0 ... q_(r-1). In mixed radix
// x = c_0 + c_1 q_0 + c_2 q_0 q_1 + ..., c_i < q_i, each c_i is one sum of products of residues
// reduced once mod q_i (in 64-bit words for the narrow primes, 128-bit ones for the word
// primes), and x mod p one more such sum reduced once mod p.
template <class Set>
class GarnerCrt {
public:
    GarnerCrt() = default;
    GarnerCrt(int r, const Modulus& mod);

    [[nodiscard]] int primes() const noexcept { return r_; }
    // x mod p from x mod q_i = res[i] (below q_i), i < primes().
    [[nodiscard]] std::uint64_t operator()(const std::uint64_t* res) const noexcept {
        if (r_ != 1) return mixed_radix(res);
        return Set::kNarrow && p_ < (std::uint64_t{1} << 31) ? red_p_.reduce(res[0]) : rem_preinv(0, res[0], recp_);
    }

private:
    // operator() for two primes or more.
    [[nodiscard]] std::uint64_t mixed_radix(const std::uint64_t* res) const noexcept;

    static constexpr int kMax = Set::kMax;
    int r_ = 0;
    std::uint64_t p_ = 0;
    // c_i = (res[i] w_[i][i] + sum_{j<i} c_j w_[i][j]) mod q_i: w_[i][i] = (q_0 ... q_(i-1))^-1 and
    // w_[i][j] = -(q_0 ... q_(j-1)) w_[i][i], mod q_i.
    std::uint64_t w_[kMax][kMax] = {};
    std::uint64_t to_p_[kMax] = {};  // q_0 ... q_(i-1) mod p
    Barrett64 red_[kMax];            // the narrow primes
    ModRecip rec_[kMax] = {};        // the word primes
    Barrett64 red_p_;                // p, for narrow sums below 2^64
    ModRecip recp_{};
};

// The reconstructions of the kept transforms: from the word primes, and from the narrow ones.
using CrtToP = GarnerCrt<WordPrimeSet>;
using NarrowCrt = GarnerCrt<NarrowPrimeSet>;

}  // namespace lift
