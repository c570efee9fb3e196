#include "fft/multimod.hpp"

#include "fft/primitive.hpp"

#include <cmath>

namespace lift {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// a * b mod d for a, b < d.
inline u64 mulmod(u64 a, u64 b, ModRecip R) noexcept {
    const u128 t = static_cast<u128>(a) * b;
    return rem_preinv(static_cast<u64>(t >> 64), static_cast<u64>(t), R);
}

}  // namespace

int word_primes_needed(double terms, std::uint64_t p) noexcept {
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
    return static_cast<u64>(powmod64s(static_cast<std::int64_t>(w.root), (q - 1) / n, q));
}

CrtToP::CrtToP(int r, std::uint64_t p) : r_(r), p_(p), recp_(recip1(p)) {
    const u64 q0 = kWordPrimes[0].q, q1 = kWordPrimes[1].q, q2 = kWordPrimes[2].q;
    rec1_ = recip1(q1);
    rec2_ = recip1(q2);
    inv01_ = static_cast<u64>(modinv64s(static_cast<std::int64_t>(q0 % q1), static_cast<std::int64_t>(q1)));
    q0_q2_ = q0 % q2;
    const u64 q01_q2 = mulmod(q0_q2_, q1 % q2, rec2_);
    inv012_ = static_cast<u64>(modinv64s(static_cast<std::int64_t>(q01_q2), static_cast<std::int64_t>(q2)));
    q0_p_ = q0 % p;
    q01_p_ = mulmod(q0_p_, q1 % p, recp_);
}

std::uint64_t CrtToP::operator()(const std::uint64_t* res) const noexcept {
    const u64 q1 = kWordPrimes[1].q, q2 = kWordPrimes[2].q;
    const u64 r0 = res[0];
    const u64 x0 = rem_preinv(0, r0, recp_);
    if (r_ == 1) return x0;
    // x = r0 + q0 t1 (+ q0 q1 t2) with t1 < q1, t2 < q2.
    const u64 r0_1 = r0 >= q1 ? r0 - q1 : r0;  // q0 < 2 q1
    const u64 t1 = mulmod(sub64s(res[1], r0_1, q1), inv01_, rec1_);
    const u64 x1 = add64s(x0, mulmod(q0_p_, rem_preinv(0, t1, recp_), recp_), p_);
    if (r_ == 2) return x1;
    const u64 r0_2 = r0 >= q2 ? r0 - q2 : r0;  // q0 < 2 q2
    const u64 t1_2 = t1 >= q2 ? t1 - q2 : t1;  // q1 < 2 q2
    const u64 y = add64s(r0_2, mulmod(q0_q2_, t1_2, rec2_), q2);
    const u64 t2 = mulmod(sub64s(res[2], y, q2), inv012_, rec2_);
    return add64s(x1, mulmod(q01_p_, rem_preinv(0, t2, recp_), recp_), p_);
}

int narrow_primes_needed(double terms, std::uint64_t p) noexcept {
    const double need = std::log2(terms) + 2 * std::log2(static_cast<double>(p - 1)) + 1;
    double have = 0;
    for (int r = 1; r <= kMaxNarrowPrimes; ++r) {
        have += std::log2(static_cast<double>(kNarrowPrimes[r - 1] - 1));
        if (have > need) return r;
    }
    return 0;
}

std::uint64_t narrow_prime_root(int i, int n) noexcept {
    const auto q = static_cast<std::int64_t>(kNarrowPrimes[i]);
    return static_cast<u64>(powmod64s(smallest_primitive_element(q), (q - 1) / n, q));
}

NarrowCrt::NarrowCrt(int r, std::uint64_t p) : r_(r), p_(p), recp_(recip1(p)) {
    u64 to_p = 1 % p;
    for (int i = 0; i < r; ++i) {
        const u64 q = kNarrowPrimes[i];
        red_[i] = Barrett64(q);
        u64 prod = 1;
        for (int j = 0; j < i; ++j) {
            partial_[i][j] = q - prod;  // -(q_0 ... q_(j-1)) mod q
            prod = prod * (kNarrowPrimes[j] % q) % q;
        }
        inv_[i] = static_cast<u64>(modinv64s(static_cast<std::int64_t>(prod), static_cast<std::int64_t>(q)));
        to_p_[i] = to_p;
        to_p = mulmod(to_p, kNarrowPrimes[i] % p, recp_);
    }
    red_p_ = Barrett64(p);
}

std::uint64_t NarrowCrt::operator()(const std::uint64_t* res) const noexcept {
    // x = c_0 + c_1 q_0 + c_2 q_0 q_1 + ... with c_i < q_i < 2^30: c_i = (r_i - sum_{j<i} c_j
    // q_0 ... q_(j-1)) / (q_0 ... q_(i-1)) mod q_i, every sum of products below 2^64, reduced
    // by Barrett's division by q_i; then x mod p as one sum of products below 2^63 (p < 2^31) or
    // by the products mod p.
    u64 c[kMaxNarrowPrimes];
    for (int i = 0; i < r_; ++i) {
        u64 v = res[i];
        for (int j = 0; j < i; ++j) v += c[j] * partial_[i][j];
        c[i] = red_[i].reduce(red_[i].reduce(v) * inv_[i]);
    }
    if (p_ < (u64{1} << 31)) {
        u64 x = 0;
        for (int i = 0; i < r_; ++i) x += c[i] * to_p_[i];  // each below 2^30 * 2^31
        return red_p_.reduce(x);
    }
    u64 x = 0;
    for (int i = 0; i < r_; ++i) x = add64s(x, mulmod(c[i] % p_, to_p_[i], recp_), p_);
    return x;
}

}  // namespace lift
