// Univariate diophantine equations over Z_p.
#pragma once

#include "hensel/fast_cofactors.hpp"
#include "hensel/lift_events.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <optional>

namespace lift {
inline namespace LIFT_BUILD {

// Solves sigma * A + tau * B = E with deg sigma < dB, given S with S * A = 1 (mod B):
// sigma = (E mod B) * S mod B and tau = (E - A * sigma) / B.
//
// A, B, E, S are read only (degrees dA, dB, dE, dS). sigma needs dB words and tau dA
// words; *dsigma and *dtau receive their degrees (-1 for zero). W needs
// max(dE + 1, 2 dB - 1, dA + dB) words (at most dA + 2 dB under the degree conditions).
//
// Returns kSolved on success; kDegreesWrong, with the four degrees, when dE >= dA + dB or
// dS >= dB (nothing written); kDivisionFailed when E - A * sigma is not a multiple of B (a wrong
// S; sigma and *dsigma are written, tau and *dtau are not). Allocates nothing.
[[nodiscard]] DiosolResult poldiosol64s(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* E,
                                        const std::uint64_t* S, int dA, int dB, int dE, int dS, std::uint64_t* sigma,
                                        std::uint64_t* tau, int* dsigma, int* dtau, std::uint64_t* W, std::int64_t p);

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
void cofactor_tables(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* S, int dA, int dB, int dS,
                     std::uint64_t* T, std::int64_t p);

// poldiosol64s with the tables of cofactor_tables: the same sigma, tau, degrees and result (a
// solve through the tables is exact, so it fails only with kDegreesWrong). W needs dE + 1
// words.
[[nodiscard]] DiosolResult diosol_tables(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* B,
                                         const std::uint64_t* T, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma,
                                         int* dtau, std::uint64_t* W, std::int64_t p);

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
void narrow_cofactor_table(const std::uint64_t* A, int dA, const std::uint64_t* B, int dB, const std::uint64_t* S,
                           int dS, std::uint64_t* T, std::uint64_t* W, std::int64_t p);

// diosol_tables through the table of narrow_cofactor_table: the same sigma, tau, degrees and
// result; needs no workspace. The words of sigma and tau are summed in up to `tasks` tasks.
[[nodiscard]] DiosolResult narrow_diosol(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* T,
                                         std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                                         std::int64_t p, int tasks = 1);

// Whether the solves of one lifting of degrees dA, dB go through FastCofactors rather than
// through the tables (`tables`) or poldiosol64s: from a degree dA + dB that depends on how
// many moduli the products take (one when p has transforms of their length) and on the route
// they replace, measured in bench/diophantine_bench.cpp.
[[nodiscard]] bool cofactor_products_pay(int dA, int dB, std::int64_t p, bool tables) noexcept;

// The solves of one lifting, sigma A + tau B = E with the A, B, S fixed: through FastCofactors
// when cofactor_products_pay (but for the narrow table split into tasks > 1), otherwise through the narrow table
// (p < 2^31), the two cofactor tables, or poldiosol64s, chosen once. `tables` says whether the
// caller gave room for the tables in T (cofactor_solver_words(dA, dB)); B of degree 0 always
// takes poldiosol64s, and so does an S with S A != 1 (mod B) (whose solves fail as poldiosol64s
// fails). W: 2 (dA + dB) words, the workspace of the solves (as poldiosol64s) and of the
// set-up. The route through the products owns its memory ((9 r + 3) n words, n the least
// power of two >= 2 max(dA, dB) - 1, r <= 4).
[[nodiscard]] constexpr long long cofactor_solver_words(int dA, int dB) noexcept {
    return narrow_table_words(dA, dB) > cofactor_table_words(dA, dB) ? narrow_table_words(dA, dB)
                                                                     : cofactor_table_words(dA, dB);
}

class CofactorSolver {
public:
    // `tasks`: how many tasks a solve through the narrow table may split its sums into.
    CofactorSolver(const std::uint64_t* A, int dA, const std::uint64_t* B, int dB, const std::uint64_t* S, int dS,
                   bool tables, std::uint64_t* T, std::uint64_t* W, std::int64_t p, int tasks = 1);

    // Solves for E of degree dE into sigma and tau; the result of the routine chosen.
    [[nodiscard]] DiosolResult operator()(const std::uint64_t* E, int dE, std::uint64_t* sigma, std::uint64_t* tau,
                                          int* dsigma, int* dtau) const;

    // Whether the solves go through FastCofactors (for tests and benchmarks).
    [[nodiscard]] bool through_products() const noexcept { return route_ == Route::kProducts; }

private:
    enum class Route { kNarrowTable, kTables, kDivisions, kProducts };
    const std::uint64_t *A_, *B_, *S_;
    int dA_, dB_, dS_;
    Route route_;
    std::uint64_t* T_;
    std::uint64_t* W_;
    std::int64_t p_;
    int tasks_;
    std::optional<FastCofactors> products_;
};

}  // namespace LIFT_BUILD
}  // namespace lift
