// Number-theoretic transforms of power-of-two length over primes q < 2^62, with every
// twiddle factor w stored beside its quotient floor(w * 2^64 / q) (Shoup's multiplication:
// two products and no division per butterfly). Values stay below 2q inside the transform
// (lazy reduction, which needs 4q < 2^64) and are reduced once at the end.
//
// The forward transform takes coefficients in natural order and leaves the values at the
// n-th roots of unity in bit-reversed order; the inverse takes that order back to natural
// order and includes the division by n. Pointwise products in between give cyclic products.
// Everything is in place and allocates nothing but the tables; one table serves any number of
// concurrent transforms.
#pragma once

#include "base/alloc.hpp"

#include <cstdint>

namespace lift {

// The tables of one prime and one length, with every quotient floor(w * 2^kBits / q) for Shoup's
// product in kBits-bit words: 64 for the transforms here (q < 2^62), 32 for those in vector lanes
// (fft/narrow_ntt.hpp, q < 2^31).
template <int kBits>
struct NttTables {
    int n = 0;                              // transform length, a power of two (1 included)
    std::uint64_t q = 0;                    // the prime, with n dividing q - 1
    Owned<std::uint64_t> table;             // forward twiddles, their quotients, inverse twiddles, quotients
    std::uint64_t ninv = 1, ninv_quot = 0;  // n^-1 mod q and its quotient

    [[nodiscard]] const std::uint64_t* fw() const noexcept { return table.get(); }
    [[nodiscard]] const std::uint64_t* iw() const noexcept { return table.get() + 2 * n; }
};
using Ntt62 = NttTables<64>;

// The tables for length n (a power of two) over q from `root`, an element of order n: level h
// of each direction holds the powers of an element of order 2h at entries h ... 2h - 1 and their
// quotients n entries later. Made for kBits = 32 and 64.
template <int kBits>
[[nodiscard]] NttTables<kBits> make_ntt_tables(int n, std::uint64_t q, std::uint64_t root);

// floor(w * 2^64 / q) for w < q.
[[nodiscard]] constexpr std::uint64_t shoup_quotient(std::uint64_t w, std::uint64_t q) noexcept {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(w) << 64) / q);
}

// a * w mod q up to one q (a result in [0, 2q)) for any a < 2^64, with wq = shoup_quotient(w, q).
[[nodiscard]] constexpr std::uint64_t mul_shoup_lazy(std::uint64_t a, std::uint64_t w, std::uint64_t wq,
                                                     std::uint64_t q) noexcept {
    const auto h = static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * wq) >> 64);
    return a * w - h * q;
}

// The tables for length n (a power of two) over q < 2^62 from `root`, an element of order n.
[[nodiscard]] inline Ntt62 make_ntt62(int n, std::uint64_t q, std::uint64_t root) {
    return make_ntt_tables<64>(n, q, root);
}

// Forward transform of V[0 ... n-1] (residues below q) in place: V[r] becomes the value of
// V[0] + V[1] x + ... at root^rev(r), rev reversing log2(n) bits; results below q.
void ntt62_forward(const Ntt62& t, std::uint64_t* V) noexcept;

// Inverse of ntt62_forward, division by n included: values in bit-reversed order below q
// back to the coefficients in natural order, below q.
void ntt62_inverse(const Ntt62& t, std::uint64_t* V) noexcept;

}  // namespace lift
