// Problem files: a lifting problem as text (docs/problem-format.md), read, checked and written.
//
//   p = 4294967291;          # the prime, 3 < p < 2^63
//   n = 7;                   # the variables x1 ... xn of A, 2 ... 16
//   alpha = 3;               # f0 and g0 are the factors at x_n = alpha, 1 <= alpha < p
//   stream = 1234567;        # optional: the state of the random stream when the lifting starts
//   A = x1^10*x2 + ... ;     # A = f*g, in x1 ... xn
//   f0 = ... ; g0 = ... ;    # in x1 ... x_(n-1)
//   f = ... ; g = ... ;      # optional: the factors themselves, for the check
//
// Every statement is `key = value;`, the keys in this order, each once. A file of lifted
// factors (--write-factors) has p, n, alpha, f and g.
//
// Reading refuses, with one line that names the file (and the line and column of a fault in the
// text): a syntax error, a variable beyond n, an exponent beyond the packing of n variables, a
// coefficient not below p, p not a prime in range, n or alpha out of range; and, once read, a
// problem that cannot be lifted as given: f0, g0 or A not monic in x1, degrees that do not add
// up, A(x_n = alpha) != f0*g0, f or g that do not match f0 and g0 or whose product is not A,
// f0 and g0 with a common factor. The memory a problem needs is checked as A grows.
#pragma once

#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lift {
inline namespace LIFT_BUILD {

// A problem as a file gives it; every polynomial canonical.
struct FileProblem {
    std::int64_t p = 0;
    int n = 0;
    std::uint64_t alpha = 0;
    std::optional<std::uint64_t> stream;  // the random stream's state at the start of the lifting
    SparsePoly A;                         // n variables
    SparsePoly f0, g0;                    // n - 1 variables
    bool has_factors = false;
    SparsePoly f, g;  // n variables, when has_factors

    // Where each polynomial's key stands in its text (A, f0, g0, f, g), for the lines of the
    // messages of the checks.
    std::size_t key_at[5] = {};

    [[nodiscard]] SparseView factor_f() const { return has_factors ? f.view() : f0.view(); }
    [[nodiscard]] SparseView factor_g() const { return has_factors ? g.view() : g0.view(); }
};

// A problem to write, from any arrays.
struct ProblemView {
    std::int64_t p = 0;
    int n = 0;
    std::uint64_t alpha = 0;
    std::optional<std::uint64_t> stream;
    SparseView A, f0, g0;
    std::optional<SparseView> f, g;  // both or neither
};

// What a file holds: a problem (A, f0 and g0, maybe f and g) or lifted factors (f and g).
enum class FileKind { kProblem, kFactors };

// The line that refuses a problem because of the memory its A would need, A having `terms`
// terms read so far, or "" (called before the arrays of A grow).
using MemoryGuard = std::function<std::string(std::size_t terms)>;

struct ReadResult {
    int status = -1;            // -1: read and checked; 1: refused; 2: the file cannot be read
    std::string line;           // the refusal
    double read_seconds = 0;    // reading the text into canonical polynomials
    double verify_seconds = 0;  // the checks of the problem once read
};

// Reads the text of a file (name: for the messages; text.data()[text.size()] must be '\0')
// into *out, without the checks of a problem: returns "" or the refusal line.
[[nodiscard]] std::string parse_problem_text(std::string_view text, const std::string& name, FileKind kind,
                                             FileProblem* out, const MemoryGuard& guard = {});

// The checks of a problem read from `name` (see above); "" or the refusal line, which names the
// line of the polynomial at fault in `text` (the text it was read from; empty: no line).
[[nodiscard]] std::string verify_problem(const FileProblem& prob, const std::string& name, std::string_view text = {});

// Reads and checks the problem file at path (a regular file is mapped, anything else read
// whole). `before_checks` (when set) sees the problem once read, before its checks, and may
// refuse it with its line (the memory of the whole run).
[[nodiscard]] ReadResult read_problem_file(const std::string& path, FileProblem* out, const MemoryGuard& guard = {},
                                           const std::function<std::string(const FileProblem&)>& before_checks = {});

// Writes a problem (FileKind::kProblem: p, n, alpha, stream when known, A, f0, g0, and f and g
// when given) or lifted factors (kFactors: p, n, alpha, f and g), after the comment lines of
// `comment` (each line gets its '#'). Returns 0, or the errno of a failed write.
[[nodiscard]] int write_problem(std::FILE* out, const ProblemView& prob, FileKind kind, const std::string& comment);

}  // namespace LIFT_BUILD
}  // namespace lift
