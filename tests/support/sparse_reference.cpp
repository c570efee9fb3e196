/*
 * Modular arithmetic and sparse polynomials in their plainest form, as a yardstick for faster
 * code. Every map is built through add_term, which keeps coefficients reduced and non-zero, so
 * equal polynomials compare equal as maps. Monomials are exponents packed into one integer with a
 * field width that depends on the number of variables, so pack and unpack must agree on that
 * number.
 */
#include "tests/support/sparse_reference.hpp"

#include <cstddef>
#include <utility>

namespace lift::test {

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::int64_t p) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) + b) % static_cast<std::uint64_t>(p));
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::int64_t p) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) % static_cast<std::uint64_t>(p));
}

std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::int64_t p) {
    // The remainder makes the result 0 rather than 1 for p = 1, also when e is 0.
    std::uint64_t r = 1 % static_cast<std::uint64_t>(p);
    for (; e > 0; e >>= 1, a = mul_mod(a, a, p))
        if (e & 1) r = mul_mod(r, a, p);
    return r;
}

void add_term(SparseMap& m, std::int64_t mon, std::uint64_t c, std::int64_t p) {
    // Looking up m[mon] inserts a 0 for a new monomial, so the erase below is also what removes it
    // again when c is 0 mod p.
    const std::uint64_t s = add_mod(m[mon], c, p);
    if (s == 0)
        m.erase(mon);
    else
        m[mon] = s;
}

SparseMap to_map(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mons, std::int64_t p) {
    SparseMap m;
    for (std::size_t i = 0; i < coef.size(); ++i) add_term(m, mons[i], coef[i], p);
    return m;
}

SparseTerms terms_of(const SparseMap& P) {
    SparseTerms t;
    for (const auto& [mon, c] : P) {
        t.mons.push_back(mon);
        t.coef.push_back(c);
    }
    return t;
}

bool is_canonical(std::span<const std::uint64_t> coef, std::span<const std::int64_t> mons) {
    for (std::size_t i = 0; i < coef.size(); ++i) {
        if (coef[i] == 0) return false;
        if (i > 0 && mons[i - 1] >= mons[i]) return false;
    }
    return true;
}

SparseMap naive_mul(const SparseMap& f, const SparseMap& g, std::int64_t p) {
    SparseMap h;
    // Adding packed monomials adds their exponents field by field, as long as no sum outgrows its
    // field.
    for (const auto& [mf, cf] : f)
        for (const auto& [mg, cg] : g) add_term(h, mf + mg, mul_mod(cf, cg, p), p);
    return h;
}

std::vector<std::int64_t> unpack(std::int64_t mon, int n) {
    // For n = 3 each field has 21 bits, x1 topmost and the last variable lowest, so integer order
    // is lexicographic order with x1 first.
    const int e = 63 / n;
    std::vector<std::int64_t> x(static_cast<std::size_t>(n));
    for (int k = n - 1; k >= 1; --k) {
        x[static_cast<std::size_t>(k)] = mon & ((std::int64_t{1} << e) - 1);
        mon >>= e;
    }
    x[0] = mon;
    return x;
}

std::int64_t pack(std::span<const std::int64_t> exps) {
    const int e = 63 / static_cast<int>(exps.size());
    std::int64_t m = 0;
    for (const std::int64_t x : exps) m = (m << e) + x;
    return m;
}

SparseMap naive_eval_last(const SparseMap& f, int n, std::uint64_t beta, std::int64_t p) {
    SparseMap h;
    for (const auto& [mon, c] : f) {
        auto x = unpack(mon, n);
        std::uint64_t v = c;
        for (std::int64_t k = 0; k < x.back(); ++k) v = mul_mod(v, beta, p);
        // The monomial is packed anew because the width changes, for instance from 21 to 31 bits
        // when n goes from 3 to 2. At least one exponent must remain, so n is 2 or more.
        x.pop_back();
        add_term(h, pack(x), v, p);
    }
    return h;
}

SparseTerms random_terms(std::mt19937_64& rng, int n, int maxdeg, int t, std::int64_t p, bool zeros) {
    SparseTerms a;
    std::uniform_int_distribution<std::int64_t> exp(0, maxdeg);
    std::uniform_int_distribution<std::uint64_t> res(zeros ? 0 : 1, static_cast<std::uint64_t>(p) - 1);
    std::vector<std::int64_t> x(static_cast<std::size_t>(n));
    for (int i = 0; i < t; ++i) {
        for (auto& xi : x) xi = exp(rng);
        a.mons.push_back(pack(x));
        // With zeros false the extra rng() draw is skipped, so the flag changes the random stream
        // as well as the values.
        a.coef.push_back(zeros && rng() % 8 == 0 ? 0 : res(rng));
    }
    return a;
}

int plain_partition(std::int64_t* keys, std::uint64_t* comp, int t) {
    if (t <= 1) return 0;
    std::swap(keys[0], keys[t / 2]);
    std::swap(comp[0], comp[t / 2]);
    const std::int64_t pk = keys[0];
    const std::uint64_t pc = comp[0];
    int i = 1, r = t - 1;
    // Slot i - 1 is always free, its content saved or already copied down; keys before it are
    // below the pivot, those after r are not. Keys 4 1 3 5 2 start as 3 1 4 5 2 with pivot 3 and
    // end as 1 2 3 5 4, returning 2.
    while (i <= r) {
        if (keys[i] < pk) {
            keys[i - 1] = keys[i];
            comp[i - 1] = comp[i];
            ++i;
        } else {
            // The key swapped in from the top is still unchecked, so i stays put; keys equal to
            // the pivot also go to the top.
            std::swap(keys[i], keys[r]);
            std::swap(comp[i], comp[r]);
            --r;
        }
    }
    keys[i - 1] = pk;
    comp[i - 1] = pc;
    return i - 1;
}

}  // namespace lift::test
