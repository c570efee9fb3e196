// QLIFT on problems built term by term, so that the support groups, the images and every count
// QLIFT reports follow from the construction: its lines as the programs print them
// (QliftPrinter) against stored outputs (tests/data/qlift/<name>.txt, time figures masked) for
// several NumCores, and the lifted factors against f and g.
//
// How the stored lines were checked (StoredLinesAgreeWithNaiveCounts does it on every run):
// every count is compared with a naive computation from the problem's f and g
// (tests/support/qlift_reference.hpp): the degrees, the support groups (sfmax, sgmax, s and the
// system sizes, which are also the group sizes the construction asked for), the check of the
// points, m, the term counts of every image of A, f0 and g0 at the printed points, and FN and
// GN, the terms of f and g per power of xj. The failed call was checked to end right after its
// third image (by construction the only image whose factors share a factor). The messages of
// the trivariate lifting, the literal lines and the time figures are as QLIFT printed them.
//
// Regenerate only after an intended change of the output: scripts/regenerate_references.sh.
#include "driver/qlift_lines.hpp"
#include "lift/qlift.hpp"

#include "base/random.hpp"
#include "tests/support/output_lines.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/qlift_reference.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace lift {
namespace {

using test::LiftProblem;
using test::SparseMap;
using Exps = std::vector<std::int64_t>;

using test::kP31;
using test::kP63;

// The first point QLIFT draws from a freshly seeded stream over Z_(2^31 - 1) (the first draw
// of the stream, as the stored outputs show); problems that need a point in advance use it.
constexpr std::uint64_t kFirstBeta = 1600764953;

using test::mul_mod;

// P += c * x^e.
void add_term(SparseMap& P, const Exps& e, std::uint64_t c, std::int64_t p) { test::add_term(P, test::pack(e), c, p); }

// A support group of f0 or g0: its x1 and x2 exponents and its number of terms.
struct Group {
    int a, b, size;
};

// A factor in x1 ... xj: x1^D with coefficient 1, and for every group `size` monomials
// x1^a x2^b t(x3 ... x(j-1)) with pairwise different tails t, each times a random
// c_0 + c_1 xj + ... + c_K xj^K with c_K != 0 and a non-zero value at xj = 3. Every group
// needs a < D. The groups of its image at xj = 3 are then exactly these, in increasing (a, b),
// followed by the group of x1^D. The draws are plain remainders of the 64-bit generator, so
// that the problem is the same with every standard library.
SparseMap make_factor(int j, int D, std::vector<Group> groups, int K, std::int64_t p, std::mt19937_64& rng) {
    auto residue = [&] { return 1 + rng() % (static_cast<std::uint64_t>(p) - 1); };
    std::sort(groups.begin(), groups.end(),
              [](const Group& x, const Group& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); });
    SparseMap F;
    Exps e(static_cast<std::size_t>(j), 0);
    for (std::size_t q = 0; q < groups.size(); ++q) {
        for (int t = 0; t < groups[q].size; ++t) {
            std::fill(e.begin(), e.end(), 0);
            e[0] = groups[q].a;
            e[1] = groups[q].b;
            // The tail: t + q in radix 4 over x3 ... x(j-2), the rest in x(j-1).
            int rest = t + static_cast<int>(q);
            for (int v = 2; v < j - 2; ++v, rest /= 4) e[static_cast<std::size_t>(v)] = rest % 4;
            e[static_cast<std::size_t>(j - 2)] = rest;
            std::vector<std::uint64_t> c(static_cast<std::size_t>(K) + 1);
            for (;;) {
                for (auto& ck : c) ck = residue();
                if (K > 0 && rng() % 3 == 0) c[0] = 0;  // some monomials have no xj-free term
                std::uint64_t value = 0;
                for (int k = K; k >= 0; --k)
                    value = test::add_mod(mul_mod(value, test::kLiftAlpha, p), c[static_cast<std::size_t>(k)], p);
                if (value != 0) break;
            }
            for (int k = 0; k <= K; ++k) {
                e[static_cast<std::size_t>(j - 1)] = k;
                if (c[static_cast<std::size_t>(k)] != 0) add_term(F, e, c[static_cast<std::size_t>(k)], p);
            }
        }
    }
    std::fill(e.begin(), e.end(), 0);
    e[0] = D;
    add_term(F, e, 1, p);
    return F;
}

