/*
 * Builds, multiplies, evaluates and re-expands polynomials in x and y modulo p by leaning on the
 * dense routines for each row. Rows enter through bivar_of, which trims the top, so degree_y can
 * be read off the row count and the defaulted equality compares polynomials. The results serve as
 * plain reference values: sparse_of changes the layout of a polynomial, and transform_exponent
 * works on positions alone.
 */
#include "tests/support/bivariate_reference.hpp"

#include "arith/residue.hpp"

#include <algorithm>

namespace lift::test {

namespace {

// Reads as 0 past the degree, so rows of different length can be scanned to a common x-degree; i
// must not be negative.
std::uint64_t coeff(const Dense& a, int i) { return i <= a.deg ? a.c[static_cast<std::size_t>(i)] : 0; }

// With e = 0 the result is 1 even for a = 0, which taylor_coefficients needs for its j = k terms.
std::uint64_t power(std::uint64_t a, int e, std::uint64_t P) {
    std::uint64_t r = 1;
    for (int i = 0; i < e; ++i) r = mul64s(r, a, P);
    return r;
}

}  // namespace

// Only top rows go. A zero row lower down stays, because its index is the power of y.
Bivar bivar_of(std::vector<Dense> rows) {
    while (!rows.empty() && rows.back().deg < 0) rows.pop_back();
    return Bivar{std::move(rows)};
}

// D[0] = -1 reads no row and gives the zero polynomial.
Bivar bivar_of(const std::uint64_t* const* rows, const int* D) {
    std::vector<Dense> r;
    for (int i = 0; i <= D[0]; ++i) r.push_back(dense_of(rows[i], D[i + 1]));
    return bivar_of(std::move(r));
}

int degree_x(const Bivar& f) {
    int d = -1;
    for (const auto& r : f.rows) d = std::max(d, r.deg);
    return d;
}

int degree_y(const Bivar& f) { return static_cast<int>(f.rows.size()) - 1; }

Bivar random_monic_bivar(std::mt19937_64& rng, int dx, int dy, double density, std::int64_t p) {
    std::bernoulli_distribution present(density);
    // The bound is clamped because the distribution needs a range that is not empty, even when dx
    // = 0.
    std::uniform_int_distribution<int> below(0, std::max(dx - 1, 0));
    std::vector<std::vector<std::uint64_t>> c(static_cast<std::size_t>(dy) + 1,
                                              std::vector<std::uint64_t>(static_cast<std::size_t>(dx) + 1, 0));
    for (int j = 0; j <= dy; ++j)
        for (int i = 0; i < dx; ++i)
            if (present(rng)) c[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = random_unit(rng, p);
    // The other rows have no word set at x^dx, so this 1 is the whole leading coefficient in x.
    c[0][static_cast<std::size_t>(dx)] = 1;
    if (dy > 0) {  // the top row must not vanish
        auto& top = c[static_cast<std::size_t>(dy)][static_cast<std::size_t>(below(rng))];
        // Filled only when the draw left it zero, so the y-degree is exactly dy whatever the
        // density.
        if (top == 0) top = random_unit(rng, p);
    }
    std::vector<Dense> rows;
    for (const auto& r : c) rows.push_back(dense_of(r));
    return bivar_of(std::move(rows));
}

Bivar naive_mul(const Bivar& f, const Bivar& g, std::int64_t p) {
    // Two empty operands would otherwise make the unsigned size below wrap around.
    if (f.rows.empty() || g.rows.empty()) return Bivar{};
    std::vector<Dense> r(f.rows.size() + g.rows.size() - 1);
    for (std::size_t i = 0; i < f.rows.size(); ++i)
        for (std::size_t j = 0; j < g.rows.size(); ++j)
            r[i + j] = naive_add(r[i + j], naive_mul(f.rows[i], g.rows[j], p), p);
    return bivar_of(std::move(r));
}

Dense eval_y(const Bivar& f, std::uint64_t a, std::int64_t p) {
    Dense r;
    std::uint64_t w = 1;
    for (const auto& row : f.rows) {
        // Here w is a to the power of the row's index; zero rows must still advance it.
        r = naive_add(r, naive_scale(w, row, p), p);
        w = mul64s(w, a, static_cast<std::uint64_t>(p));
    }
    return r;
}

std::uint64_t eval_dense(const Dense& a, std::uint64_t x, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    std::uint64_t r = 0;
    // Horner's rule from the top word down; the zero polynomial skips the loop and gives 0.
    for (int i = a.deg; i >= 0; --i) r = add64s(mul64s(r, x, P), a.c[static_cast<std::size_t>(i)], P);
    return r;
}

// Row j adds binom(j, k) a^(j - k) times itself to each result k up to j. For f = y^2, a = 3, p =
// 7 the results are 2, 6, 1, since y^2 = (y - 3)^2 + 6(y - 3) + 9. Vanishing entries are kept, so
// the index remains the power of y - a.
std::vector<Dense> taylor_coefficients(const Bivar& f, std::uint64_t a, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    const int d = degree_y(f);
    // Pascal's triangle mod p.
    std::vector<std::vector<std::uint64_t>> binom(static_cast<std::size_t>(d + 1));
    for (int j = 0; j <= d; ++j) {
        auto& b = binom[static_cast<std::size_t>(j)];
        // Both ends of a Pascal row are 1, so only the inner entries need the row before.
        b.assign(static_cast<std::size_t>(j) + 1, 1);
        for (int k = 1; k < j; ++k)
            b[static_cast<std::size_t>(k)] =
                add64s(binom[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(k - 1)],
                       binom[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(k)], P);
    }
    std::vector<Dense> t(static_cast<std::size_t>(d + 1));
    for (int k = 0; k <= d; ++k)
        for (int j = k; j <= d; ++j) {
            const std::uint64_t s =
                mul64s(binom[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)], power(a, j - k, P), P);
            t[static_cast<std::size_t>(k)] =
                naive_add(t[static_cast<std::size_t>(k)], naive_scale(s, f.rows[static_cast<std::size_t>(j)], p), p);
        }
    return t;
}

SparseBivar sparse_of(const Bivar& f) {
    SparseBivar s;
    const int dx = degree_x(f);
    // x outside and y inside yields the increasing monomial order; x^2 y^3 is packed as (2 << 31)
    // | 3 = 4294967299.
    for (int i = 0; i <= dx; ++i)
        for (int j = 0; j <= degree_y(f); ++j) {
            const std::uint64_t c = coeff(f.rows[static_cast<std::size_t>(j)], i);
            if (c == 0) continue;
            s.coef.push_back(c);
            s.mons.push_back((static_cast<std::int64_t>(i) << 31) | j);
        }
    return s;
}

// The remainder of r by 4 picks a quarter of the exponents, and the quotient with its bits
// reversed is the offset in it. For n = 16 and r = 6: bits = 2, q = 1 reverses to 2, and the
// result is 2 * 4 + 2 = 10.
int transform_exponent(int r, int n) {
    if (n <= 4) return r;
    int bits = 0;
    while ((4 << bits) < n) ++bits;
    const int q = r / 4;
    int rev = 0;
    for (int b = 0; b < bits; ++b)
        if (q >> b & 1) rev |= 1 << (bits - 1 - b);
    return (r % 4) * (n / 4) + rev;
}

}  // namespace lift::test
