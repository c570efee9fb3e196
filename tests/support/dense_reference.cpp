/*
 * Implements univariate arithmetic modulo p on coefficient vectors, lowest power first. Sums,
 * differences, products and quotients are computed word by word into fresh vectors, then passed
 * through normalised, which restores the rule that the top word is nonzero. Operands are expected
 * to be reduced already, with words in [0, p). Division and naive_monic also need the leading
 * coefficient to be invertible.
 */
#include "tests/support/dense_reference.hpp"

#include "arith/residue.hpp"

#include <algorithm>

namespace lift::test {

namespace {

std::uint64_t at(const Dense& a, int i) { return i <= a.deg ? a.c[static_cast<std::size_t>(i)] : 0; }

// Cancellation can leave zeros at the top; dropping them makes deg true and lets equality compare
// plain vectors. An empty vector gives deg -1.
Dense normalised(std::vector<std::uint64_t> c) {
    while (!c.empty() && c.back() == 0) c.pop_back();
    // Taken before the move, after which the size of c could no longer be relied on.
    const int d = static_cast<int>(c.size()) - 1;
    return Dense{std::move(c), d};
}

}  // namespace

Dense dense_of(std::span<const std::uint64_t> w) { return normalised({w.begin(), w.end()}); }

Dense dense_of(const std::uint64_t* w, int d) {
    // Returns before w is touched, so a negative d needs no words behind the pointer.
    if (d < 0) return Dense{};
    return dense_of(std::span<const std::uint64_t>(w, static_cast<std::size_t>(d) + 1));
}

std::uint64_t random_residue(std::mt19937_64& rng, std::int64_t p) {
    // Both bounds of the distribution are inclusive, hence p - 1.
    return std::uniform_int_distribution<std::uint64_t>(0, static_cast<std::uint64_t>(p) - 1)(rng);
}

std::uint64_t random_unit(std::mt19937_64& rng, std::int64_t p) {
    return std::uniform_int_distribution<std::uint64_t>(1, static_cast<std::uint64_t>(p) - 1)(rng);
}

Dense random_dense(std::mt19937_64& rng, int d, std::int64_t p) {
    if (d < 0) return Dense{};
    std::vector<std::uint64_t> c(static_cast<std::size_t>(d) + 1);
    for (auto& x : c) x = random_residue(rng, p);
    // Replaces the last draw by a nonzero one, so the degree is exactly d and no trimming is
    // needed.
    c.back() = random_unit(rng, p);
    return Dense{std::move(c), d};
}

Dense naive_add(const Dense& a, const Dense& b, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    std::vector<std::uint64_t> c(static_cast<std::size_t>(std::max(a.deg, b.deg) + 1));
    // Two residues add up to less than 2p, which fits in 64 bits because p is a positive signed
    // 64-bit value.
    for (int i = 0; i < static_cast<int>(c.size()); ++i) c[static_cast<std::size_t>(i)] = (at(a, i) + at(b, i)) % P;
    return normalised(std::move(c));
}

Dense naive_sub(const Dense& a, const Dense& b, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    std::vector<std::uint64_t> c(static_cast<std::size_t>(std::max(a.deg, b.deg) + 1));
    // P goes in before the subtraction so the unsigned value cannot wrap: 3 - 5 modulo 7 is (3 + 7
    // - 5) % 7 = 5.
    for (int i = 0; i < static_cast<int>(c.size()); ++i) c[static_cast<std::size_t>(i)] = (at(a, i) + P - at(b, i)) % P;
    return normalised(std::move(c));
}

Dense naive_scale(std::uint64_t s, const Dense& a, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    std::vector<std::uint64_t> c(a.c);
    for (auto& x : c) x = mul64s(s, x, P);
    return normalised(std::move(c));
}

Dense naive_mul(const Dense& a, const Dense& b, std::int64_t p) {
    if (a.deg < 0 || b.deg < 0) return Dense{};
    const auto P = static_cast<std::uint64_t>(p);
    std::vector<std::uint64_t> c(static_cast<std::size_t>(a.deg + b.deg + 1), 0);
    for (int i = 0; i <= a.deg; ++i)
        for (int j = 0; j <= b.deg; ++j) {
            auto& x = c[static_cast<std::size_t>(i + j)];
            x = (x + mul64s(at(a, i), at(b, j), P)) % P;
        }
    return normalised(std::move(c));
}

// Each step cancels the current top word of r with a multiple of b shifted by k. For x^2 + 1 by 2x
// + 1 modulo 7, u = 4; the steps give t = 4, then t = 5, so the quotient is 4x + 5 and the
// remainder 3.
QuoRem naive_divrem(const Dense& a, const Dense& b, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    // Also covers a = 0, and keeps the quotient's size below positive.
    if (a.deg < b.deg) return QuoRem{Dense{}, a};
    const auto u = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(at(b, b.deg)), p));
    std::vector<std::uint64_t> r(a.c);
    std::vector<std::uint64_t> q(static_cast<std::size_t>(a.deg - b.deg + 1), 0);
    // Must run downwards: each t depends on what the higher steps left in r.
    for (int k = a.deg - b.deg; k >= 0; --k) {
        const std::uint64_t t = mul64s(r[static_cast<std::size_t>(k + b.deg)], u, P);
        q[static_cast<std::size_t>(k)] = t;
        for (int j = 0; j <= b.deg; ++j) {
            auto& x = r[static_cast<std::size_t>(k + j)];
            x = (x + P - mul64s(t, at(b, j), P)) % P;
        }
    }
    // The words from b.deg up are all zero by now; a constant b leaves no remainder words.
    r.resize(static_cast<std::size_t>(b.deg));
    return QuoRem{normalised(std::move(q)), normalised(std::move(r))};
}

Dense naive_monic(const Dense& a, std::int64_t p) {
    const auto u = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(at(a, a.deg)), p));
    return naive_scale(u, a, p);
}

}  // namespace lift::test
