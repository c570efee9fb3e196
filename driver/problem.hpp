// The test problem of the benchmark: two random sparse polynomials f and g in n variables,
// monic in x1 of degree d, their product A = f*g and the images of f and g at x_n = alpha.
#pragma once

#include "driver/args.hpp"
#include "poly/alloc.hpp"
#include "runtime/build.hpp"

#include <cstdint>

namespace lift::inline LIFT_BUILD {

// The value of x_n at which the images of f and g are taken (alpha of the lifting).
inline constexpr std::uint64_t kAlpha = 3;

// A sparse polynomial that owns its arrays: t canonical terms (the arrays may be longer).
struct OwnedSparse {
    Owned<std::uint64_t> coef;
    Owned<std::int64_t> mons;
    int t = 0;
};

struct TestProblem {
    int n = 0;                    // variables of f, g and A
    int d = 0;                    // degree bound of every variable of f and g
    std::int64_t p = 0;           // the prime
    OwnedSparse f, g;             // the factors, n variables
    OwnedSparse A;                // f*g; its arrays have room for f.t * g.t terms
    OwnedSparse fi, gi;           // f and g at x_n = kAlpha, n-1 variables
    int degA[kDegreeTable] = {};  // entry i: degree of A in x_{n-i} (entry 0 is x_n)
    double mul_seconds = 0;       // time of the multiplication alone (realtime)
};

// Builds the test problem of prm (n, d, nf, ng, p) from the random stream as it stands:
// f's nf draws come before g's ng draws, so a stream set by seed_random() gives the same
// problem on every run and in both programs. Serial in both programs.
[[nodiscard]] TestProblem build_test_problem(const Params& prm);

// True when the t terms (c, m), in any order and possibly with repeated monomials, are the
// canonical polynomial a. c and m are sorted and combined in place.
[[nodiscard]] bool same_polynomial(std::uint64_t* c, std::int64_t* m, int t, const OwnedSparse& a, std::int64_t p);

// Prints the multiplication time ("TIME fxg"; liftpar adds the term count of A), the
// degrees of A in every variable and an empty line.
void print_test_problem(const TestProblem& prob);

}  // namespace lift::inline LIFT_BUILD
