// Both programs against stored outputs (tests/data/programs/<name>.txt) of a few fixed problems,
// every line compared, time figures masked: liftseq, and liftpar for several NumCores and
// --workers counts. The stored output is liftpar's with NumCores = 1; the others differ from it
// only where NumCores is printed, and liftseq prints neither the "NumCores" line nor the "#a" of
// the TIME line.
//
// How the stored lines were checked (StoredLinesAgreeWithNaiveCounts does it on every run):
// f and g are drawn in this process as the programs draw them, and every count a stored line
// shows is compared with a naive computation from them (tests/support/qlift_reference.hpp):
//  - the parameter lines and the summary: the arguments, the terms of f, g and A = f g
//    (term-by-term product);
//  - the degrees of A, and those of f0, g0 (f and g at x_n = 3) that QLIFT prints;
//  - sfmax, sgmax, s and the system sizes: the support groups of f0 and g0 (terms with the same
//    exponents of x1 and x2), counted;
//  - each choice of points: rejected exactly when two monomials of one group of f0 (or, f0
//    passing, of g0) take the same value at it; the points themselves are only checked to lie
//    in [2, p);
//  - m: the monomials in x1, x2, x_n that A's degrees allow, capped by A's terms;
//  - every image line: the terms of A, f0 and g0 and of their images at x_v = beta_v^i;
//  - FN and GN: the terms of f and g per power of x_n, when every coefficient of a power of
//    x_n has its support in that of the image (as it must for the lifting to find f and g;
//    then the check line says so, else it reports the failed check and FN, GN are as stored);
//  - "First primitive element": the smallest generator of Z_p^*, by trial.
// Checked for their form only, as the program printed them: the time figures, the messages of
// the trivariate lifting (e.g. "Hensel1: deg(G)>0", whose points are drawn inside it), the
// literal lines.
//
// Regenerate only after an intended change of the output: scripts/regenerate_references.sh
// rewrites every stored output from the programs as they stand, then review the diff.
#include "tests/support/output_lines.hpp"
#include "tests/support/qlift_reference.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::lines_of;
using test::run_program;

struct StoredRun {
    const char* name;               // tests/data/programs/<name>.txt
    std::vector<std::string> args;  // n d #f #g [p]
    int status;
};

// Each problem, with what it exercises.
const StoredRun kStoredRuns[] = {
    // Every support group of one term: s = 1, one image.
    {"s1", {"4", "5", "3", "3"}, 0},
    // s = 25 (odd): a group of 25 terms in f (solved as a task), one of 24 in g (inline); A has
    // over 100000 terms, so its images are made in NumCores chunks.
    {"groups_24_25", {"5", "5", "850", "800"}, 0},
    // s = 24 (even), p just below 2^32.
    {"below_2_32", {"5", "4", "1000", "500", "4294967291"}, 0},
    // p just above 2^32.
    {"above_2_32", {"6", "3", "100", "80", "4294967311"}, 0},
    // 7 * 2^26 + 1: transforms in the bivariate lifting, primitive element from the table.
    {"fourier_469762049", {"5", "5", "60", "60", "469762049"}, 0},
    // 119 * 2^23 + 1: transforms, primitive element searched and printed by every image.
    {"fourier_998244353", {"5", "4", "60", "40", "998244353"}, 0},
    // Z_11: bivariate liftings rejected at some points ("Hensel1: deg(G)>0"), then lifted.
    {"small_prime_11", {"4", "3", "20", "20", "11"}, 0},
    // Z_5: every choice of points collides; the lifting fails, nothing is checked.
    {"no_points_z5", {"5", "3", "300", "300", "5"}, 0},
    // Z_101: a coefficient's support is not within its image's, the check fails, status 1.
    {"check_fails_z101", {"5", "2", "30", "30", "101"}, 1},
    // n = 2 and n = 3: the problem is built, nothing is lifted; d = 1 with a g of two terms.
    {"n2_p31", {"2", "5", "3", "3", "2147483647"}, 0},
    {"n2_d1_p1000003", {"2", "1", "500", "2", "1000003"}, 0},
    {"n3_fourier32", {"3", "4", "60", "40", "3221225473"}, 0},
    // Lifted problems over primes of every size, 4 to 12 variables.
    {"n4_p31", {"4", "3", "40", "30", "2147483647"}, 0},
    {"n4_p31_g70", {"4", "3", "50", "70", "2147483647"}, 0},
    {"n5_fourier63", {"5", "2", "100", "100", "6269010681299730433"}, 0},
    {"n5_fourier32", {"5", "4", "150", "100", "3221225473"}, 0},
    {"n6_fourier63", {"6", "3", "120", "160", "6269010681299730433"}, 0},
    {"n8_p63", {"8", "2", "300", "300", "9223372036854775783"}, 0},
    {"n9_p63", {"9", "7", "200", "150", "9223372036854775783"}, 0},
    {"n10_fourier32", {"10", "3", "250", "250", "3221225473"}, 0},
    {"n12_p31", {"12", "5", "200", "300", "2147483647"}, 0},
};

// Shown by the test runner in place of the bytes of a StoredRun.
void PrintTo(const StoredRun& r, std::ostream* os) {
    *os << r.name << ":";
    for (const auto& a : r.args) *os << " " << a;
}

std::string stored_name(const StoredRun& r) { return std::string("programs/") + r.name + ".txt"; }

// liftpar's runs besides the stored one: NumCores and the --workers count (0: the default).
constexpr struct { int cores, workers; } kLiftparRuns[] = {{2, 1}, {3, 4}, {8, 2}, {64, 3}, {5, 0}};

