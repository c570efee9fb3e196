// Sums of products of residues modulo a prime q < 2^31, formed in the 64-bit lanes of vectors.
//
// A product of two residues is below (q - 1)^2 < 2^62. A lane adds `fold` products to a low sum
// kept below 2^32 and then folds it (hi += lo >> 32, lo &= 2^32 - 1), so nothing overflows; each
// word is reduced once at the end, (hi 2^32 + lo) mod q, by Montgomery steps in the lanes. The
// products are 32 x 32 -> 64-bit multiplications of the even 32-bit lanes (MulEven): four or
// eight per instruction where the scalar multiplier makes one.
//
// The kernels run on the widest vectors of the machine, chosen at run time; PassCode::portable
// runs their plain C++ form instead, which is also the reference of the tests. The environment
// variable LIFT_EVAL_PORTABLE makes the portable form the default (eval/run_pass.hpp). The
// kernels allocate nothing and keep no state.
#pragma once

#include "arith/modulus.hpp"
#include "base/pass_code.hpp"
#include "dense/dense_rows.hpp"

#include <cstddef>
#include <cstdint>

namespace lift {

// The primes whose sums run in the lanes: q < 2^31.
inline constexpr std::uint64_t kNarrowPrimeLimit = std::uint64_t{1} << 31;

// The constants of one prime q, 2 < q < 2^31.
struct NarrowPrime {
    std::uint32_t q = 0;
    std::uint32_t qneg = 0;  // -q^-1 mod 2^32
    std::uint32_t r1 = 0;    // 2^32 mod q
    std::uint32_t r3 = 0;    // 2^96 mod q
    std::uint32_t fold = 0;  // products a lane adds between two folds: 2^32 + fold (q - 1)^2 <= 2^64

    constexpr NarrowPrime() = default;
    explicit constexpr NarrowPrime(std::uint64_t prime) noexcept
        : q(static_cast<std::uint32_t>(prime)),
          qneg(static_cast<std::uint32_t>(0u - inverse32(static_cast<std::uint32_t>(prime)))),
          r1(static_cast<std::uint32_t>((std::uint64_t{1} << 32) % prime)),
          r3(static_cast<std::uint32_t>(std::uint64_t{r1} * (std::uint64_t{r1} * r1 % prime) % prime)),
          fold(fold_count(prime)) {}
    // The constants of the context's prime, which must be below kNarrowPrimeLimit.
    explicit constexpr NarrowPrime(const Modulus& mod) noexcept : NarrowPrime(mod.p()) {}

private:
    static constexpr std::uint32_t inverse32(std::uint32_t x) noexcept {
        std::uint32_t y = x;  // x * x = 1 mod 8: three correct bits, doubled by each step
        for (int i = 0; i < 4; ++i) y *= 2 - x * y;
        return y;
    }
    static constexpr std::uint32_t fold_count(std::uint64_t prime) noexcept {
        const std::uint64_t sq = (prime - 1) * (prime - 1);
        const std::uint64_t k = (~std::uint64_t{0} - 0xffffffffu) / sq;
        return k > (1u << 30) ? 1u << 30 : static_cast<std::uint32_t>(k);
    }
};

// R[e] := sum_{j<a.n} s[j] * a.rows[j][e] mod q for e = 0 ... d, row j contributing up to
// a.degs[j] only (-1: nothing) and not read above it; with a.degs null every row is read up to
// d. The scalars and rows are residues in 64-bit words. R may be a.rows[0] (every word of every
// row is read before R's word of the same index is written), no other row. Returns the index of
// the highest non-zero word of R, -1 when there is none (or d < 0).
int narrow_combine(const std::uint64_t* s, DenseRows a, int d, std::uint64_t* R, NarrowPrime M,
                   PassCode code = default_pass_code());

// Packed rows: 64-bit words each holding two 32-bit residues, residue 2w of the row in the low
// half of word w and residue 2w + 1 in the high half (a row of odd length leaves the last high
// half unused). packed_word / packed_residue write and read them.
[[nodiscard]] constexpr std::uint64_t packed_word(std::uint64_t even, std::uint64_t odd) noexcept {
    return even | (odd << 32);
}
[[nodiscard]] constexpr std::uint64_t packed_residue(const std::uint64_t* row, int e) noexcept {
    return (row[e >> 1] >> (32 * (e & 1))) & 0xffffffffu;
}
// Words of a packed row of len residues.
[[nodiscard]] constexpr int packed_words(int len) noexcept { return (len + 1) / 2; }

// out[e] := sum_{j<n} s[j] * residue e of packed row j mod q for e = 0 ... len - 1, row j at
// block + j * stride (stride in words): a table set up once, such as a linear map by columns.
// The scalars are residues in 64-bit words. out must not overlap the block.
void narrow_combine_packed(const std::uint64_t* s, const std::uint64_t* block, std::ptrdiff_t stride, int n, int len,
                           std::uint64_t* out, NarrowPrime M, PassCode code = default_pass_code());

// out[e] := sum_{t<n} x_t[e] * y_t[e] mod q for e = 0 ... len - 1: the sums of the pointwise
// products of n pairs of packed rows, x_t at x + t * stride and y_t at y - t * stride (x's rows
// taken upwards, y's downwards: the values of f_i and g_(k-i) at the points of a transform). out
// must not overlap the rows.
void narrow_pair_sums(const std::uint64_t* x, const std::uint64_t* y, std::ptrdiff_t stride, int n, int len,
                      std::uint64_t* out, NarrowPrime M, PassCode code = default_pass_code());

// Padded rows walked downwards (the lifting's padded copies of g_(k-i)): row t is stored at
// base - t * stride + pad, of degree degs[-t] (-1: zero), with `pad` zero words below it and
// zeros above its degree as far as the reader needs.
struct PaddedRows {
    const std::uint64_t* base;
    std::ptrdiff_t stride;
    const int* degs;
    int pad;
};

// R[e] := sum_{t<a.n} (a_t * b_t)[e] mod q for e = 0 ... d: a sum of a.n products of
// polynomials (residues in 64-bit words), a_t = a.rows[t] of degree a.degs[t] (-1: zero), b_t row
// t of b, zero above its degree up to word b.pad + d. Needs a.degs[t] <= b.pad; every product's
// terms above d are left out. R must not overlap the inputs. Returns the index of the highest
// non-zero word of R, -1 when there is none (or d < 0).
int narrow_product_sum(DenseRows a, PaddedRows b, int d, std::uint64_t* R, NarrowPrime M,
                       PassCode code = default_pass_code());

static_assert(NarrowPrime(2147483647).fold == 4 && NarrowPrime(2147483647).r1 == 2);
static_assert(NarrowPrime(7).r3 == 1 && NarrowPrime(7).qneg * 7u == 0xffffffffu);

}  // namespace lift
