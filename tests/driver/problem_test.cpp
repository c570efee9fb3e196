// The test problem as both programs print it, against a reference built in this process
// from the same random stream.
#include "poly/monomial.hpp"
#include "poly/randpoly.hpp"
#include "poly/random.hpp"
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
    {2, 5, 3, 3, 2147483647},  {3, 4, 60, 40, 0xc0000001},       {4, 3, 50, 70, 2147483647},
    {5, 2, 100, 100, 0x5700000000000001}, {9, 7, 200, 150, 0x7fffffffffffffe7}, {2, 1, 500, 2, 1000003},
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
    return std::all_of(count->begin(), count->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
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

// The lines a run of liftseq prints, with its TIME line left empty.
std::vector<std::string> reference_lines(const Problem& k) {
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
    return {format("n=%d  d=%d  #f=%d  #g=%d", k.n, k.d, k.nf, k.ng),
            format("p := %lld;", static_cast<long long>(k.p)),
            "",
            "",  // TIME fxg
            "",
            degs,
            "",
            format("n=%d  d=%d  t=%d  NumCores = 1;", k.n, k.d, tf),
            format("#f=%d  #g=%d  #a=%d", tf, tg, ta),
            "exiting"};
}

TEST(TestProblemRun, BothProgramsPrintTheReferenceProblem) {
    for (const Problem& k : kProblems) {
        SCOPED_TRACE(describe(k));
        const auto want = reference_lines(k);

        const auto seq = run_program(LIFTSEQ_PATH, args_of(k));
        EXPECT_EQ(seq.status, 0);
        EXPECT_EQ(seq.err, "");
        auto s = lines_of(seq.out);
        ASSERT_EQ(s.size(), want.size()) << seq.out;
        EXPECT_TRUE(is_time_line(s[3], nullptr)) << s[3];
        s[3].clear();
        EXPECT_EQ(s, want);

        auto par_args = args_of(k);
        par_args.insert(par_args.begin(), "1");
        const auto par = run_program(LIFTPAR_PATH, par_args);
        EXPECT_EQ(par.status, 0);
        EXPECT_EQ(par.err, "");
        auto q = lines_of(par.out);
        ASSERT_EQ(q.size(), want.size() + 1) << par.out;
        EXPECT_EQ(q[0], "NumCores = 1;");
        q.erase(q.begin());
        std::string count;
        ASSERT_TRUE(is_time_line(q[3], &count)) << q[3];
        EXPECT_EQ("#a=" + count, want[8].substr(want[8].rfind("#a=")));
        q[3].clear();
        EXPECT_EQ(q, want);

        // The degree of A in x1 (the last entry) is 2*d: both factors are monic of degree d.
        EXPECT_TRUE(s[5].ends_with(format("  x[%d]=%d", k.n - 1, 2 * k.d))) << s[5];
    }
}

TEST(TestProblemRun, RepeatedRunsPrintTheSameLines) {
    const std::vector<std::string> args = {"6", "4", "300", "200"};
    auto without_time = [](std::vector<std::string> v) {
        std::erase_if(v, [](const std::string& l) { return l.starts_with("TIME "); });
        return v;
    };
    const auto a = without_time(lines_of(run_program(LIFTSEQ_PATH, args).out));
    const auto b = without_time(lines_of(run_program(LIFTSEQ_PATH, args).out));
    auto par_args = args;
    par_args.insert(par_args.begin(), "3");
    const auto c = without_time(lines_of(run_program(LIFTPAR_PATH, par_args).out));
    const auto d = without_time(lines_of(run_program(LIFTPAR_PATH, par_args).out));
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, d);
    ASSERT_FALSE(c.empty());
    // liftpar prints its NumCores line first and its own NumCores in the summary.
    auto c1 = std::vector<std::string>(c.begin() + 1, c.end());
    ASSERT_GE(c1.size(), 3u);
    const std::string tail = "NumCores = 3;";
    ASSERT_TRUE(c1[c1.size() - 3].ends_with(tail));
    c1[c1.size() - 3].replace(c1[c1.size() - 3].size() - tail.size(), tail.size(), "NumCores = 1;");
    EXPECT_EQ(c1, a);
}

}  // namespace
}  // namespace lift
