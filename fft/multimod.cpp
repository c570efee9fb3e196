/*
 * Finds how many primes an exact sum of products mod p needs, makes roots of unity modulo those
 * primes, and rebuilds the sum mod p from its residues. The prime count comes first, since the
 * GarnerCrt constructor tabulates its weights for that count; mixed_radix then needs no inverse
 * per value. The result holds only while the integer sum stays below the product of the primes
 * used.
 */
#include "fft/multimod.hpp"

#include "fft/primitive.hpp"

#include <cmath>

namespace lift {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

}  // namespace

// For p = 2^31 - 1 and one term, need is about 63 bits, so one prime of nearly 62 bits falls short
// and the answer is 2.
int word_primes_needed(double terms, const Modulus& mod) noexcept {
    const u64 p = mod.p();
    // log2 of the bound, one bit of margin for the rounding of the logarithms.
    const double need = std::log2(terms) + 2 * std::log2(static_cast<double>(p - 1)) + 1;
    double have = 0;
    for (int r = 1; r <= kMaxWordPrimes; ++r) {
        have += std::log2(static_cast<double>(kWordPrimes[r - 1].q - 1));
        if (have > need) return r;
    }
    return kMaxWordPrimes;
}

std::uint64_t word_prime_root(int i, int n) noexcept {
    const WordPrime& w = kWordPrimes[i];
    const auto q = static_cast<std::int64_t>(w.q);
    // The power has order exactly n only when n divides q - 1.
    return static_cast<u64>(powmod64s(static_cast<std::int64_t>(w.root), (q - 1) / n, q));
}

int narrow_primes_needed(double terms, const Modulus& mod) noexcept {
    const u64 p = mod.p();
    const double need = std::log2(terms) + 2 * std::log2(static_cast<double>(p - 1)) + 1;
    double have = 0;
    for (int r = 1; r <= kMaxNarrowPrimes; ++r) {
        have += std::log2(static_cast<double>(kNarrowPrimes[r - 1] - 1));
        // For p = 2^31 - 1 and 2^20 terms, need is about 83 bits: two primes give 59.6, three give
        // 89.3, so r = 3.
        if (have > need) return r;
    }
    return 0;
}

std::uint64_t narrow_prime_root(int i, int n) noexcept {
    const auto q = static_cast<std::int64_t>(kNarrowPrimes[i]);
    return static_cast<u64>(powmod64s(smallest_primitive_element(Modulus(kNarrowPrimes[i])), (q - 1) / n, q));
}

// Every sum of c_i's products with word primes is below 3 * 2^124: its high word, below 2^62,
// is below 2 q_i.
static_assert(kWordPrimes[0].q > (u64{1} << 61) && kWordPrimes[1].q > (u64{1} << 61) &&
              kWordPrimes[2].q > (u64{1} << 61));

template <class Set>
GarnerCrt<Set>::GarnerCrt(int r, const Modulus& mod) : r_(r), p_(mod.p()), red_p_(mod.barrett()), recp_(mod.rec()) {
    const u64 p = p_;
    u64 to_p = 1 % p;
    for (int i = 0; i < r; ++i) {
        const u64 q = Set::q(i);
        red_[i] = Barrett64(q);
        rec_[i] = recip1(q);
        u64 prefix[kMax];  // q_0 ... q_(j-1) mod q, j <= i
        prefix[0] = 1;
        for (int j = 0; j < i; ++j) prefix[j + 1] = mul64s(prefix[j], Set::q(j) % q, q);
        const auto inv =
            static_cast<u64>(modinv64s(static_cast<std::int64_t>(prefix[i]), static_cast<std::int64_t>(q)));
        w_[i][i] = inv;
        // The minus sign is folded into the weight, so mixed_radix only adds.
        for (int j = 0; j < i; ++j) w_[i][j] = mul64s(q - prefix[j], inv, q);
        to_p_[i] = to_p;
        to_p = mul64s(to_p, Set::q(i) % p, p);
    }
}

// With primes 5 and 7, x = 23 has residues 3 and 2: c_0 = 3, c_1 = (2 * 3 + 3 * 4) mod 7 = 4, and
// 3 + 4 * 5 = 23.
template <class Set>
std::uint64_t GarnerCrt<Set>::mixed_radix(const std::uint64_t* res) const noexcept {
    u64 c[kMax];
    c[0] = res[0];
    for (int i = 1; i < r_; ++i) {
        if constexpr (Set::kNarrow) {
            // Products below 2^60, at most four of them.
            u64 v = res[i] * w_[i][i];
            for (int j = 0; j < i; ++j) v += c[j] * w_[i][j];
            c[i] = red_[i].reduce(v);
        } else {
            u128 v = static_cast<u128>(res[i]) * w_[i][i];
            for (int j = 0; j < i; ++j) v += static_cast<u128>(c[j]) * w_[i][j];
            const u64 q = Set::q(i);
            u64 h = static_cast<u64>(v >> 64);
            // rem_preinv needs its high word below q.
            h -= h >= q ? q : 0;
            c[i] = rem_preinv(h, static_cast<u64>(v), rec_[i]);
        }
    }
    if constexpr (Set::kNarrow) {
        if (p_ < (u64{1} << 31)) {
            u64 x = 0;
            for (int i = 0; i < r_; ++i) x += c[i] * to_p_[i];  // each below 2^30 * 2^31
            return red_p_.reduce(x);
        }
    }
    u128 x = 0;
    for (int i = 0; i < r_; ++i) x += static_cast<u128>(c[i]) * to_p_[i];  // each below 2^62 * 2^63
    u64 h = static_cast<u64>(x >> 64);
    // For small p the high word can be many multiples of p, so one subtraction would not do.
    if (h >= p_) h = rem_preinv(0, h, recp_);
    return rem_preinv(h, static_cast<u64>(x), recp_);
}

template class GarnerCrt<WordPrimeSet>;
template class GarnerCrt<NarrowPrimeSet>;

}  // namespace lift