// f and g from their groups, each factor with its own generator seeded by `seed`.
LiftProblem grouped_problem(int j, std::int64_t p, std::uint64_t seed, int Df, int Kf, std::vector<Group> fgroups,
                            int Dg, int Kg, std::vector<Group> ggroups) {
    std::mt19937_64 rng(seed);
    SparseMap f = make_factor(j, Df, std::move(fgroups), Kf, p, rng);
    SparseMap g = make_factor(j, Dg, std::move(ggroups), Kg, p, rng);
    return test::make_lift_problem(j, p, std::move(f), std::move(g));
}

// The groups of a large f0: a side x side square of (x1, x2) exponents, `size(a, b)` terms each.
std::vector<Group> square_of_groups(int side, const std::function<int(int, int)>& size) {
    std::vector<Group> groups;
    for (int a = 0; a < side; ++a)
        for (int b = 0; b < side; ++b) groups.push_back({a, b, size(a, b)});
    return groups;
}

struct StoredCall {
    const char* name;  // tests/data/qlift/<name>.txt
    std::function<LiftProblem()> make;
    std::vector<int> cores;  // NumCores of the runs; the stored output is that of NumCores = 1
    test::PrintedEnd end;
    bool first_beta = false;  // built with kFirstBeta
};

void PrintTo(const StoredCall& c, std::ostream* os) { *os << c.name; }

// The moduli of the cases below keep the transforms of the bivariate lifting off for x1-degrees
// of 2 and more, so that nothing but QLIFT's own lines is printed.
const StoredCall kCalls[] = {
    {"s1",
     [] {
         return grouped_problem(5, kP31, 1, 2, 1, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 2, 1}}, 1, 1,
                                {{0, 0, 1}, {0, 1, 1}});
     },
     {1, 3},
     test::PrintedEnd::kLifted},
    // s = 25 (odd): a group of 24 terms in f, solved inline, and one of 25 in g, a task.
    {"groups_24_25",
     [] {
         return grouped_problem(4, kP63, 2, 3, 2, {{0, 0, 24}, {1, 1, 2}, {2, 0, 1}}, 2, 1,
                                {{0, 0, 3}, {1, 0, 25}, {0, 2, 1}});
     },
     {1, 3},
     test::PrintedEnd::kLifted},
    // s = 4 (even), g free of xj, seven variables.
    {"s_even",
     [] {
         return grouped_problem(7, kP31, 3, 2, 2, {{0, 0, 4}, {1, 0, 3}, {0, 1, 2}, {1, 1, 4}}, 2, 0,
                                {{0, 0, 2}, {1, 1, 3}});
     },
     {1, 3},
     test::PrintedEnd::kLifted},
    // A group of 30 terms in each factor.
    {"groups_30",
     [] {
         return grouped_problem(6, kP63, 4, 2, 1, {{0, 0, 30}, {1, 2, 5}}, 3, 2, {{0, 1, 30}, {2, 0, 7}, {1, 1, 1}});
     },
     {1, 3},
     test::PrintedEnd::kLifted},
    // f0 of 50000 terms is evaluated two images per pass, its later image serving the odd
    // images; with 3 images the later image of the second pass is left unused. 16900 groups of
    // 2 or 3 terms (49999 in all) and the group of x1^130; A has over 100000 terms, cut into
    // chunks for NumCores = 3.
    {"f0_50000",
     [] {
         LiftProblem P = grouped_problem(
             4, kP31, 7, 130, 1, square_of_groups(130, [](int a, int b) { return a * 130 + b < 16199 ? 3 : 2; }), 1, 1,
             {{0, 0, 2}});
         EXPECT_EQ(P.f0.size(), 50000u);
         EXPECT_GE(P.A.size(), 100000u);
         return P;
     },
     {1, 3},
     test::PrintedEnd::kLifted},
    // f0 of 100000 terms and more is cut into NumCores chunks as well, and its chunk images
    // merged.
    {"f0_100000_chunks",
     [] {
         LiftProblem P = grouped_problem(5, test::kFourier63, 8, 65, 1,
                                         square_of_groups(65, [](int, int) { return 24; }), 1, 1, {{0, 0, 3}});
         EXPECT_GE(P.f0.size(), 100000u);
         return P;
     },
     {1, 4},
     test::PrintedEnd::kLifted},
    // g0 equals f0 at x3 = beta^3: the third image has a common factor at every point, its
    // lifting fails three times and QLIFT gives up after the lines of images 1 to 3.
    // f = x1^2 + x1 x2 (times r) + x4 + c0 + c1 x3 + ... + c4 x3^4, g = f - c (x3 - beta^3).
    {"third_image_fails",
     [] {
         std::mt19937_64 rng(11);
         SparseMap f = make_factor(4, 2, {{0, 0, 5}, {1, 1, 1}}, 0, kP31, rng);
         add_term(f, {0, 0, 0, 1}, 1, kP31);
         SparseMap g = f;
         const std::uint64_t c = 12345;
         add_term(g, {0, 0, 1, 0}, static_cast<std::uint64_t>(kP31) - c, kP31);
         add_term(g, {0, 0, 0, 0}, mul_mod(c, mul_mod(kFirstBeta, mul_mod(kFirstBeta, kFirstBeta, kP31), kP31), kP31),
                  kP31);
         return test::make_lift_problem(4, kP31, std::move(f), std::move(g));
     },
     {1, 3},
     test::PrintedEnd::kLiftingFailed,
     true},
    // The coefficient of xj in f is x3 - beta^2: it vanishes at the second and last image,
    // whose lifted f is free of xj. The degree in xj of the lifted f is that of the first
    // image: FN = [2, 2].
    {"top_coefficient_vanishes",
     [] {
         SparseMap f, g;
         add_term(f, {2, 0, 0, 0}, 1, kP31);  // x1^2
         add_term(f, {0, 0, 1, 1}, 1, kP31);  // x3 x4
         add_term(f, {0, 0, 0, 1}, static_cast<std::uint64_t>(kP31) - mul_mod(kFirstBeta, kFirstBeta, kP31),
                  kP31);  // -beta^2 x4
         add_term(f, {0, 0, 0, 0}, 5, kP31);
         add_term(g, {1, 0, 0, 0}, 1, kP31);  // x1 + x2 + 1
         add_term(g, {0, 1, 0, 0}, 1, kP31);
         add_term(g, {0, 0, 0, 0}, 1, kP31);
         return test::make_lift_problem(4, kP31, std::move(f), std::move(g));
     },
     {1},
     test::PrintedEnd::kLifted,
     true},
};

