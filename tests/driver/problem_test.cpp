// The test problem as both programs print it, against a reference built in this process
// from the same random stream.
#include "poly/monomial.hpp"
#include "poly/random.hpp"
#include "poly/randpoly.hpp"
#include "poly/sparse.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sparse_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::lines_of;
using test::run_program;

struct Problem {
    int n, d, nf, ng;
    std::int64_t p;
};

const Problem kProblems[] = {
    {2, 5, 3, 3, 2147483647},
    {3, 4, 60, 40, 0xc0000001},
    {4, 3, 50, 70, 2147483647},
    {5, 2, 100, 100, 0x5700000000000001},
    {9, 7, 200, 150, 0x7fffffffffffffe7},
    {2, 1, 500, 2, 1000003},
};

std::vector<std::string> args_of(const Problem& k) {
    return {std::to_string(k.n), std::to_string(k.d), std::to_string(k.nf), std::to_string(k.ng), std::to_string(k.p)};
}

std::string describe(const Problem& k) {
    return "n=" + std::to_string(k.n) + " d=" + std::to_string(k.d) + " #f=" + std::to_string(k.nf) +
           " #g=" + std::to_string(k.ng) + " p=" + std::to_string(k.p);
}

std::string format(const char* fmt, auto... v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, v...);
    return buf;
}

// True when `line` is "TIME fxg = %9.3f s", followed by "  #a = N" when `count` is given,
// which then receives N.
bool is_time_line(const std::string& line, std::string* count) {
    const std::string head = "TIME fxg = ";
    if (!line.starts_with(head)) return false;
    std::size_t i = head.size();
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits || i + 4 > line.size() || line[i] != '.') return false;
    for (std::size_t j = i + 1; j < i + 4; ++j)
        if (!std::isdigit(static_cast<unsigned char>(line[j]))) return false;
    if (digits - head.size() + (i + 4 - digits) < 9) return false;  // padded to width 9
    std::string rest = line.substr(i + 4);
    if (count == nullptr) return rest == " s";
    const std::string mid = " s  #a = ";
    if (!rest.starts_with(mid) || rest.size() == mid.size()) return false;
    *count = rest.substr(mid.size());
    return std::all_of(count->begin(), count->end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// One factor as the driver draws it, canonical, as a term map.
test::SparseMap reference_factor(const Problem& k, int t) {
    int D[16];
    for (int i = 0; i < k.n; ++i) D[i] = k.d;
    std::vector<std::uint64_t> c(static_cast<std::size_t>(t));
    std::vector<std::int64_t> m(c.size());
    randpoly64s(k.n, D, t, c.data(), m.data(), k.p);
    return test::to_map(c, m, k.p);
}

// The lines a run of liftseq prints up to the lifting, with its TIME line left empty, and
// the summary it ends with.
struct ReferenceLines {
    std::vector<std::string> head, summary;
};

ReferenceLines reference_lines(const Problem& k) {
    seed_random();
    const auto f = reference_factor(k, k.nf);
    const auto g = reference_factor(k, k.ng);
    const auto a = test::naive_mul(f, g, k.p);
    std::vector<std::int64_t> mons;
    for (const auto& [m, c] : a) mons.push_back(m);
    int deg[16];
    polnsparsevecdeg64s(mons.data(), static_cast<int>(mons.size()), k.n, deg);
    std::string degs = "deg(A):";
    for (int i = 0; i < k.n; ++i) degs += format("  x[%d]=%d", i, deg[i]);
    const int tf = static_cast<int>(f.size()), tg = static_cast<int>(g.size()), ta = static_cast<int>(a.size());
    return {{format("n=%d  d=%d  #f=%d  #g=%d", k.n, k.d, k.nf, k.ng),
             format("p := %lld;", static_cast<long long>(k.p)), "", "" /* TIME fxg */, "", degs, ""},
            {format("n=%d  d=%d  t=%d  NumCores = 1;", k.n, k.d, tf), format("#f=%d  #g=%d  #a=%d", tf, tg, ta),
             "exiting"}};
}

constexpr const char* kCheckLine = "CHECK: lifted f and g equal the factors of A";

// The head, the lifting's lines (none for n < 4, else from its first line to the CHECK line)
// and the summary.
void expect_run(const std::vector<std::string>& got, const ReferenceLines& want, const Problem& k) {
    const std::size_t h = want.head.size(), t = want.summary.size();
    ASSERT_GE(got.size(), h + t);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(h)), want.head);
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(t), got.end()), want.summary);
    if (k.n < 4) {
        EXPECT_EQ(got.size(), h + t);  // QLIFT refuses n < 4 and prints nothing
    } else {
        ASSERT_GE(got.size(), h + t + 2);
        EXPECT_TRUE(got[h].starts_with(
            format("QLIFT:  j=%d  n=%d  p=%lld  alpha=3  NumCores=", k.n, k.n - 3, static_cast<long long>(k.p))))
            << got[h];
        EXPECT_EQ(got[got.size() - t - 1], kCheckLine);
        EXPECT_EQ(got[got.size() - t - 2], "QLIFT: memory cleanup done");
    }
}

