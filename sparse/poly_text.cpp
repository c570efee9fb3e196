/*
 * Converts sparse polynomials from text to packed terms and back, piecewise in both directions.
 * read_terms appends terms in the order of the text, repeated monomials and zero coefficients
 * included, so canonical_terms has to run once all of them are in. write_terms goes the other way
 * from canonical terms, highest monomial first. Both resume from a small state the caller keeps,
 * the cursor or the writer, when the room runs out. The scanners look for a NUL instead of
 * comparing with the end of the text, so the text must be followed by one.
 */
#include "sparse/poly_text.hpp"

#include "sparse/monomial.hpp"
#include "sparse/radix_sort.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace lift {

namespace {

using u64 = std::uint64_t;

// Characters below '0' wrap round to large values ('/' gives 255), so one comparison tests both
// ends of the range.
[[nodiscard]] inline bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// Past the comment that starts at s ('#'): at its line break, or at the end of the text.
const char* past_comment(const char* s) noexcept {
    while (*s != '\n' && *s != '\0') ++s;
    return s;
}

// The first character at or after s that is neither a blank, a line break nor in a comment.
[[nodiscard]] inline const char* skip(const char* s) noexcept {
    // A comment is left at its line break, which the next round skips as a blank; a NUL is
    // returned like any other character, so the scan cannot run past the terminator.
    for (;;) {
        const char c = *s;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
            ++s;
        else if (c == '#')
            s = past_comment(s);
        else
            return s;
    }
}

// The decimal number at s (at least one digit): its value, or `over` when it exceeds 2^64 - 1.
struct Number {
    u64 value = 0;
    bool over = false;
};
[[nodiscard]] inline const char* digits(const char* s, Number* x) noexcept {
    u64 v = 0;
    int n = 0;
    // Nineteen digits are at most 10^19 - 1, below 2^64, so this loop needs no overflow test.
    for (; n < 19 && is_digit(*s); ++n, ++s) v = v * 10 + static_cast<u64>(*s - '0');
    bool over = false;
    // Once over is set the arithmetic stops but s still moves to the last digit, so that messages
    // can quote the whole number. For 18446744073709551616 the product ...610 still fits and
    // adding the 6 overflows.
    for (; is_digit(*s); ++s)  // a 20th digit and beyond: leading zeros, or too large
        over = over || __builtin_mul_overflow(v, u64{10}, &v) || __builtin_add_overflow(v, u64(*s - '0'), &v);
    x->value = v;
    x->over = over;
    return s;
}

// What stands at s, for a message: "'*'", "the end of the text", "a NUL byte", "the byte 0x9b".
std::string found(const char* s, const char* stop) {
    // Tested before the byte is read as a character: the terminator at stop is the end of the
    // text, while a NUL before it is a stray byte.
    if (s >= stop) return "the end of the text";
    const auto c = static_cast<unsigned char>(*s);
    if (c == 0) return "a NUL byte";
    if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "the byte 0x%02x", c);
    return text;
}

std::string end_name(char end) {
    if (end == '\0') return "the end of the text";
    return std::string("'") + end + "'";
}

// Writes v in decimal at o; returns the end.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

[[nodiscard]] inline char* write_u64(char* o, u64 v) noexcept {
    if (v < 10) {
        *o = static_cast<char>('0' + v);
        return o + 1;
    }
    // Twenty digits hold the largest 64-bit value. The buffer fills from the right, two digits per
    // division: 12345 gives 45, then 23, then a single 1.
    char buf[20];
    char* b = buf + sizeof buf;
    while (v >= 100) {
        const u64 q = v / 100;
        const auto r = static_cast<unsigned>(v - q * 100);
        b -= 2;
        std::memcpy(b, kPairs + 2 * r, 2);
        v = q;
    }
    if (v >= 10) {
        b -= 2;
        std::memcpy(b, kPairs + 2 * v, 2);
    } else {
        *--b = static_cast<char>('0' + v);
    }
    const auto n = static_cast<std::size_t>(buf + sizeof buf - b);
    std::memcpy(o, b, n);
    return o + n;
}

// The term c * mon of m variables (field width w) at o; returns the end.
[[nodiscard]] inline char* write_term(char* o, u64 c, std::int64_t mon, int m, int w) noexcept {
    const auto mask = static_cast<std::int64_t>((u64{1} << w) - 1);  // w = 63 for one variable
    bool any = false;
    // A coefficient of 1 is left out unless the term is the constant, which would otherwise be
    // empty. With three variables, 3 and pack3(2, 0, 1) give 3*x1^2*x3.
    if (c != 1 || mon == 0) {
        o = write_u64(o, c);
        any = true;
    }
    for (int k = 1; k <= m; ++k) {
        const int shift = (m - k) * w;
        const auto e = static_cast<u64>(k == 1 ? mon >> shift : (mon >> shift) & mask);  // x1 read whole
        if (e == 0) continue;
        if (any) *o++ = '*';
        *o++ = 'x';
        o = write_u64(o, static_cast<u64>(k));
        if (e != 1) {
            *o++ = '^';
            o = write_u64(o, e);
        }
        any = true;
    }
    return o;
}

}  // namespace

