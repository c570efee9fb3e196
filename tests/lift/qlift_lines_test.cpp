// QLIFT on problems built term by term, so that the support groups, the number of images and
// every count QLIFT prints are known in advance: the whole output line by line, the lifted
// factors, the two-image evaluation of a large f0, and a lifting that fails part way.
#include "lift/qlift.hpp"

#include "poly/random.hpp"
#include "poly/residue.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace lift {
namespace {

using test::SparseMap;
using Exps = std::vector<std::int64_t>;

constexpr std::int64_t kAlphaValue = 3;

std::string format(const char* fmt, auto... v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v...);
    return buf;
}

std::uint64_t addm(std::uint64_t a, std::uint64_t b, std::int64_t p) {
    return add64s(a, b, static_cast<std::uint64_t>(p));
}

std::uint64_t mulm(std::uint64_t a, std::uint64_t b, std::int64_t p) {
    return mul64s(a, b, static_cast<std::uint64_t>(p));
}

std::uint64_t powm(std::uint64_t a, std::int64_t e, std::int64_t p) {
    return static_cast<std::uint64_t>(powmod64s(static_cast<std::int64_t>(a), e, p));
}

void add_term(SparseMap& P, const Exps& e, std::uint64_t c, std::int64_t p) {
    const std::int64_t mon = test::pack(e);
    const std::uint64_t s = addm(P[mon], c, p);
    if (s == 0)
        P.erase(mon);
    else
        P[mon] = s;
}

// A support group of f0 or g0: its x1 and x2 exponents and its number of terms.
struct Group {
    int a, b, size;
};

// A factor in x1 ... xj: x1^D with coefficient 1, and for every group `size` monomials
// x1^a x2^b t(x3 ... x(j-1)) with pairwise different tails t, each times a random
// c_0 + c_1 xj + ... + c_K xj^K with c_K != 0 and a non-zero value at xj = alpha. Every
// group needs a < D. The groups of its image at xj = alpha are then exactly these, in
// increasing (a, b), followed by the group of x1^D.
struct Factor {
    SparseMap poly;
    std::vector<int> sizes;  // group sizes in the order of the image's terms
};

Factor make_factor(int j, int D, std::vector<Group> groups, int K, std::int64_t p, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::uint64_t> res(1, static_cast<std::uint64_t>(p) - 1);
    std::sort(groups.begin(), groups.end(),
              [](const Group& x, const Group& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); });
    Factor F;
    Exps e(j, 0);
    for (std::size_t q = 0; q < groups.size(); ++q) {
        F.sizes.push_back(groups[q].size);
        for (int t = 0; t < groups[q].size; ++t) {
            std::fill(e.begin(), e.end(), 0);
            e[0] = groups[q].a;
            e[1] = groups[q].b;
            // The tail: t + q in radix 4 over x3 ... x(j-2), the rest in x(j-1).
            int rest = t + static_cast<int>(q);
            for (int v = 2; v < j - 2; ++v, rest /= 4) e[v] = rest % 4;
            e[j - 2] = rest;
            std::vector<std::uint64_t> c(K + 1);
            for (;;) {
                for (auto& ck : c) ck = res(rng);
                if (K > 0 && rng() % 3 == 0) c[0] = 0;  // some monomials have no xj-free term
                std::uint64_t value = 0;
                for (int k = K; k >= 0; --k) value = addm(mulm(value, kAlphaValue, p), c[k], p);
                if (value != 0) break;
            }
            for (int k = 0; k <= K; ++k) {
                e[j - 1] = k;
                if (c[k] != 0) add_term(F.poly, e, c[k], p);
            }
        }
    }
    std::fill(e.begin(), e.end(), 0);
    e[0] = D;
    add_term(F.poly, e, 1, p);
    F.sizes.push_back(1);
    return F;
}

struct Problem {
    int j;
    std::int64_t p;
    Factor f, g;
    SparseMap A, f0, g0;
};

Problem make_problem(int j, std::int64_t p, Factor f, Factor g) {
    Problem P{j, p, std::move(f), std::move(g), {}, {}, {}};
    P.A = test::naive_mul(P.f.poly, P.g.poly, p);
    P.f0 = test::naive_eval_last(P.f.poly, j, kAlphaValue, p);
    P.g0 = test::naive_eval_last(P.g.poly, j, kAlphaValue, p);
    return P;
}

