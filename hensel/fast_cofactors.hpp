// The diophantine equations sigma A + tau B = E of one lifting at the cost of a few products:
// every product has one operand fixed for the whole lifting (S, B, A and the inverse of B
// reversed), transformed once, so that a solve is seven products (a forward and an inverse
// transform each, per modulus) and no quadratic work.
#pragma once

#include "arith/modulus.hpp"
#include "base/alloc.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt62.hpp"
#include "hensel/lift_events.hpp"
#include "hensel/views.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// Exact products mod p (2 < p < 2^63) through transforms of one power-of-two length n: over p
// itself when p < 2^62 and n divides p - 1, otherwise over the fewest primes whose product
// exceeds n (p - 1)^2, brought back by Chinese remaindering: the narrow primes in vector lanes
// (fft/narrow_ntt.hpp) for p < 2^31, the word primes above. A product is cyclic (mod x^n - 1):
// exact when the degrees sum below n.
class TransformProducts {
public:
    TransformProducts() = default;
    TransformProducts(int n, const Modulus& mod);
    // The moduli of the products of length n over p.
    [[nodiscard]] static int moduli_for(int n, const Modulus& mod) noexcept;

    [[nodiscard]] int size() const noexcept { return n_; }
    [[nodiscard]] int moduli() const noexcept { return r_; }
    // Words of a transformed operand (its values and their Shoup quotients for every modulus).
    [[nodiscard]] long long hat_words() const noexcept { return 2LL * r_ * n_; }
    // Words of the workspace of a product.
    [[nodiscard]] long long work_words() const noexcept { return static_cast<long long>(r_) * n_; }

    // hat := the transform of a (degree da < n) for products with it; W: work_words().
    void transform(const std::uint64_t* a, int da, std::uint64_t* hat, std::uint64_t* W) const;
    // out[0 ... n-1] := a * b mod (x^n - 1) mod p, a of degree da < n, b given by its transform;
    // W: work_words(). out may be a.
    void multiply(const std::uint64_t* a, int da, const std::uint64_t* hat, std::uint64_t* out, std::uint64_t* W) const;

private:
    // V[0 ... n-1] := a mod q_m, zero above da.
    void load(const std::uint64_t* a, int da, std::uint64_t* V, int m) const;
    [[nodiscard]] std::uint64_t modulus(int m) const noexcept { return narrow_ ? narrow_ntt_[m].q : ntt_[m].q; }
    void forward(int m, std::uint64_t* V) const;
    void inverse(int m, std::uint64_t* V) const;

    int n_ = 0, r_ = 0;
    std::uint64_t p_ = 0;
    bool direct_ = false;  // over p itself
    bool narrow_ = false;  // over the narrow primes
    Ntt62 ntt_[kMaxWordPrimes];
    CrtToP crt_;
    NarrowNtt narrow_ntt_[kMaxNarrowPrimes];
    NarrowCrt narrow_crt_;
};

// The moduli of the products of a FastCofactors for degrees dA, dB: 1 when p has transforms of
// their length, else the narrow primes (p < 2^31) or word primes they take.
[[nodiscard]] int fast_cofactor_moduli(int dA, int dB, const Modulus& mod) noexcept;

// The solves of one lifting, sigma A + tau B = E (A, B, S fixed: S A = 1 mod B, dS < dB,
// dA >= 0, dB >= 1), with L = max(dA, dB) and n the least power of two >= max(2 L - 1, 2):
//   E = q B + r         q from the top words of E times I = rev(B)^-1 mod x^L, r = E - q B;
//   sigma = r S mod B   the same division of r S;
//   tau = (E - sigma A) quo B, exact: the top dA words of E - sigma A times I.
// Every product has degree below n, so the cyclic products are exact. I comes from Newton's
// iteration g := g - g (h g - 1) on transforms of twice the precision reached.
//
// Owns its transforms and workspace: (9 r + 3) n words, r <= 4 the moduli of the products.
class FastCofactors {
public:
    FastCofactors(const Cofactors& c, const Modulus& mod);

    // Whether S A = 1 (mod B), checked once: a solve is exact only then.
    [[nodiscard]] bool exact() const noexcept { return exact_; }

    // poldiosol64s for E: the same sigma, tau, degrees and result (kDegreesWrong alike), for an
    // exact() solver. Writes dB words of sigma and dA of tau. Not reentrant (one workspace).
    [[nodiscard]] DiosolResult operator()(DenseRow E, DiosolOut& out) const;

    [[nodiscard]] int size() const noexcept { return products_.size(); }

private:
    // Q[0 ... dP - dB] := P quo B for P of nominal degree dP (dB <= dP < dB + L); Q is not
    // Y_ (its work), P is only read from word dB on.
    void quotient(const std::uint64_t* P, int dP, std::uint64_t* Q) const;
    // R[0 ... dB - 1] := P mod B, P of degree dP < n; R may be P. Uses Y_ and Z_.
    void reduce(const std::uint64_t* P, int dP, std::uint64_t* R) const;
    // I = rev(B)^-1 mod x^L into I[0 ... L-1].
    void reversed_inverse(const std::uint64_t* B, std::uint64_t* I) const;

    int dA_, dB_, dS_, L_;
    Modulus mod_;
    TransformProducts products_;
    Owned<std::uint64_t> words_;
    // The fixed operands, transformed; the work of the products and three buffers of n words.
    std::uint64_t *Shat_ = nullptr, *Bhat_ = nullptr, *Ahat_ = nullptr, *Ihat_ = nullptr;
    std::uint64_t *W_ = nullptr, *X_ = nullptr, *Y_ = nullptr, *Z_ = nullptr;
    bool exact_ = false;
};

}  // namespace LIFT_BUILD
}  // namespace lift
