// The library interface of the lifting: a problem of your own in, the lifted factors out.
//
// A problem is A = f * g over Z_p in the variables x1 ... xn, and the images f0 and g0 of f and
// g at x_n = alpha. lift_factors recovers f and g from A, f0 and g0 by sparse Hensel lifting
// (QLIFT), checks that their product is A, and returns them with the figures of the lifting's
// phases. It prints nothing; the progress lines the programs print go to an optional callback.
//
//     lift::Problem pr;
//     pr.p = 2147483647;
//     pr.n = 4;
//     pr.A = ...;                       // lift::Polynomial(4), terms added with add()
//     pr.f0 = ...;  pr.g0 = ...;        // lift::Polynomial(3)
//     lift::LiftResult r = lift::lift_factors(pr);
//     if (r.status == lift::LiftStatus::kLifted) std::cout << r.f.to_string() << "\n";
//
// What the lifting needs of a problem (a problem without it is refused, with the reason):
// 3 < p < 2^63 prime; 4 <= n <= 16; 1 <= alpha < p; A, f0 and g0 monic in x1 (their terms of
// the highest degree in x1 have no other variable and the coefficient 1); the degrees of f0 and
// g0 in x1 ... x_(n-1) add up to those of A; A(x_n = alpha) = f0 * g0; f0 and g0 coprime in x1;
// every exponent below 2^(63 / m) for m variables, coefficients below p. The lifting itself also
// assumes that every coefficient of f and g in x_n uses only monomials of f0 and g0; when that
// does not hold it fails (kLiftingFailed or kCheckFailed), never with wrong factors.
//
// Calls may come from several threads and run at the same time: each draws its random points
// from a stream of its own and runs on a task arena of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lift {

// One term c * x1^e[0] * ... * xm^e[m-1].
struct Term {
    std::uint64_t coef = 0;
    std::vector<int> exps;

    bool operator==(const Term&) const = default;
};

// A sparse polynomial over Z_p in a fixed number of variables: its terms in any order; like
// terms are added and zero terms dropped when the polynomial is used. The factors that
// lift_factors returns are canonical: one term per monomial, highest monomial first in the
// lexicographic order with x1 the most significant.
class Polynomial {
public:
    Polynomial() = default;
    explicit Polynomial(int variables) : vars_(variables) {}

    // Adds the term coef * x1^exps[0] * ... ; exps has one exponent per variable.
    Polynomial& add(std::uint64_t coef, std::vector<int> exps);

    [[nodiscard]] int variables() const noexcept { return vars_; }
    [[nodiscard]] const std::vector<Term>& terms() const noexcept { return terms_; }
    [[nodiscard]] std::size_t size() const noexcept { return terms_.size(); }

    // The polynomial as text ("x1^2*x2 + 5*x3 + 1", in the order of its terms; "0" when empty),
    // as the problem files write it.
    [[nodiscard]] std::string to_string() const;

    bool operator==(const Polynomial&) const = default;

private:
    int vars_ = 0;
    std::vector<Term> terms_;
};

struct Problem {
    std::uint64_t p = 0;  // the prime
    int n = 0;            // the variables x1 ... xn of A
    std::uint64_t alpha = 3;
    Polynomial A;       // n variables
    Polynomial f0, g0;  // n - 1 variables: f and g at x_n = alpha
};

struct LiftOptions {
    int threads = 0;    // worker threads of the lifting; 0: every processor this process may use
    int num_cores = 0;  // the lifting's split of its work (NumCores, 1 ... 64); 0: threads
    // The random points: the stream that the programs' --seed S draws from; none: the stream the
    // programs draw from without --seed.
    std::optional<std::uint64_t> seed;
    // Receives the progress lines of the lifting, one at a time and without their newline, as
    // the programs print them; not set: nothing is reported. Called on the calling thread.
    std::function<void(std::string_view line)> progress;
};

enum class LiftStatus {
    kLifted,          // f and g lifted, and their product checked to be A
    kRefused,         // the problem or the options are not what the lifting needs (message)
    kPointsRejected,  // every choice of random evaluation points collided; another seed may do
    kLiftingFailed,   // an image could not be lifted: f and g are not of the assumed form
    kCheckFailed,     // the lifting ended but the product of its factors is not A
};

// The lifting's phases, in seconds of wall-clock time, and the number of images it made.
struct LiftFigures {
    int images = 0;
    double total = 0;   // the whole lifting
    double hen2 = 0;    // the trivariate liftings of the images
    double sort = 0;    // sorting A into runs of equal monomials in x1, x2, x_n
    double eval = 0;    // the images of A
    double solve = 0;   // the Vandermonde systems
    double horner = 0;  // assembling the lifted factors
    double init = 0;    // preparing the evaluations, less sort
};

struct LiftResult {
    LiftStatus status = LiftStatus::kRefused;
    std::string message;  // why, when status is not kLifted
    Polynomial f, g;      // n variables, when kLifted: f * g = A, f(x_n = alpha) = f0, g likewise
    LiftFigures figures;  // when the lifting ran (kLifted, kCheckFailed)
};

// Lifts the problem; see the top of this file.
[[nodiscard]] LiftResult lift_factors(const Problem& problem, const LiftOptions& options = {});

// The name of a status, as "lifted", "refused", ... .
[[nodiscard]] const char* status_name(LiftStatus status) noexcept;

}  // namespace lift
