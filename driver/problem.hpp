// The test problem of the benchmark: two random sparse polynomials f and g in n variables,
// monic in x1 of degree d, their product A = f*g and the images of f and g at x_n = alpha.
#pragma once

#include "arith/modulus.hpp"
#include "driver/args.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>

namespace lift {
inline namespace LIFT_BUILD {

// The value of x_n at which the images of f and g are taken (alpha of the lifting).
inline constexpr std::uint64_t kAlpha = 3;

struct TestProblem {
    int n = 0;                    // variables of f, g and A
    int d = 0;                    // degree bound of every variable of f and g
    std::int64_t p = 0;           // the prime
    SparsePoly f, g;              // the factors, n variables
    SparsePoly A;                 // f*g
    int room = 0;                 // the terms A's arrays have room for: f.t * g.t
    SparsePoly fi, gi;            // f and g at x_n = kAlpha, n-1 variables
    int degA[kDegreeTable] = {};  // entry i: degree of A in x_{n-i} (entry 0 is x_n)
    double mul_seconds = 0;       // time of the multiplication alone (realtime)

    TestProblem() = default;
    TestProblem(TestProblem&&) = default;
    TestProblem& operator=(TestProblem&&) = default;
    // liftpar gives the pages of A's arrays back to the system on tasks: freed by one thread,
    // the hundreds of MB of a large product take tens of milliseconds at the end of the run.
    ~TestProblem();
};

// The two factors of a test problem, each in canonical form.
struct TestFactors {
    SparsePoly f, g;
};

// f and g of prm (nf and ng random terms in n variables, each of degree at most d, monic in x1
// of degree d) drawn from the random stream as it stands, f's draws first.
[[nodiscard]] TestFactors draw_factors(const Params& prm);

// a, in n variables of degree at most d, at x_n = kAlpha: a polynomial in n-1 variables.
[[nodiscard]] SparsePoly image_at_alpha(const SparsePoly& a, int n, int d, const Modulus& mod);

// The degrees of f * g (n variables) in every variable, entry i the degree in x_{n-i}: over a
// field, the degree of a product in a variable is the sum of its factors' degrees.
void product_degrees(SparseView f, SparseView g, int n, int* deg);

// The number of tasks that form a product of `pairs` pair products for NumCores: NumCores, but
// no piece below kPiecePairsMin pairs (one piece: the serial product).
inline constexpr std::int64_t kPiecePairsMin = std::int64_t{1} << 16;
[[nodiscard]] int product_pieces(int NumCores, std::int64_t pairs) noexcept;

// Builds the test problem of prm (n, d, nf, ng, p) from the random stream as it stands:
// f's nf draws come before g's ng draws, so a stream set by seed_random() gives the same
// problem on every run and in both programs. A = f*g is formed by product_pieces(NumCores)
// tasks (driver/product_tasks.hpp); liftseq's NumCores is 1, its product polsparsemul64s.
[[nodiscard]] TestProblem build_test_problem(const Params& prm);

// True when the terms of x, in any order and possibly with repeated monomials, are the
// canonical polynomial a. x is brought to canonical form in place.
[[nodiscard]] bool same_polynomial(SparsePoly& x, SparseView a, const Modulus& mod);

// Prints the multiplication time ("TIME fxg"; liftpar adds the term count of A), the
// degrees of A in every variable and an empty line.
void print_test_problem(const TestProblem& prob);

// The same lines for a product of tA terms formed in `seconds`, with the degrees degA (entry
// i: the degree in x_{n-i}).
void print_product(double seconds, int tA, int n, const int* degA);

// The degrees of A (entry i: the degree in x_{n-i}) and an empty line.
void print_degrees(int n, const int* degA);

}  // namespace LIFT_BUILD
}  // namespace lift
