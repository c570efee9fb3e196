// Sparse polynomials as text, in the expanded form computer algebra systems print and read:
//
//   3*x1^2*x2 - x3 + 5
//
// A term is a coefficient, a monomial, or a coefficient '*' a monomial; a monomial is one or
// more factors x<k> or x<k>^<e> joined by '*' (a variable given twice adds its exponents);
// terms are joined by '+' or '-', and the first may carry a sign. Coefficients, variable
// indices and exponents are decimal digits. Blanks, tabs and line breaks may stand between
// any two tokens, and so may comments, from '#' to the end of the line. "0" is the zero
// polynomial. The text of one polynomial ends with a given character (';' in problem files).
//
// Reading checks what the packing needs: variables x1 ... xm, every exponent below 2^(63/m)
// (the field of sparse/monomial.hpp, x1's included), coefficients below p in absolute value (a
// minus sign negates modulo p). Terms come out in the order of the text, like terms not yet
// combined: canonical_terms combines them. Writing puts the terms of a canonical polynomial
// highest monomial first, coefficients as residues in [0, p), " + " between terms.
//
// Plain functions on the caller's arrays; they print nothing and allocate nothing.
#pragma once

#include "arith/modulus.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lift {

// Why a text was refused, and where: `at` is the offset of the offending token in the text.
enum class TextFault { kNone, kSyntax, kVariable, kExponent, kCoefficient };

struct TextError {
    TextFault fault = TextFault::kNone;
    std::size_t at = 0;
    std::string what;  // one line, without position or newline
};

// Where the reading of one polynomial stands: the offset of the next character and whether a
// term has been read (every term but the first needs its sign).
struct TermCursor {
    std::size_t pos = 0;
    bool first = true;
};

enum class ReadStatus {
    kDone,   // the end character was read: cursor->pos is just past it
    kFull,   // `room` terms were read and more follow: the cursor is at the next one
    kFault,  // *error says why; nothing after the fault was read
};

// Where read_terms puts the terms it reads: coef and mons have room for `room` terms, of which
// *count are used.
struct TermRoom {
    std::uint64_t* coef;
    std::int64_t* mons;
    std::size_t room;
    std::size_t* count;
};

// Reads the terms of one polynomial in m variables (1 ... 63) over Z_p from text, from
// cursor->pos to the character `end`, into out (at most out.room terms, after the
// *out.count already there). text.data()[text.size()] must be '\0' (a std::string's c_str(), a
// mapped file followed by a zero page): the reading stops at it. A '\0' before text.size() is
// a character like any other, and refused. Offsets in *error and in the cursor count from
// text.data().
[[nodiscard]] ReadStatus read_terms(std::string_view text, int m, const Modulus& mod, char end, TermCursor* cursor,
                                    TermRoom out, TextError* error);

// Skips blanks, line breaks and comments from pos; the offset of the next other character.
[[nodiscard]] std::size_t skip_blanks(std::string_view text, std::size_t pos) noexcept;

// Brings t terms of one polynomial (any order, repeated monomials, zero coefficients) to
// canonical form in place: the terms of a text written highest first are reversed, those
// already ascending kept, any other order sorted (radix sort); equal monomials are added mod
// p and zero sums dropped. Returns the number of terms.
[[nodiscard]] std::size_t canonical_terms(std::uint64_t* coef, std::int64_t* mons, std::size_t t,
                                          const Modulus& mod) noexcept;

// Where the writing of one polynomial stands: terms written, and the length of the line so far.
struct TermWriter {
    std::size_t done = 0;
    std::size_t column = 0;
};

// The most characters one term of m variables takes, its separator included.
[[nodiscard]] constexpr std::size_t max_term_chars(int m) noexcept {
    return 5 + 20 + static_cast<std::size_t>(m) * (4 + 2 + 20);
}

// Writes the terms of the canonical polynomial a (m variables) highest first into out, from
// the term after w->done on, while room holds one more term of max_term_chars(m); a line
// longer than `width` characters is broken before its next " + ", the new line indented by
// two blanks. The zero polynomial is "0". Returns the characters written; the polynomial is
// complete when w->done == a.size() (and, for the zero polynomial, its "0" written: w->done
// is then 1).
[[nodiscard]] std::size_t write_terms(SparseView a, int m, TermWriter* w, char* out, std::size_t room,
                                      std::size_t width = 80) noexcept;

// True when every term of a has been written.
[[nodiscard]] inline bool written(SparseView a, const TermWriter& w) noexcept {
    return w.done >= (a.size() == 0 ? std::size_t{1} : static_cast<std::size_t>(a.size()));
}

// The text of one monomial of m variables ("x1^2*x3", "1" for the constant), for messages.
[[nodiscard]] std::string monomial_text(std::int64_t mon, int m);

// The whole text of a canonical polynomial, for messages and tests (highest term first).
[[nodiscard]] std::string polynomial_text(SparseView a, int m);

}  // namespace lift