struct QliftRun {
    int result;
    LiftedFactors lifted;
    std::string out;
};

// The text a QliftPrinter writes, kept in memory.
class PrintedText {
public:
    PrintedText() : file_(open_memstream(&text_, &size_)) {}
    PrintedText(const PrintedText&) = delete;
    PrintedText& operator=(const PrintedText&) = delete;
    ~PrintedText() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(text_);
    }
    [[nodiscard]] std::FILE* file() const noexcept { return file_; }
    // Everything written so far.
    [[nodiscard]] std::string text() {
        std::fflush(file_);
        return {text_, size_};
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// QLIFT on P from a freshly seeded stream, its lines printed into memory.
QliftRun run_qlift(const LiftProblem& P, int cores) {
    std::vector<std::uint64_t> Ac, fc, gc;
    std::vector<std::int64_t> Am, fm, gm;
    for (const auto& [m, c] : P.A) Am.push_back(m), Ac.push_back(c);
    for (const auto& [m, c] : P.f0) fm.push_back(m), fc.push_back(c);
    for (const auto& [m, c] : P.g0) gm.push_back(m), gc.push_back(c);
    QliftRun r{};
    seed_random();
    PrintedText out;
    EXPECT_NE(out.file(), nullptr);
    QliftPrinter lines(out.file());
    const Modulus mod(static_cast<std::uint64_t>(P.p));
    QliftOptions options;
    options.NumCores = cores;
    options.events = &lines;
    r.lifted = QLIFT(QliftProblem{{Ac, Am}, {fc, fm}, {gc, gm}, P.j, mod}, test::kLiftAlpha, options);
    r.result = qlift_result(r.lifted.end);
    r.out = out.text();
    return r;
}

std::string stored_name(const StoredCall& c) { return std::string("qlift/") + c.name + ".txt"; }

class QliftStored : public testing::TestWithParam<StoredCall> {};

TEST_P(QliftStored, PrintsTheStoredLinesAndLiftsFAndG) {
    const StoredCall& c = GetParam();
    const LiftProblem P = c.make();
    std::vector<std::string> stored;
    for (int cores : c.cores) {
        const std::string what = std::string(c.name) + ", NumCores=" + std::to_string(cores);
        const QliftRun r = run_qlift(P, cores);
        if (stored.empty()) {
            ASSERT_EQ(cores, 1) << "the stored output is that of NumCores = 1";
            stored = test::reference(stored_name(c), r.out);
            ASSERT_FALSE(stored.empty());
        }
        EXPECT_TRUE(r.out.ends_with("\n")) << what;
        test::expect_lines_match(test::lines_of(r.out), test::with_num_cores(stored, cores), what);
        if (c.end == test::PrintedEnd::kLifted) {
            ASSERT_EQ(r.result, 2) << what;
            EXPECT_EQ(test::to_map(r.lifted.f.view().coef, r.lifted.f.view().mons, P.p), P.f) << what;
            EXPECT_EQ(test::to_map(r.lifted.g.view().coef, r.lifted.g.view().mons, P.p), P.g) << what;
        } else {
            EXPECT_EQ(r.result, 0) << what;
            EXPECT_EQ(r.lifted.end, QliftEnd::kLiftingFailed) << what;
        }
    }
}

TEST_P(QliftStored, StoredLinesAgreeWithNaiveCounts) {
    const StoredCall& c = GetParam();
    const LiftProblem P = c.make();
    const auto lines = test::read_reference(stored_name(c));
    ASSERT_FALSE(lines.empty());
    const test::QliftLines q = test::check_qlift_lines(lines, 0, P, 1);
    EXPECT_EQ(q.end, lines.size()) << "lines after QLIFT's";
    EXPECT_EQ(q.how, c.end);
    if (c.end == test::PrintedEnd::kLiftingFailed) {
        EXPECT_EQ(q.images, 3);
    }
    if (c.first_beta) {
        // Built with the first point in advance: it must be the point QLIFT drew.
        ASSERT_GT(lines.size(), 8u);
        EXPECT_EQ(lines[8], " beta[3]=" + std::to_string(kFirstBeta));
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, QliftStored, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<StoredCall>& call) { return std::string(call.param.name); });

// Lines the stored outputs do not all show: lists of no and one entry, the lines of the
// liftings without a newline, and the timing line with and without its Wait figure.
TEST(QliftPrinter, ListsUnendedLinesAndWait) {
    PrintedText out;
    ASSERT_NE(out.file(), nullptr);
    QliftPrinter lines(out.file());
    const int v[] = {3, -1, 0};
    lines.f_systems(v);
    lines.g_systems({});
    lines.solved(std::span(v).first(1), {});
    lines.hensel1_sum_above_dx();
    lines.diosol_degrees_wrong(1, 2, 7, 1);
    lines.hensel1_degrees_differ();
    lines.hensel1_not_ended(4);
    QliftFigures F;
    F.s = 7;
    F.time = 1234.5;
    lines.timing(F);
    F.wait = 0.25;
    lines.timing(F);
    EXPECT_EQ(out.text(),
              "\nF: system sizes = [3, -1, 0]\n\nG: system sizes = []\n\n"
              "QLIFT:  solve memory freed\nFN = [3]\nGN = []\n"
              "Error in FFT eval/interp degree too big"
              "poldiosol64s: degrees wrong: da=1 db=2 dc=7 ds=1\n"
              "error in HenselLift1: df+dg <> deg(A,x)"
              "Hensel1: lifting did not end within dy=4 steps\n"
              "QLIFT(s=7) Time= 1234.500s  Hen2=   0.000s  Sort=  0.000  Eval=   0.000  Solve=  0.000  Horner=  0.000  "
              "Init=  0.000  Initfg=  0.000\n"
              "QLIFT(s=7) Time= 1234.500s  Hen2=   0.000s  Sort=  0.000  Eval=   0.000  Solve=  0.000  Horner=  0.000  "
              "Init=  0.000  Initfg=  0.000  Wait=   0.250\n");
}

}  // namespace
}  // namespace lift
