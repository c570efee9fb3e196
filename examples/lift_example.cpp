// Lifts a problem made from polynomials of its own: f and g in x1 ... x4 over Z_p, A = f * g,
// and the images f0, g0 of f and g at x4 = 3; lift_factors recovers f and g from A, f0 and g0.
#include <lift/lift.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr std::uint64_t kPrime = 2147483647;  // 2^31 - 1
constexpr std::uint64_t kAlpha = 3;

using Exps = std::vector<int>;
using Terms = std::map<Exps, std::uint64_t>;

std::uint64_t mulmod(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % kPrime);
}

// The product of two polynomials given as maps from exponents to coefficients.
Terms product(const Terms& a, const Terms& b) {
    Terms c;
    for (const auto& [ea, ca] : a)
        for (const auto& [eb, cb] : b) {
            Exps e(ea.size());
            for (std::size_t v = 0; v < e.size(); ++v) e[v] = ea[v] + eb[v];
            c[e] = (c[e] + mulmod(ca, cb)) % kPrime;
        }
    return c;
}

// a at x4 = alpha, in x1 ... x3.
Terms at_alpha(const Terms& a) {
    Terms c;
    for (const auto& [e, coef] : a) {
        std::uint64_t t = coef;
        for (int k = 0; k < e[3]; ++k) t = mulmod(t, kAlpha);
        const Exps low(e.begin(), e.begin() + 3);
        c[low] = (c[low] + t) % kPrime;
    }
    return c;
}

// The polynomial of a map, highest monomial first (x1 the most significant), as the library
// returns its factors.
lift::Polynomial polynomial(const Terms& a, int vars) {
    lift::Polynomial p(vars);
    for (auto it = a.rbegin(); it != a.rend(); ++it)
        if (it->second != 0) p.add(it->second, it->first);
    return p;
}

}  // namespace

int main() {
    // f and g, monic in x1; every power of x4 uses monomials in x1, x2, x3 that f0 and g0 have.
    const Terms f = {{{3, 0, 0, 0}, 1}, {{1, 2, 0, 1}, 5},  {{1, 2, 0, 0}, 7}, {{0, 1, 1, 2}, 11},
                     {{0, 1, 1, 0}, 2}, {{0, 0, 0, 1}, 13}, {{0, 0, 0, 0}, 4}};
    const Terms g = {{{2, 0, 0, 0}, 1}, {{1, 0, 2, 0}, 3}, {{0, 3, 0, 1}, 17},
                     {{0, 3, 0, 0}, 9}, {{0, 0, 1, 1}, 6}, {{0, 0, 0, 0}, 8}};

    lift::Problem problem;
    problem.p = kPrime;
    problem.n = 4;
    problem.alpha = kAlpha;
    problem.A = polynomial(product(f, g), 4);
    problem.f0 = polynomial(at_alpha(f), 3);
    problem.g0 = polynomial(at_alpha(g), 3);

    lift::LiftOptions options;
    options.threads = 2;
    const lift::LiftResult r = lift::lift_factors(problem, options);
    std::printf("status: %s\n", lift::status_name(r.status));
    if (r.status != lift::LiftStatus::kLifted) {
        std::printf("%s\n", r.message.c_str());
        return 1;
    }
    std::printf("f = %s\ng = %s\n", r.f.to_string().c_str(), r.g.to_string().c_str());
    std::printf("images: %d, lifting: %.3f s\n", r.figures.images, r.figures.total);
    const bool same = r.f == polynomial(f, 4) && r.g == polynomial(g, 4);
    std::printf("%s\n", same ? "the lifted factors are f and g" : "the lifted factors differ from f and g");
    return same ? 0 : 1;
}