// The points QLIFT draws first from the random stream as it stands; the stream is left as it was.
std::vector<std::uint64_t> predicted_betas(int j, std::int64_t p) {
    const std::uint64_t saved = seed;
    std::vector<std::uint64_t> beta;
    for (int v = 3; v < j; ++v) {
        std::int64_t b;
        do b = rand64s(p);
        while (b < 2);
        beta.push_back(static_cast<std::uint64_t>(b));
    }
    seed = saved;
    return beta;
}

struct QliftRun {
    int result;
    LiftedFactors lifted;
    std::string out;
};

QliftRun run_qlift(const Problem& P, int cores) {
    std::vector<std::uint64_t> Ac, fc, gc;
    std::vector<std::int64_t> Am, fm, gm;
    for (const auto& [m, c] : P.A) Am.push_back(m), Ac.push_back(c);
    for (const auto& [m, c] : P.f0) fm.push_back(m), fc.push_back(c);
    for (const auto& [m, c] : P.g0) gm.push_back(m), gc.push_back(c);
    QliftRun r{};
    testing::internal::CaptureStdout();
    r.result = QLIFT(cores, Ac.data(), Am.data(), static_cast<int>(Ac.size()), fc.data(), fm.data(),
                     static_cast<int>(fc.size()), gc.data(), gm.data(), static_cast<int>(gc.size()), P.j, kAlphaValue,
                     P.p, &r.lifted);
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// The number of terms of the image of P (nv variables) at x_v = beta_v^i for v = 3 ... nv - skip,
// counted by the monomial in the other variables.
int image_terms(const SparseMap& P, int nv, int skip, const std::vector<std::uint64_t>& beta, int i, std::int64_t p) {
    std::map<Exps, std::uint64_t> img;
    for (const auto& [mon, c] : P) {
        Exps e = test::unpack(mon, nv);
        std::uint64_t v = c;
        Exps kept = {e[0], e[1]};
        for (int u = 3; u <= nv - skip; ++u) v = mulm(v, powm(beta[u - 3], i * e[u - 1], p), p);
        for (int u = nv - skip + 1; u <= nv; ++u) kept.push_back(e[u - 1]);
        img[kept] = addm(img[kept], v, p);
    }
    return static_cast<int>(std::count_if(img.begin(), img.end(), [](const auto& kv) { return kv.second != 0; }));
}

std::string bracketed(const std::vector<int>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

// Degree of P (nv variables) in x_v, 1-based.
int degree(const SparseMap& P, int nv, int v) {
    int d = -1;
    for (const auto& [mon, c] : P) d = std::max(d, static_cast<int>(test::unpack(mon, nv)[v - 1]));
    return d;
}

// The terms of P (j variables) per power of xj.
std::vector<int> terms_per_power(const SparseMap& P, int j) {
    std::vector<int> n(degree(P, j, j) + 1, 0);
    for (const auto& [mon, c] : P) ++n[test::unpack(mon, j)[j - 1]];
    return n;
}

// Every line QLIFT prints for P when the first choice of points is accepted and every image
// lifts; "%W.3f" stands for a time figure.
std::vector<std::string> expected_lines(const Problem& P, int cores, const std::vector<std::uint64_t>& beta) {
    const int j = P.j;
    const std::int64_t p = P.p;
    const int df1 = degree(P.f0, j - 1, 1), df2 = degree(P.f0, j - 1, 2);
    const int dg1 = degree(P.g0, j - 1, 1), dg2 = degree(P.g0, j - 1, 2);
    std::vector<int> D;
    for (int v = 1; v <= j; ++v) D.push_back(degree(P.A, j, v));
    const int dax = D[0], day = D[1], daz = D[j - 1];
    const int sfmax = *std::max_element(P.f.sizes.begin(), P.f.sizes.end());
    const int sgmax = *std::max_element(P.g.sizes.begin(), P.g.sizes.end());
    const int s = std::max(sfmax, sgmax);
    const int nA = static_cast<int>(P.A.size()), nf = static_cast<int>(P.f0.size()), ng = static_cast<int>(P.g0.size());
    const int m = static_cast<int>(std::min<long long>(nA, static_cast<long long>(dax + 1) * (day + 1) * (daz + 1)));

    std::vector<std::string> L;
    L.push_back(format("QLIFT:  j=%d  n=%d  p=%lld  alpha=3  NumCores=%d", j, j - 3, static_cast<long long>(p), cores));
    L.push_back(format("deg(f,x1)=%d  deg(f,x2)=%d", df1, df2));
    L.push_back(format("deg(g,x1)=%d  deg(g,x2)=%d", dg1, dg2));
    L.push_back(format("deg(a,x1)=%d  deg(a,x2)=%d  deg(a,xj)=%d", dax, day, daz));
    std::string degs;
    for (int i = 0; i < j; ++i) degs += format(" deg(A,x%d)=%d ", i, D[i]);
    L.push_back(degs);
    L.push_back(format("QLIFT:  sfmax = %d  sgmax = %d", sfmax, sgmax));
    L.push_back(" QLIFT BETA ");
    L.push_back(format("QLIFT:  n=%d", j - 3));
    for (int v = 3; v < j; ++v) L.push_back(format(" beta[%d]=%lld", v, static_cast<long long>(beta[v - 3])));
    L.push_back(" QLIFT evalinit(f) ");
    L.push_back(" QLIFT supp(f) & supp(g) are distinct");
    L.push_back(" INITTIME=%10.3f");
    L.push_back(" SORTTIME=%10.3f");
    L.push_back(format("QLIFT:  dax=%d  day=%d  daz=%d  m=%d", dax, day, daz, m));
    for (int i = 1; i <= s; ++i)
        L.push_back(format("QLIFT: image %d of %d  : QLIFT: #A=%d  #Ak=%d  #f=%d  #fk=%d  #g=%d  #gk=%d", i, s, nA,
                           image_terms(P.A, j, 1, beta, i, p), nf, image_terms(P.f0, j - 1, 0, beta, i, p), ng,
                           image_terms(P.g0, j - 1, 0, beta, i, p)));
    L.push_back(format("SOLVE:  s = %d", s));
    L.push_back("");
    L.push_back("F: system sizes = " + bracketed(P.f.sizes));
    L.push_back("");
    L.push_back("G: system sizes = " + bracketed(P.g.sizes));
    L.push_back("");
    L.push_back("QLIFT:  solve memory freed");
    L.push_back("FN = " + bracketed(terms_per_power(P.f.poly, j)));
    L.push_back("GN = " + bracketed(terms_per_power(P.g.poly, j)));
    L.push_back(
        format("QLIFT(s=%d) Time=%%9.3fs  Hen2=%%8.3fs  Sort=%%7.3f  Eval=%%8.3f  Solve=%%7.3f  Horner=%%7.3f  "
               "Init=%%7.3f  Initfg=%%7.3f",
               s));
    L.push_back("QLIFT: memory cleanup done");
    return L;
}

// True when `line` is `pattern` with every "%W.3f" replaced by a number printed so: at least W
// characters, leading blanks, digits, a point and three decimals.
bool matches(const std::string& line, const std::string& pattern) {
    std::size_t i = 0, k = 0;
    while (k < pattern.size()) {
        if (pattern[k] == '%') {
            std::size_t end = pattern.find('f', k);
            const int width = std::stoi(pattern.substr(k + 1, pattern.find('.', k) - k - 1));
            k = end + 1;
            const std::size_t start = i;
            while (i < line.size() && line[i] == ' ') ++i;
            const std::size_t digits = i;
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
            if (i == digits || i + 4 > line.size() || line[i] != '.') return false;
            for (std::size_t d = i + 1; d < i + 4; ++d)
                if (!std::isdigit(static_cast<unsigned char>(line[d]))) return false;
            i += 4;
            if (static_cast<int>(i - start) < width) return false;
        } else {
            if (i >= line.size() || line[i] != pattern[k]) return false;
            ++i;
            ++k;
        }
    }
    return i == line.size();
}

// Compares the output with the expected lines, each ended by a newline.
void expect_lines(const std::string& out, const std::vector<std::string>& want) {
    ASSERT_TRUE(out.ends_with("\n")) << out;
    std::vector<std::string> got;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t end = out.find('\n', pos);
        got.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    ASSERT_EQ(got.size(), want.size()) << out;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(matches(got[i], want[i])) << "line " << i << ":\n" << got[i] << "\nwanted:\n" << want[i];
}

void expect_lifted(const QliftRun& r, const Problem& P) {
    ASSERT_EQ(r.result, 2) << r.out;
    EXPECT_EQ(test::to_map(r.lifted.f.view().coef, r.lifted.f.view().mons, P.p), P.f.poly);
    EXPECT_EQ(test::to_map(r.lifted.g.view().coef, r.lifted.g.view().mons, P.p), P.g.poly);
}

struct Case {
    const char* what;
    int j;
    std::int64_t p;
    int Df, Kf;
    std::vector<Group> fgroups;
    int Dg, Kg;
    std::vector<Group> ggroups;
};

// Both moduli keep the transforms of the bivariate lifting off for x1-degrees of 2 and more,
// so that nothing but QLIFT's own lines is printed.
const Case kCases[] = {
    {"every group of one term: s = 1",
     5,
     2147483647,
     2,
     1,
     {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 2, 1}},
     1,
     1,
     {{0, 0, 1}, {0, 1, 1}}},
    {"groups of 24 and 25 terms, s odd",
     4,
     9223372036854775783,
     3,
     2,
     {{0, 0, 24}, {1, 1, 2}, {2, 0, 1}},
     2,
     1,
     {{0, 0, 3}, {1, 0, 25}, {0, 2, 1}}},
    {"s even, g free of xj",
     7,
     2147483647,
     2,
     2,
     {{0, 0, 4}, {1, 0, 3}, {0, 1, 2}, {1, 1, 4}},
     2,
     0,
     {{0, 0, 2}, {1, 1, 3}}},
    {"a group of 30 terms in each factor",
     6,
     9223372036854775783,
     2,
     1,
     {{0, 0, 30}, {1, 2, 5}},
     3,
     2,
     {{0, 1, 30}, {2, 0, 7}, {1, 1, 1}}},
};

TEST(QliftLines, EveryLineOfLiftedProblems) {
    std::mt19937_64 rng(20240611);
    for (const Case& c : kCases) {
        const Problem P = make_problem(c.j, c.p, make_factor(c.j, c.Df, c.fgroups, c.Kf, c.p, rng),
                                       make_factor(c.j, c.Dg, c.ggroups, c.Kg, c.p, rng));
        for (int cores : {1, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", j=" + std::to_string(c.j) + " p=" + std::to_string(c.p) +
                         " NumCores=" + std::to_string(cores));
            seed_random();
            const auto beta = predicted_betas(c.j, c.p);
            const QliftRun r = run_qlift(P, cores);
            expect_lifted(r, P);
            expect_lines(r.out, expected_lines(P, cores, beta));
        }
    }
}

// f0 with 50000 terms is evaluated two images per pass, and its later image serves the odd
// images; with 3 images the later image of the second pass is left unused.
TEST(QliftLines, LargeF0TakesItsImagesTwoAtATime) {
    constexpr int kSide = 130;
    std::vector<Group> groups;
    // 16900 groups of 2 or 3 terms, 49999 in all, and the group of x1^130.
    for (int a = 0; a < kSide; ++a)
        for (int b = 0; b < kSide; ++b) groups.push_back({a, b, a * kSide + b < 16199 ? 3 : 2});
    std::mt19937_64 rng(7);
    constexpr std::int64_t p = 2147483647;
    const Problem P =
        make_problem(4, p, make_factor(4, kSide, groups, 1, p, rng), make_factor(4, 1, {{0, 0, 2}}, 1, p, rng));
    ASSERT_EQ(P.f0.size(), 50000u);
    ASSERT_GE(P.A.size(), 100000u);  // A is cut into chunks too, for NumCores = 3
    for (int cores : {1, 3}) {
        SCOPED_TRACE("NumCores=" + std::to_string(cores));
        seed_random();
        const auto beta = predicted_betas(4, p);
        const QliftRun r = run_qlift(P, cores);
        expect_lifted(r, P);
        expect_lines(r.out, expected_lines(P, cores, beta));
    }
}

// f0 of 100000 terms and more is cut into NumCores chunks as well, and its chunk images merged.
TEST(QliftLines, LargeF0InChunks) {
    constexpr int kSide = 65;
    std::vector<Group> groups;
    for (int a = 0; a < kSide; ++a)
        for (int b = 0; b < kSide; ++b) groups.push_back({a, b, 24});
    std::mt19937_64 rng(8);
    constexpr std::int64_t p = 0x5700000000000001;
    const Problem P =
        make_problem(5, p, make_factor(5, kSide, groups, 1, p, rng), make_factor(5, 1, {{0, 0, 3}}, 1, p, rng));
    ASSERT_GE(P.f0.size(), 100000u);
    seed_random();
    const QliftRun r = run_qlift(P, 4);
    expect_lifted(r, P);
}

// g0 equals f0 at x3 = beta^3: the third image has a common factor at every point, its
// lifting fails three times and QLIFT gives up after the lines of images 1 to 3.
TEST(QliftLines, FailedLiftingOfTheThirdImageEndsTheCall) {
    constexpr std::int64_t p = 2147483647;
    constexpr int j = 4;
    for (int cores : {1, 3}) {
        SCOPED_TRACE("NumCores=" + std::to_string(cores));
        seed_random();
        const auto beta = predicted_betas(j, p);
        std::mt19937_64 rng(11);
        // f = x1^2 + x1 x2 (times r) + x4 + c0 + c1 x3 + ... + c4 x3^4, g = f - c (x3 - beta^3).
        Factor f = make_factor(j, 2, {{0, 0, 5}, {1, 1, 1}}, 0, p, rng);
        add_term(f.poly, {0, 0, 0, 1}, 1, p);
        Factor g = f;
        const std::uint64_t c = 12345;
        add_term(g.poly, {0, 0, 1, 0}, static_cast<std::uint64_t>(p) - c, p);
        add_term(g.poly, {0, 0, 0, 0}, mulm(c, powm(beta[0], 3, p), p), p);
        const Problem P = make_problem(j, p, f, g);
        ASSERT_EQ(P.g0.size(), P.f0.size());

        const QliftRun r = run_qlift(P, cores);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lifted.end, QliftEnd::kLiftingFailed);
        std::vector<std::string> want = expected_lines(P, cores, beta);
        const auto third = std::find_if(want.begin(), want.end(),
                                        [](const std::string& l) { return l.starts_with("QLIFT: image 3 of 5  : "); });
        ASSERT_NE(third, want.end());
        want.erase(third + 1, want.end());
        for (int k = 0; k < 3; ++k) want.push_back("Hensel1: deg(G)>0");
        want.push_back("Hensel2: Hensel 1 failed 3 times.");
        want.push_back("HenselLift2 failed!");
        expect_lines(r.out, want);
    }
}