std::size_t skip_blanks(std::string_view text, std::size_t pos) noexcept {
    return static_cast<std::size_t>(skip(text.data() + pos) - text.data());
}

// Position, term count and the first flag live in locals and are written back at every exit, so a
// call that ends with kFull can be repeated with more room and the same cursor.
ReadStatus read_terms(std::string_view text, int m, const Modulus& mod, char end, TermCursor* cursor, TermRoom out,
                      TextError* error) {
    const u64 p = mod.p();
    std::uint64_t* const coef = out.coef;
    std::int64_t* const mons = out.mons;
    const std::size_t room = out.room;
    std::size_t* const count = out.count;
    const char* const base = text.data();
    const char* const stop = base + text.size();
    const int w = field_width(m);
    const u64 top = (u64{1} << w) - 1;  // the largest exponent of a field
    const char* s = base + cursor->pos;
    std::size_t k = *count;
    bool first = cursor->first;

    // Terms completed before the fault stay counted, and the cursor is left at the fault itself.
    const auto fail = [&](TextFault fault, const char* at, std::string what) {
        error->fault = fault;
        error->at = static_cast<std::size_t>(at - base);
        error->what = std::move(what);
        cursor->pos = error->at;
        cursor->first = first;
        *count = k;
        return ReadStatus::kFault;
    };
    const auto syntax = [&](const char* at, const std::string& expected) {
        return fail(TextFault::kSyntax, at, "expected " + expected + ", found " + found(at, stop));
    };
    const auto variables = [&] { return "x1 ... x" + std::to_string(m); };

    for (;;) {
        s = skip(s);
        bool negative = false;
        // At least one term is required, so an end character before it is reported as a missing
        // term. When end is NUL, only the one at stop counts. The position stored is one past the
        // end character, which is then text.size() + 1.
        if (!first && *s == end && (end != '\0' || s == stop)) {
            cursor->pos = static_cast<std::size_t>(s + 1 - base);
            cursor->first = false;
            *count = k;
            return ReadStatus::kDone;
        }
        // Comes after the test for the end, so a polynomial that exactly fills the room is still
        // kDone. The cursor stays before the sign, which the next call then reads.
        if (k == room) {
            cursor->pos = static_cast<std::size_t>(s - base);
            cursor->first = first;
            *count = k;
            return ReadStatus::kFull;
        }
        if (*s == '+' || *s == '-') {
            negative = *s == '-';
            s = skip(s + 1);
        } else if (!first) {
            return syntax(s, "'+', '-' or " + end_name(end) + " after a term");
        }

        // One term: [coefficient ['*' monomial]] or monomial.
        u64 c = 1;
        std::int64_t mon = 0;
        bool monomial = true;
        if (is_digit(*s)) {
            const char* at = s;
            Number x;
            s = digits(s, &x);
            if (x.over || x.value >= p)
                return fail(TextFault::kCoefficient, at,
                            "the coefficient " + std::string(at, s) + " is not reduced below p = " + std::to_string(p));
            c = x.value;
            s = skip(s);
            // Without a '*' the term is a constant and mon stays 0. In 3x1 the 3 is therefore a
            // term of its own, and the x is refused for lack of a sign.
            monomial = *s == '*';
            if (monomial) {
                s = skip(s + 1);
                if (*s != 'x') return syntax(s, "a variable " + variables() + " after '*'");
            }
        } else if (*s != 'x') {
            return syntax(s, "a term (a coefficient or a variable " + variables() + ")");
        }
        if (monomial) {
            // m is at most 63, since a field has at least one bit, so bits 1 to m fit the word.
            u64 seen = 0;  // bit k: x_k has been given in this term
            for (;;) {
                const char* at = s++;
                if (!is_digit(*s)) return syntax(s, "the index of a variable after 'x'");
                Number index;
                s = digits(s, &index);
                if (index.over || index.value < 1 || index.value > static_cast<u64>(m))
                    return fail(TextFault::kVariable, at,
                                std::string(at, s) +
                                    (m == 1 ? " is not the variable x1"
                                            : " is not one of the " + std::to_string(m) + " variables " + variables()));
                const int v = static_cast<int>(index.value);
                s = skip(s);
                u64 e = 1;
                if (*s == '^') {
                    s = skip(s + 1);
                    const char* et = s;
                    if (!is_digit(*s)) return syntax(s, "an exponent after '^'");
                    Number x;
                    s = digits(s, &x);
                    if (x.over || x.value > top)
                        return fail(TextFault::kExponent, et,
                                    "the exponent " + std::string(et, s) + " of x" + std::to_string(v) +
                                        " is too large for the packing of " + std::to_string(m) +
                                        " variables: at most " + std::to_string(top));
                    e = x.value;
                    s = skip(s);
                }
                const int shift = (m - v) * w;
                // A repeated variable adds its exponents, x1*x1^2 being x1^3. The sum must be
                // checked, or it would carry into the neighbouring field; for three variables the
                // limit is 2097151. Both parts are below 2^63, so the sum itself cannot wrap.
                if (seen >> v & 1) {
                    const u64 before = static_cast<u64>(mon >> shift) & top;
                    if (before + e > top)
                        return fail(TextFault::kExponent, at,
                                    "the exponents of x" + std::to_string(v) + " in this term add up to " +
                                        std::to_string(before + e) + ", too large for the packing of " +
                                        std::to_string(m) + " variables: at most " + std::to_string(top));
                }
                seen |= u64{1} << v;
                mon += static_cast<std::int64_t>(e << shift);
                if (*s != '*') break;
                s = skip(s + 1);
                if (*s != 'x') return syntax(s, "a variable " + variables() + " after '*'");
            }
        }
        // Zero is not negated, because p - 0 is not a residue. For p = 7, -2 is stored as 5.
        coef[k] = negative && c != 0 ? p - c : c;
        mons[k] = mon;
        ++k;
        first = false;
    }
}