TEST(TestProblemRun, BothProgramsPrintTheReferenceProblem) {
    for (const Problem& k : kProblems) {
        SCOPED_TRACE(describe(k));
        const auto want = reference_lines(k);

        const auto seq = run_program(LIFTSEQ_PATH, args_of(k));
        EXPECT_EQ(seq.status, 0);
        EXPECT_EQ(seq.err, "");
        auto s = lines_of(seq.out);
        ASSERT_GE(s.size(), want.head.size()) << seq.out;
        EXPECT_TRUE(is_time_line(s[3], nullptr)) << s[3];
        s[3].clear();
        expect_run(s, want, k);

        auto par_args = args_of(k);
        par_args.insert(par_args.begin(), "1");
        const auto par = run_program(LIFTPAR_PATH, par_args);
        EXPECT_EQ(par.status, 0);
        EXPECT_EQ(par.err, "");
        auto q = lines_of(par.out);
        ASSERT_GE(q.size(), want.head.size() + 1) << par.out;
        EXPECT_EQ(q[0], "NumCores = 1;");
        q.erase(q.begin());
        std::string count;
        ASSERT_TRUE(is_time_line(q[3], &count)) << q[3];
        EXPECT_EQ("#a=" + count, want.summary[1].substr(want.summary[1].rfind("#a=")));
        q[3].clear();
        expect_run(q, want, k);

        // The degree of A in x1 (the last entry) is 2*d: both factors are monic of degree d.
        EXPECT_TRUE(s[5].ends_with(format("  x[%d]=%d", k.n - 1, 2 * k.d))) << s[5];
    }
}

// A line with its time figures and NumCores figures blanked.
std::string without_figures(const std::string& line) {
    for (const char* label : {"TIME fxg", " INITTIME=", " SORTTIME="})
        if (line.starts_with(label)) return label;
    if (line.starts_with("QLIFT(s=")) return line.substr(0, line.find(" Time="));
    if (const auto at = line.find("NumCores"); at != std::string::npos) return line.substr(0, at);
    return line;
}

std::vector<std::string> normalised(const std::string& out, bool par) {
    auto lines = lines_of(out);
    if (par && !lines.empty() && lines[0].starts_with("NumCores = ")) lines.erase(lines.begin());
    for (auto& l : lines) l = without_figures(l);
    return lines;
}

TEST(TestProblemRun, RepeatedRunsPrintTheSameLines) {
    const std::vector<std::string> args = {"6", "4", "300", "200"};
    const auto a = normalised(run_program(LIFTSEQ_PATH, args).out, false);
    const auto b = normalised(run_program(LIFTSEQ_PATH, args).out, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::count(a.begin(), a.end(), kCheckLine), 1);
}

// Lifted problems over the three kinds of prime (the transform path of the bivariate lifting
// is on for 0xc0000001): liftpar prints liftseq's lines, times and NumCores aside, whatever
// NumCores cuts the work into.
TEST(TestProblemRun, LiftparPrintsLiftseqLinesForEveryNumCores) {
    const Problem kLifted[] = {
        {4, 3, 40, 30, 2147483647},           {5, 4, 150, 100, 0xc0000001},  {6, 3, 120, 160, 0x5700000000000001},
        {8, 2, 300, 300, 0x7fffffffffffffe7}, {10, 3, 250, 250, 0xc0000001}, {12, 5, 200, 300, 2147483647},
    };
    for (const Problem& k : kLifted) {
        SCOPED_TRACE(describe(k));
        const auto seq = run_program(LIFTSEQ_PATH, args_of(k));
        ASSERT_EQ(seq.status, 0) << seq.out;
        const auto want = normalised(seq.out, false);
        EXPECT_EQ(std::count(want.begin(), want.end(), kCheckLine), 1) << seq.out;
        for (const char* cores : {"1", "2", "3", "8"}) {
            auto args = args_of(k);
            args.insert(args.begin(), cores);
            const auto par = run_program(LIFTPAR_PATH, args);
            EXPECT_EQ(par.status, 0) << "NumCores=" << cores;
            EXPECT_EQ(normalised(par.out, true), want) << "NumCores=" << cores;
        }
    }
}

// Runs that do not end with lifted factors equal to f and g, in both programs: the lines just
// before the summary, the summary itself and the exit status.
//  - Over Z_5 the ratios of a group of five or more terms always collide: three choices of points
//    are rejected; nothing is checked and the status is 0.
//  - Over Z_101 two terms of g that differ only in x_n cancel at x_n = 3, so g's image lacks a
//    monomial that g has: the lifting runs to its end with a wrong g, the check says so and the
//    status is 1.
TEST(TestProblemRun, UnsuccessfulLiftingsEndWithTheSummary) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> before_summary;
        int status;
    } kCases[] = {
        {{"5", "3", "300", "300", "5"}, {"  supp(f) evals not distinct", "QLIFT  FAILED"}, 0},
        {{"5", "2", "30", "30", "101"},
         {"QLIFT: memory cleanup done", "CHECK FAILED: lifted f and g differ from the factors of A"},
         1},
    };
    for (const auto& c : kCases) {
        for (bool par : {false, true}) {
            SCOPED_TRACE(std::string(par ? "liftpar" : "liftseq") + " p=" + c.args.back());
            auto args = c.args;
            if (par) args.insert(args.begin(), "3");
            const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args);
            EXPECT_EQ(r.status, c.status);
            const auto lines = lines_of(r.out);
            const std::size_t k = c.before_summary.size();
            ASSERT_GE(lines.size(), k + 3);
            EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(k + 3), lines.end() - 3),
                      c.before_summary);
            EXPECT_TRUE(lines[lines.size() - 3].starts_with("n=5  d=" + c.args[1] + "  t=")) << lines[lines.size() - 3];
            EXPECT_EQ(lines.back(), "exiting");
            if (c.status == 0) {
                EXPECT_EQ(std::count(lines.begin(), lines.end(), " QLIFT BETA "), 3);
                EXPECT_EQ(r.out.find("CHECK"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace lift
