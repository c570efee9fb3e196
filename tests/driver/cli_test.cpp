// The command line of both programs, run as a user runs them.
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lift {
namespace {

using test::lines_of;
using test::run_program;

enum class Expect {
    kWhole,  // the output is exactly these lines
    kRun,    // a complete run: it starts with these lines and ends with the summary
    kHead,   // it starts with these lines
};

struct CliCase {
    bool par;  // liftpar, else liftseq
    std::vector<std::string> args;
    std::vector<std::string> lines;
    Expect expect;
    int status;
    int cores = 1;  // NumCores of the summary of a run
};

const std::string kUsageSeq = "usage: liftseq [n [d [#f [#g [p]]]]]";
const std::string kUsagePar = "usage: liftpar [--workers N] [NumCores [n [d [#f [#g [p]]]]]]";
const std::string kFewVars = "The number of variables must be at least 2.";
const std::string kDefaults = "n=12  d=5  #f=1000  #g=1000";
const std::string kDefaultP = "p := 2147483647;";
const std::string kBadP15 = "The modulus p=15 is out of range: a prime with 3 < p < 2^63.";
const std::string kBadP3 = "The modulus p=3 is out of range: a prime with 3 < p < 2^63.";
const std::string kManyVars = "The number of variables n=17 is out of range: at most 16.";
const std::string kTooMany = "Too many arguments (10, at most 9). ";

const CliCase kCases[] = {
    // Defaults.
    {false, {}, {kDefaults, kDefaultP}, Expect::kRun, 0},
    {true, {}, {"NumCores = 1;", kDefaults, kDefaultP}, Expect::kRun, 0},
    // 0 and text select the default; "7x" counts as 7; #g follows #f.
    {false, {"0", "abc", "20"}, {"n=12  d=5  #f=20  #g=20", kDefaultP}, Expect::kRun, 0},
    {true, {"abc", "0", "x9", "20"}, {"NumCores = 1;", "n=12  d=5  #f=20  #g=20", kDefaultP}, Expect::kRun, 0},
    {false, {"7x", "3", "10"}, {"n=7  d=3  #f=10  #g=10", kDefaultP}, Expect::kRun, 0},
    {true, {"7x", "4", "2", "5"}, {"NumCores = 7;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0, 7},
    {false, {"3", "2", "5", "0", "1000003"}, {"n=3  d=2  #f=5  #g=5", "p := 1000003;"}, Expect::kRun, 0},
    // NumCores below 1 becomes 1.
    {true, {"-3", "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    // Fewer than two variables.
    {false, {"1"}, {kFewVars}, Expect::kWhole, 1},
    {true, {"4", "1"}, {"NumCores = 4;", kFewVars}, Expect::kWhole, 1},
    {false, {"-5", "3"}, {kFewVars}, Expect::kWhole, 1},
    // The zero test sees the whole 64-bit value, n its low 32 bits (here 0 and 1).
    {false, {"4294967296"}, {kFewVars}, Expect::kWhole, 1},
    {true, {"2", "4294967297"}, {"NumCores = 2;", kFewVars}, Expect::kWhole, 1},
    // Limits the system needs.
    {false, {"17"}, {kManyVars}, Expect::kWhole, 1},
    {true, {"2", "17"}, {"NumCores = 2;", kManyVars}, Expect::kWhole, 1},
    {false, {"5", "3", "10", "10", "15"}, {kBadP15}, Expect::kWhole, 1},
    {false, {"5", "3", "10", "10", "3"}, {kBadP3}, Expect::kWhole, 1},
    {true, {"1", "5", "3", "10", "10", "3"}, {"NumCores = 1;", kBadP3}, Expect::kWhole, 1},
    {false,
     {"12", "16"},
     {"The degree bound d=16 is out of range for n=12: 2*d must be below 2^5."},
     Expect::kWhole,
     1},
    {false,
     {"3", "5", "50000", "50000"},
     {"The product #f*#g=50000*50000 is out of range: at most 2147483647."},
     Expect::kWhole,
     1},
    {false, {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, {kTooMany + kUsageSeq}, Expect::kWhole, 1},
    {true,
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
     {"NumCores = 1;", kTooMany + kUsagePar},
     Expect::kWhole,
     1},
    // Help.
    {false, {"--help"}, {kUsageSeq, ""}, Expect::kHead, 0},
    {false, {"-h"}, {kUsageSeq, ""}, Expect::kHead, 0},
    {true, {"--help"}, {kUsagePar, ""}, Expect::kHead, 0},
    {true, {"-h"}, {kUsagePar, ""}, Expect::kHead, 0},
    // Runtime option of liftpar.
    {true, {"--workers", "3", "4"}, {"NumCores = 4;", kDefaults, kDefaultP}, Expect::kRun, 0, 4},
    {true,
     {"--workers", "0"},
     {"liftpar: --workers needs a positive number of threads, got '0'. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"--workers", "x"},
     {"liftpar: --workers needs a positive number of threads, got 'x'. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"--workers"},
     {"liftpar: --workers needs a positive number of threads, got ''. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"--workers=2x", "4"},
     {"liftpar: --workers needs a positive number of threads, got '2x'. " + kUsagePar},
     Expect::kWhole,
     2},
    {true, {"--frob", "4"}, {"liftpar: unknown runtime option '--frob'. " + kUsagePar}, Expect::kWhole, 2},
    {true,
     {"--workers=2", "3", "4", "2", "5"},
     {"NumCores = 3;", "n=4  d=2  #f=5  #g=5", kDefaultP},
     Expect::kRun,
     0,
     3},
};

std::string describe(const CliCase& c) {
    std::string s = c.par ? "liftpar" : "liftseq";
    for (const auto& a : c.args) s += " '" + a + "'";
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CommandLine, LinesAndExitStatus) {
    for (const CliCase& c : kCases) {
        SCOPED_TRACE(describe(c));
        const auto r = run_program(c.par ? LIFTPAR_PATH : LIFTSEQ_PATH, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        const auto lines = lines_of(r.out);
        if (c.expect == Expect::kWhole) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_GE(lines.size(), c.lines.size()) << r.out;
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
        if (c.expect == Expect::kRun) {
            ASSERT_GE(lines.size(), c.lines.size() + 3) << r.out;
            EXPECT_EQ(lines.back(), "exiting");
            EXPECT_TRUE(ends_with(lines[lines.size() - 3], "  NumCores = " + std::to_string(c.cores) + ";"))
                << lines[lines.size() - 3];
        }
    }
}

}  // namespace
}  // namespace lift
