// The modulus context: everything the routines need to know of one prime p, made once per
// prime and passed by const reference (or by value where a kernel wants it in registers).
//
// It holds p, the ModRecip of mulrec64, and the prepared forms of arith/modmul.hpp: Montgomery
// and Shoup in 64-bit words (every p < 2^63), Barrett's reduction of any word, and, where p is
// narrow (p < 2^32), the 32-bit Montgomery form. Kernels with a form of their own (the narrow
// sums' NarrowPrime, the run passes' moduli) make it from this context.
#pragma once

#include "arith/modmul.hpp"
#include "arith/residue.hpp"

#include <cstdint>

namespace lift {

class Modulus {
public:
    // The context of a prime 2 < prime < 2^63 (the routines' range; not checked here).
    constexpr explicit Modulus(std::uint64_t prime) noexcept
        : p_(prime),
          rec_(recip1(prime)),
          mont_(prime),
          shoup_(prime),
          barrett_(prime),
          mont32_(prime >> 32 ? Mont32{} : Mont32(static_cast<std::uint32_t>(prime))) {}

    [[nodiscard]] constexpr std::uint64_t p() const noexcept { return p_; }
    // p as the signed word the monomial and degree code compares with.
    [[nodiscard]] constexpr std::int64_t sp() const noexcept { return static_cast<std::int64_t>(p_); }
    // Whether p < 2^32: residues and their quotients fit 32-bit lanes.
    [[nodiscard]] constexpr bool narrow() const noexcept { return (p_ >> 32) == 0; }

    [[nodiscard]] constexpr const ModRecip& rec() const noexcept { return rec_; }
    [[nodiscard]] constexpr const Mont64& mont() const noexcept { return mont_; }
    [[nodiscard]] constexpr const Shoup64& shoup() const noexcept { return shoup_; }
    [[nodiscard]] constexpr const Barrett64& barrett() const noexcept { return barrett_; }
    // The 32-bit Montgomery form; meaningful only when narrow().
    [[nodiscard]] constexpr const Mont32& mont32() const noexcept { return mont32_; }

    // Residue operations on a, b in [0, p).
    [[nodiscard]] constexpr std::uint64_t add(std::uint64_t a, std::uint64_t b) const noexcept {
        return add64s(a, b, p_);
    }
    [[nodiscard]] constexpr std::uint64_t sub(std::uint64_t a, std::uint64_t b) const noexcept {
        return sub64s(a, b, p_);
    }
    [[nodiscard]] constexpr std::uint64_t neg(std::uint64_t a) const noexcept { return neg64s(a, p_); }
    [[nodiscard]] constexpr std::uint64_t mul(std::uint64_t a, std::uint64_t b) const noexcept {
        return mulrec64(a, b, rec_);
    }
    // Any word reduced into [0, p).
    [[nodiscard]] constexpr std::uint64_t reduce(std::uint64_t x) const noexcept { return barrett_.reduce(x); }
    // The inverse of a in [1, p), or 0 for a = 0.
    [[nodiscard]] std::uint64_t inv(std::uint64_t a) const noexcept {
        return static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(a), sp()));
    }
    // a^n for n >= 0.
    [[nodiscard]] std::uint64_t pow(std::uint64_t a, std::int64_t n) const noexcept {
        return static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(a), n, sp()));
    }

private:
    std::uint64_t p_;
    ModRecip rec_;
    Mont64 mont_;
    Shoup64 shoup_;
    Barrett64 barrett_;
    Mont32 mont32_;
};

static_assert(Modulus(7).mul(6, 6) == 1 && Modulus(7).add(6, 1) == 0 && Modulus(7).neg(1) == 6);
static_assert(Modulus(7).narrow() && !Modulus(9223372036854775783ULL).narrow());
static_assert(Modulus(9223372036854775783ULL).mul(9223372036854775782ULL, 9223372036854775782ULL) == 1);
static_assert(Modulus(2147483647).reduce(~std::uint64_t{0}) == ~std::uint64_t{0} % 2147483647);

}  // namespace lift