std::vector<std::string> liftpar_args(const StoredRun& r, int cores, int workers) {
    std::vector<std::string> a;
    if (workers > 0) a = {"--workers", std::to_string(workers)};
    a.push_back(std::to_string(cores));
    a.insert(a.end(), r.args.begin(), r.args.end());
    return a;
}

// The stored lines as liftseq prints them.
std::vector<std::string> as_liftseq(std::vector<std::string> lines) {
    if (!lines.empty() && lines.front() == "NumCores = 1;") lines.erase(lines.begin());
    for (auto& l : lines)
        if (l.starts_with("TIME fxg =")) l = l.substr(0, l.find("  #a = "));
    return lines;
}

void expect_run(const std::string& program, const std::vector<std::string>& args, const StoredRun& r,
                const std::vector<std::string>& want) {
    std::string what = program;
    for (const auto& a : args) what += " " + a;
    const auto run = run_program(program == "liftseq" ? LIFTSEQ_PATH : LIFTPAR_PATH, args);
    EXPECT_EQ(run.status, r.status) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_TRUE(run.out.ends_with("\n")) << what;
    test::expect_lines_match(lines_of(run.out), want, what);
}

class StoredOutput : public testing::TestWithParam<StoredRun> {};

TEST_P(StoredOutput, BothProgramsPrintTheStoredLines) {
    const StoredRun& r = GetParam();
    const auto first = liftpar_args(r, 1, 0);
    const auto stored = test::reference(stored_name(r), run_program(LIFTPAR_PATH, first).out);
    ASSERT_FALSE(stored.empty());
    expect_run("liftpar", first, r, stored);
    expect_run("liftseq", r.args, r, as_liftseq(stored));
    for (const auto& c : kLiftparRuns)
        expect_run("liftpar", liftpar_args(r, c.cores, c.workers), r, test::with_num_cores(stored, c.cores));
}

TEST_P(StoredOutput, StoredLinesAgreeWithNaiveCounts) {
    const StoredRun& r = GetParam();
    const auto lines = test::read_reference(stored_name(r));
    ASSERT_FALSE(lines.empty());
    const int n = std::stoi(r.args[0]), d = std::stoi(r.args[1]), nf = std::stoi(r.args[2]), ng = std::stoi(r.args[3]);
    const std::int64_t p = r.args.size() > 4 ? std::stoll(r.args[4]) : 2147483647;
    const test::LiftProblem P = test::drawn_problem(n, d, nf, ng, p);
    const auto tf = static_cast<long long>(P.f.size()), tg = static_cast<long long>(P.g.size());
    const auto ta = static_cast<long long>(P.A.size());

    std::size_t at = 0;
    auto next = [&]() -> const std::string& {
        static const std::string kNone;
        return at < lines.size() ? lines[at++] : kNone;
    };
    auto values = [&](const char* prefix) {
        const std::string& l = next();
        EXPECT_TRUE(l.starts_with(prefix)) << "line " << at << ": \"" << l << "\"";
        return test::labelled_values(l);
    };
    auto expect_values = [&](const std::map<std::string, std::string>& got,
                             std::initializer_list<std::pair<std::string, long long>> want) {
        for (const auto& [label, value] : want) {
            const auto it = got.find(label);
            EXPECT_TRUE(it != got.end() && it->second == std::to_string(value))
                << "line " << at << ": " << label << " should be " << value;
        }
    };

    EXPECT_EQ(next(), "NumCores = 1;");
    expect_values(values("n="), {{"n", n}, {"d", d}, {"#f", nf}, {"#g", ng}});
    expect_values(values("p := "), {{"p", p}});
    EXPECT_EQ(next(), "");
    {
        const auto v = values("TIME fxg =");
        EXPECT_TRUE(v.contains("fxg") && v.at("fxg").starts_with("%")) << "line " << at;
        expect_values(v, {{"#a", ta}});
    }
    EXPECT_EQ(next(), "");
    {
        // Entry i is the degree of A in x_(n-i).
        const auto v = values("deg(A):");
        EXPECT_EQ(v.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) expect_values(v, {{test::format("x[%d]", i), test::degree(P.A, n, n - i)}});
    }
    EXPECT_EQ(next(), "");
    if (n >= 4) {
        const test::QliftLines q = test::check_qlift_lines(lines, at, P, 1);
        at = q.end;
        if (q.how == test::PrintedEnd::kLifted) {
            const bool sparse = test::within_image_support(P.f, P.f0, n) && test::within_image_support(P.g, P.g0, n);
            EXPECT_EQ(next(), sparse ? "CHECK: lifted f and g equal the factors of A"
                                     : "CHECK FAILED: lifted f and g differ from the factors of A");
            EXPECT_EQ(r.status, sparse ? 0 : 1);
        } else {
            // In place of the check, the driver says why there is none.
            EXPECT_EQ(next(), q.how == test::PrintedEnd::kPointsRejected
                                  ? "CHECK NOT RUN: QLIFT stopped: every choice of evaluation points gave two terms "
                                    "of one group the same value"
                                  : "CHECK NOT RUN: QLIFT stopped: the Hensel lifting of one of its images failed");
        }
    }
    expect_values(values("n="), {{"n", n}, {"d", d}, {"t", tf}, {"NumCores", 1}});
    expect_values(values("#f="), {{"#f", tf}, {"#g", tg}, {"#a", ta}});
    EXPECT_EQ(next(), "exiting");
    EXPECT_EQ(at, lines.size()) << "lines after the summary";
}

INSTANTIATE_TEST_SUITE_P(Problems, StoredOutput, testing::ValuesIn(kStoredRuns),
                         [](const testing::TestParamInfo<StoredRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace lift
