// What QLIFT prints for a problem, counted naively from the factors f and g alone, and a check
// of printed (or stored) QLIFT lines against those counts.
#pragma once

#include "tests/support/sparse_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lift::test {

// The value of the last variable at which the images f0 and g0 are taken.
inline constexpr std::uint64_t kLiftAlpha = 3;

// A lifting problem in naive form: f and g in x1 ... xj, A = f g, f0 and g0 = f and g at
// xj = kLiftAlpha (in x1 ... x(j-1)).
struct LiftProblem {
    int j = 0;
    std::int64_t p = 0;
    SparseMap f, g, A, f0, g0;
};

[[nodiscard]] LiftProblem make_lift_problem(int j, std::int64_t p, SparseMap f, SparseMap g);

// The problem both programs build for n d #f #g p: f and g drawn as they draw them (#f terms,
// then #g, from a freshly seeded stream, which is left after those draws).
[[nodiscard]] LiftProblem drawn_problem(int n, int d, int nf, int ng, std::int64_t p);

// The degree of P (nv variables) in x_v, v from 1; -1 for P = 0.
[[nodiscard]] int degree(const SparseMap& P, int nv, int v);

// The support groups of P (nv >= 2 variables): the numbers of terms with the same exponents of
// x1 and x2, in increasing order of those exponents (the order of P's terms).
[[nodiscard]] std::vector<int> group_sizes(const SparseMap& P, int nv);

// True when, within every support group of P (nv variables), the monomials in x3 ... x_nv take
// pairwise different values at x_v = beta[v - 3].
[[nodiscard]] bool distinct_in_groups(const SparseMap& P, int nv, std::span<const std::uint64_t> beta, std::int64_t p);

// The term counts of the images i = 1 ... s of P (nv variables) at x_v = beta[v - 3]^i for
// v = 3 ... last, each counted as a polynomial in the variables not evaluated.
[[nodiscard]] std::vector<int> image_term_counts(const SparseMap& P, int nv, int last,
                                                 std::span<const std::uint64_t> beta, int s, std::int64_t p);

// The terms of P (j variables) per power of xj, for the powers 0 ... deg(P, xj).
[[nodiscard]] std::vector<int> terms_per_power(const SparseMap& P, int j);

// True when every monomial in x1 ... x(j-1) of P (j variables) is one of its image P0 at
// xj = alpha: the support of every coefficient of a power of xj lies in the support of P0.
[[nodiscard]] bool within_image_support(const SparseMap& P, const SparseMap& P0, int j);

// The smallest generator of the multiplicative group of Z_p, by trial of 2, 3, ...
[[nodiscard]] std::int64_t smallest_primitive_element(std::int64_t p);

// How a QLIFT call ended, as its lines show.
enum class PrintedEnd { kPointsRejected, kLiftingFailed, kLifted };

struct QliftLines {
    std::size_t end;  // index of the first line after QLIFT's
    PrintedEnd how;
    int images;  // image lines read
};

// Checks the lines of one QLIFT call on P with NumCores = cores, from lines[begin] on, against
// the naive counts above (test failures name the line); betas are read from the lines. Lines
// of time figures, and the messages of the trivariate lifting between the image lines, are
// checked for their form only.
QliftLines check_qlift_lines(const std::vector<std::string>& lines, std::size_t begin, const LiftProblem& P, int cores);

}  // namespace lift::test
