/*
 * Builds sparse polynomials in x, y and z term by term and does their arithmetic one residue
 * operation at a time, giving tests a plain counterpart to the lifting. Sums that may cancel
 * mostly go through add_term, which keeps zero coefficients out of the map, so equal polynomials
 * compare equal as maps. The ordered map also lets the packed forms come out sorted without a
 * separate sort. Coefficients are expected to be reduced below p on entry.
 */
#include "tests/support/trivariate_reference.hpp"

#include "arith/residue.hpp"

#include <algorithm>

namespace lift::test {

namespace {

std::uint64_t draw(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

int draw_exp(std::mt19937_64& rng, int hi) { return static_cast<int>(draw(rng, 0, static_cast<std::uint64_t>(hi))); }

// Inserts the term or adds to the one already there. The zero test comes after both cases, so it
// drops a zero c as well as a cancelled sum: with P = 7, adding 4 to a stored 3 erases the entry.
void add_term(Trivar& f, const TriExps& e, std::uint64_t c, std::uint64_t P) {
    auto [it, fresh] = f.try_emplace(e, c);
    if (!fresh) it->second = add64s(it->second, c, P);
    if (it->second == 0) f.erase(it);
}

}  // namespace

Trivar random_monic_trivariate(std::mt19937_64& rng, int dx, int dy, int dz, int terms, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    Trivar f;
    // The terms of full y- and z-degree have x-degree below dx and are never cancelled:
    // every other term is drawn at a different exponent.
    const TriExps ey{draw_exp(rng, dx - 1), dy, draw_exp(rng, dz)};
    const TriExps ez{draw_exp(rng, dx - 1), draw_exp(rng, dy), dz};
    f[ey] = draw(rng, 1, P - 1);
    // ez can equal ey when both draws hit y^dy z^dz. Assigning instead of adding then leaves one
    // non-zero term that still reaches both degrees.
    f[ez] = draw(rng, 1, P - 1);
    for (int t = 0; t < terms; ++t) {
        const TriExps e{draw_exp(rng, dx - 1), draw_exp(rng, dy), draw_exp(rng, dz)};
        if (e == ey || e == ez) continue;
        // Exponents may repeat, and their sums may cancel, so `terms` is an upper limit on the
        // terms added here.
        add_term(f, e, draw(rng, 1, P - 1), P);
    }
    f[TriExps{dx, 0, 0}] = 1;
    return f;
}

Trivar plus_constant(const Trivar& f, std::uint64_t c, std::int64_t p) {
    Trivar r = f;
    add_term(r, TriExps{0, 0, 0}, c, static_cast<std::uint64_t>(p));
    return r;
}

// The points must be distinct mod p, or a factor of denom is 0 and has no inverse. For example,
// with p = 7, points 1, 2 and values 3, 5 give L = 2z + 1, so 6 is added to the constant term and
// 5 to the z term.
Trivar with_root_at_zero(const Trivar& f, std::uint64_t alpha, const std::vector<std::uint64_t>& points,
                         std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    const std::size_t n = points.size();
    // Lagrange: L(z) = sum_j v_j * prod_{i != j} (z - z_i) / (z_j - z_i), coefficients in
    // powers of z.
    std::vector<std::uint64_t> L(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<std::uint64_t> basis{1};
        std::uint64_t denom = 1;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == j) continue;
            std::vector<std::uint64_t> next(basis.size() + 1, 0);
            // Multiplies basis by (z - z_i), lowest power first. Each old coefficient feeds two
            // new ones, hence the separate vector: with P = 7 and z_i = 2, {1} becomes {5, 1}.
            for (std::size_t e = 0; e < basis.size(); ++e) {
                next[e + 1] = add64s(next[e + 1], basis[e], P);
                next[e] = sub64s(next[e], mul64s(basis[e], points[i], P), P);
            }
            basis = std::move(next);
            denom = mul64s(denom, sub64s(points[j], points[i], P), P);
        }
        const std::uint64_t v = naive_trivariate_eval(f, 0, alpha, points[j], p);
        const std::uint64_t s =
            mul64s(v, static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(denom), p)), P);
        for (std::size_t e = 0; e < basis.size(); ++e) L[e] = add64s(L[e], mul64s(s, basis[e], P), P);
    }
    Trivar r = f;
    for (std::size_t e = 0; e < n; ++e) add_term(r, TriExps{0, 0, static_cast<int>(e)}, neg64s(L[e], P), P);
    return r;
}

Trivar naive_trivariate_mul(const Trivar& f, const Trivar& g, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    Trivar r;
    for (const auto& [ef, cf] : f)
        for (const auto& [eg, cg] : g)
            add_term(r, TriExps{ef[0] + eg[0], ef[1] + eg[1], ef[2] + eg[2]}, mul64s(cf, cg, P), P);
    return r;
}

std::uint64_t naive_trivariate_eval(const Trivar& f, std::uint64_t x, std::uint64_t y, std::uint64_t z,
                                    std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    std::uint64_t s = 0;
    for (const auto& [e, c] : f) {
        std::uint64_t t = c;
        t = mul64s(t, static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(x), e[0], p)), P);
        t = mul64s(t, static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(y), e[1], p)), P);
        t = mul64s(t, static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(z), e[2], p)), P);
        s = add64s(s, t, P);
    }
    return s;
}

int trivariate_degree(const Trivar& f, int v) {
    int d = -1;
    for (const auto& [e, c] : f) d = std::max(d, e[static_cast<std::size_t>(v)]);
    return d;
}

Packed pack_trivariate(const Trivar& f) {
    Packed r;
    // The map's order (x, then y, then z) is the order of the packed words.
    for (const auto& [e, c] : f) {
        r.c.push_back(c);
        // Each exponent must stay below 2^21, or the fields overlap and the order is lost.
        // Exponents {1, 2, 3} pack to 2^42 + 2^22 + 3.
        r.m.push_back((std::int64_t{e[0]} << 42) | (std::int64_t{e[1]} << 21) | e[2]);
    }
    return r;
}

Packed image_at_y(const Trivar& f, std::uint64_t alpha, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    // Terms that differ only in their y exponent meet under one key here. Zeros are skipped only
    // after all sums are complete, since a partial sum may pass through 0: with p = 7 and alpha =
    // 2, 3y + 1 gives 6 + 1 = 0 and no term.
    std::map<std::int64_t, std::uint64_t> terms;
    for (const auto& [e, c] : f) {
        const auto a = static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(alpha), e[1], p));
        auto& s = terms[(std::int64_t{e[0]} << 31) | e[2]];
        s = add64s(s, mul64s(c, a, P), P);
    }
    Packed r;
    for (const auto& [m, c] : terms) {
        if (c == 0) continue;
        r.c.push_back(c);
        r.m.push_back(m);
    }
    return r;
}

Trivar trivariate_from_rows(int dy, const int* N, const std::uint64_t* const* C, const std::int64_t* const* M) {
    Trivar r;
    for (int k = 0; k <= dy; ++k)
        for (int t = 0; t < N[k]; ++t) {
            const std::int64_t m = M[k][t];
            // Here x is the low field and z the high one, the reverse of image_at_y: in row 1, (2
            // << 31) | 3 becomes {3, 1, 2}.
            r[TriExps{static_cast<int>(m & 0x7fffffff), k, static_cast<int>(m >> 31)}] = C[k][t];
        }
    return r;
}

}  // namespace lift::test