// The coefficient of xj in f is x3 - beta^2: it vanishes at the second and last image, whose
// lifted f is free of xj. The degree in xj of the lifted f is that of the first image.
TEST(QliftLines, TopCoefficientVanishingAtTheLastImage) {
    constexpr std::int64_t p = 2147483647;
    constexpr int j = 4;
    seed_random();
    const auto beta = predicted_betas(j, p);
    Factor f, g;
    add_term(f.poly, {2, 0, 0, 0}, 1, p);                                                    // x1^2
    add_term(f.poly, {0, 0, 1, 1}, 1, p);                                                    // x3 x4
    add_term(f.poly, {0, 0, 0, 1}, static_cast<std::uint64_t>(p) - powm(beta[0], 2, p), p);  // -beta^2 x4
    add_term(f.poly, {0, 0, 0, 0}, 5, p);
    add_term(g.poly, {1, 0, 0, 0}, 1, p);  // x1 + x2 + 1
    add_term(g.poly, {0, 1, 0, 0}, 1, p);
    add_term(g.poly, {0, 0, 0, 0}, 1, p);
    const Problem P = make_problem(j, p, f, g);
    const QliftRun r = run_qlift(P, 1);
    EXPECT_NE(r.out.find("QLIFT: image 2 of 2  : "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FN = [2, 2]\n"), std::string::npos) << r.out;
    expect_lifted(r, P);
}

}  // namespace
}  // namespace lift
