// Univariate diophantine equations over Z_p.
#pragma once

#include "arith/modulus.hpp"
#include "hensel/fast_cofactors.hpp"
#include "hensel/lift_events.hpp"
#include "hensel/views.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <optional>

namespace lift {
inline namespace LIFT_BUILD {

// Solves sigma * A + tau * B = E with deg sigma < dB, given S with S * A = 1 (mod B):
// sigma = (E mod B) * S mod B and tau = (E - A * sigma) / B.
//
// A, B, S (the Cofactors c) and E are read only (degrees dA, dB, dS, dE). out.sigma needs dB
// words and out.tau dA words; out.dsigma and out.dtau receive their degrees. W needs
// max(dE + 1, 2 dB - 1, dA + dB) words (at most dA + 2 dB under the degree conditions).
//
// Returns kSolved on success; kDegreesWrong, with the four degrees, when dE >= dA + dB or
// dS >= dB (nothing written); kDivisionFailed when E - A * sigma is not a multiple of B (a wrong
// S; sigma and dsigma are written, tau and dtau are not). Allocates nothing.
[[nodiscard]] DiosolResult poldiosol64s(const Cofactors& c, DenseRow E, DiosolOut& out, std::uint64_t* W,
                                        const Modulus& mod);

// The equations sigma * A + tau * B = E of one lifting share A, B and S (S * A = 1 mod B,
// dS < dB, dA >= 0, dB >= 1): both linear maps are set up once, so that a solve costs two
// matrix-vector products and one division by B instead of three divisions and two products.
//   sigma = M (E mod B), column j of M (dB x dB) the residue of x^j S mod B;
//   tau   = (E quo B) - Q sigma, column j of Q (dA x dB) the quotient of x^j A by B.
// Words of the tables for degrees dA, dB.
[[nodiscard]] constexpr long long cofactor_table_words(int dA, int dB) noexcept {
    return static_cast<long long>(dB) * (dA + dB) + dA + 2 * dB + 2;
}

// Fills T (cofactor_table_words(dA, dB) words) for A, B, S.
void cofactor_tables(const Cofactors& c, std::uint64_t* T, const Modulus& mod);

// poldiosol64s with the tables T of cofactor_tables for c: the same sigma, tau, degrees and
// result (a solve through the tables is exact, so it fails only with kDegreesWrong). Reads B
// and the degrees of c. W needs dE + 1 words.
[[nodiscard]] DiosolResult diosol_tables(const Cofactors& c, const std::uint64_t* T, DenseRow E, DiosolOut& out,
                                         std::uint64_t* W, const Modulus& mod);

// For p < 2^31 the whole linear map E -> (sigma, tau) of one lifting as one table of packed
// 32-bit residues (dense/narrow_sums.hpp), set up once: row j holds the solution for E = x^j,
// sigma_j in packed_words(dB) words and then tau_j in packed_words(dA) words, for j = 0 ...
// dA + dB - 1. From sigma_0 = S and tau_0 = (1 - S A) / B, each row follows from the one before
// in linear time: x sigma_(j-1) = c B + sigma_j (c the scalar that cancels the top word), so
// x^j = sigma_j A + (x tau_(j-1) + c A) B. A solve is then a combination of the rows by the
// words of E, summed in vector lanes: (dA + dB) (dE + 1) products and no division.
[[nodiscard]] constexpr long long narrow_table_stride(int dA, int dB) noexcept { return (dB + 1) / 2 + (dA + 1) / 2; }
[[nodiscard]] constexpr long long narrow_table_words(int dA, int dB) noexcept {
    return static_cast<long long>(dA + dB) * narrow_table_stride(dA, dB);
}

// Fills T (narrow_table_words(dA, dB) words) for A, B, S (S A = 1 mod B, dS < dB, dA >= 0,
// dB >= 1, p < 2^31); W needs 2 (dA + dB) words.
void narrow_cofactor_table(const Cofactors& c, std::uint64_t* T, std::uint64_t* W, const Modulus& mod);

// diosol_tables through the table T of narrow_cofactor_table for c (of which only the degrees
// are read): the same sigma, tau, degrees and result; needs no workspace. The words of sigma
// and tau are summed in up to `tasks` tasks.
[[nodiscard]] DiosolResult narrow_diosol(const Cofactors& c, const std::uint64_t* T, DenseRow E, DiosolOut& out,
                                         const Modulus& mod, int tasks = 1);

// Whether the solves of one lifting of degrees dA, dB go through FastCofactors rather than
// through the tables (`tables`) or poldiosol64s: from a degree dA + dB that depends on how
// many moduli the products take (one when p has transforms of their length) and on the route
// they replace, measured in bench/diophantine_bench.cpp.
[[nodiscard]] bool cofactor_products_pay(int dA, int dB, const Modulus& mod, bool tables) noexcept;

// The solves of one lifting, sigma A + tau B = E with the A, B, S fixed: through FastCofactors
// when cofactor_products_pay (but for the narrow table split into tasks > 1), otherwise through
// the narrow table (p < 2^31), the two cofactor tables, or poldiosol64s, chosen once. Its
// workspace (CofactorWork): T, room for the tables (cofactor_solver_words(dA, dB) words), or
// null when the caller gives none; B of degree 0 always takes poldiosol64s, and so does an S
// with S A != 1 (mod B) (whose solves fail as poldiosol64s fails). W: 2 (dA + dB) words, the
// workspace of the solves (as poldiosol64s) and of the set-up. The route through the products
// owns its memory ((9 r + 3) n words, n the least power of two >= 2 max(dA, dB) - 1, r <= 4).
[[nodiscard]] constexpr long long cofactor_solver_words(int dA, int dB) noexcept {
    return narrow_table_words(dA, dB) > cofactor_table_words(dA, dB) ? narrow_table_words(dA, dB)
                                                                     : cofactor_table_words(dA, dB);
}

struct CofactorWork {
    std::uint64_t* T = nullptr;  // the tables, or null: no tables
    std::uint64_t* W = nullptr;
    int tasks = 1;  // how many tasks a solve through the narrow table may split its sums into
};

class CofactorSolver {
public:
    // The solver of the equations of c over mod; c's arrays and the workspace must outlive it.
    CofactorSolver(const Cofactors& c, const Modulus& mod, const CofactorWork& work);

    // Solves for E into out; the result of the routine chosen.
    [[nodiscard]] DiosolResult operator()(DenseRow E, DiosolOut& out) const;

    // Whether the solves go through FastCofactors (for tests and benchmarks).
    [[nodiscard]] bool through_products() const noexcept { return route_ == Route::kProducts; }

private:
    enum class Route { kNarrowTable, kTables, kDivisions, kProducts };
    Cofactors c_;
    Route route_;
    CofactorWork work_;
    Modulus mod_;
    std::optional<FastCofactors> products_;
};

}  // namespace LIFT_BUILD
}  // namespace lift