std::size_t canonical_terms(std::uint64_t* coef, std::int64_t* mons, std::size_t t, const Modulus& mod) noexcept {
    const u64 p = mod.p();
    if (t == 0) return 0;
    // Both orders are strict, so a repeated monomial clears both flags and leads to the sort. Text
    // from write_terms is descending and needs only the reversal.
    bool descending = true, ascending = true;
    for (std::size_t i = 1; i < t && (descending || ascending); ++i) {
        descending = descending && mons[i] < mons[i - 1];
        ascending = ascending && mons[i] > mons[i - 1];
    }
    if (descending) {
        std::reverse(coef, coef + t);
        std::reverse(mons, mons + t);
    } else if (!ascending) {
        radix_sort_pairs({mons, t}, {coef, t}, SortScratch{});
    }
    // Compacts in place: k never passes the read position i. This also runs on input already in
    // order, which may still hold zero coefficients. Entries from k on are leftovers, so callers
    // must use the returned count.
    std::size_t k = 0;
    for (std::size_t i = 0; i < t;) {
        const std::int64_t mon = mons[i];
        u64 c = coef[i++];
        for (; i < t && mons[i] == mon; ++i) {
            // Both summands are below p, so one subtraction is enough: modulo 7, 5 + 4 gives 2,
            // while 3 + 4 gives 0 and the term is dropped.
            c += coef[i];
            if (c >= p) c -= p;
        }
        if (c != 0) {
            coef[k] = c;
            mons[k] = mon;
            ++k;
        }
    }
    return k;
}

std::size_t write_terms(SparseView a, int m, TermWriter* w, char* out, std::size_t room, std::size_t width) noexcept {
    char* o = out;
    char* const limit = out + room;
    const auto t = static_cast<std::size_t>(a.size());
    if (t == 0) {
        // The zero polynomial has no terms, so done = 1 records that its 0 is out; with no room it
        // stays 0 and the next call tries again.
        if (w->done == 0 && room >= 1) {
            *o++ = '0';
            w->done = 1;
            ++w->column;
        }
        return static_cast<std::size_t>(o - out);
    }
    const int fw = field_width(m);
    const std::size_t most = max_term_chars(m);
    // Room for the longest term is demanded before each one, because write_term checks no bounds.
    // The separator is written under the same test. A room below this bound makes no progress.
    while (w->done < t && static_cast<std::size_t>(limit - o) >= most) {
        const std::size_t i = t - 1 - w->done;
        char* const start = o;
        if (w->done > 0) {
            // The line is broken only after it has reached width, so it can overrun by one term.
            // Coefficients are residues, so the separator is a plus in either case.
            if (w->column >= width) {
                std::memcpy(o, "\n  + ", 5);
                o += 5;
                w->column = 0;
            } else {
                std::memcpy(o, " + ", 3);
                o += 3;
            }
        }
        o = write_term(o, a.coef[i], a.mons[i], m, fw);
        w->column += static_cast<std::size_t>(o - start);
        ++w->done;
    }
    return static_cast<std::size_t>(o - out);
}

std::string monomial_text(std::int64_t mon, int m) {
    char text[max_term_chars(64)];
    char* o = text;
    if (mon == 0)
        *o++ = '1';
    else
        o = write_term(o, 1, mon, m, field_width(m));
    return std::string(text, o);
}

std::string polynomial_text(SparseView a, int m) {
    std::string s;
    TermWriter w;
    // Room for 64 of the longest terms lets every round write at least one, so the loop ends; the
    // unlimited width keeps the text on one line.
    std::vector<char> chunk(max_term_chars(m) * 64);
    while (!written(a, w)) {
        const std::size_t n =
            write_terms(a, m, &w, chunk.data(), chunk.size(), std::numeric_limits<std::size_t>::max());
        s.append(chunk.data(), n);
    }
    return s;
}

}  // namespace lift
