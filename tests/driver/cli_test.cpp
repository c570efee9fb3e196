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

const std::string kFileOptions = "[--seed S] [--problem FILE] [--write-problem FILE] [--write-factors FILE]";
const std::string kUsageSeq = "usage: liftseq [--json FILE] " + kFileOptions + " [n [d [#f [#g [p]]]]]";
const std::string kUsagePar =
    "usage: liftpar [--workers N] [--json FILE] " + kFileOptions + " [NumCores [n [d [#f [#g [p]]]]]]";
const std::string kFewVars = "The number of variables must be at least 2.";
const std::string kDefaults = "n=12  d=5  #f=1000  #g=1000";
const std::string kDefaultP = "p := 2147483647;";
const std::string kBadP15 = "The modulus p=15 is out of range: a prime with 3 < p < 2^63.";
const std::string kBadP3 = "The modulus p=3 is out of range: a prime with 3 < p < 2^63.";
const std::string kManyVars = "The number of variables n=17 is out of range: at most 16.";
const std::string kTooMany = "Too many arguments (10, at most 9). ";
const std::string kHuge = "99999999999999999999";  // beyond 64 bits
const std::string kBadWorkers = "liftpar: --workers needs a positive number of threads, got '";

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
    // A number is read as sscanf's %lld reads it: white space ahead and a sign are part of it.
    {false, {" 4", "+2", "5"}, {"n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    // A lone "-" is not a number (the default); a negative number is a number, not an option.
    {false, {"-", "3", "10"}, {"n=12  d=3  #f=10  #g=10", kDefaultP}, Expect::kRun, 0},
    // NumCores below 1 becomes 1.
    {true, {"-3", "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    // Fewer than two variables.
    {false, {"1"}, {kFewVars}, Expect::kWhole, 1},
    {true, {"4", "1"}, {"NumCores = 4;", kFewVars}, Expect::kWhole, 1},
    {false, {"-5", "3"}, {kFewVars}, Expect::kWhole, 1},
    // The zero test sees the whole 64-bit number and the run takes its low 32 bits (here n = 4
    // and NumCores = 1); numbers whose low 32 bits are out of range are refused as typed.
    {false, {"4294967300", "2", "5"}, {"n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    {true, {"4294967297", "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    {false, {"4294967296"}, {"The number of variables n=4294967296 is out of range: at most 16."}, Expect::kWhole, 1},
    {true,
     {"2", "4294967297"},
     {"NumCores = 2;", "The number of variables n=4294967297 is out of range: at most 16."},
     Expect::kWhole,
     1},
    {false, {"2147483648"}, {"The number of variables n=2147483648 is out of range: at most 16."}, Expect::kWhole, 1},
    {true, {"4294967296", "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    {true, {"4294967295", "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    {true, {"4294967361"}, {"NumCores=4294967361 is out of range: at most 64."}, Expect::kWhole, 1},
    {false,
     {"5", "3", "3000000000"},
     {"The number of terms #f=3000000000 is out of range: at most 2147483647."},
     Expect::kWhole,
     1},
    // Numbers beyond 64 bits are too large, named as typed.
    {false, {kHuge}, {"The number of variables n=" + kHuge + " is too large: at most 16."}, Expect::kWhole, 1},
    {false,
     {"4", kHuge},
     {"The degree bound d=" + kHuge + " is too large for n=4: 2*d must be below 2^15."},
     Expect::kWhole,
     1},
    {false,
     {"5", "3", "10", "10", kHuge},
     {"The modulus p=" + kHuge + " is too large: a prime with 3 < p < 2^63."},
     Expect::kWhole,
     1},
    {true, {kHuge}, {"NumCores=" + kHuge + " is too large: at most 64."}, Expect::kWhole, 1},
    {true, {"-" + kHuge, "4", "2", "5"}, {"NumCores = 1;", "n=4  d=2  #f=5  #g=5", kDefaultP}, Expect::kRun, 0},
    // Limits the system needs; messages quote the numbers as typed.
    {false, {"17"}, {kManyVars}, Expect::kWhole, 1},
    {false, {"17x"}, {"The number of variables n=17x is out of range: at most 16."}, Expect::kWhole, 1},
    {true, {"2", "17"}, {"NumCores = 2;", kManyVars}, Expect::kWhole, 1},
    {true, {"65", "1"}, {"NumCores=65 is out of range: at most 64."}, Expect::kWhole, 1},
    {false, {"5", "-3"}, {"The degree bound d=-3 is out of range: at least 1."}, Expect::kWhole, 1},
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
    {false,
     {"3", "5", "50000"},
     {"The product #f*#g=50000*50000 is out of range: at most 2147483647."},
     Expect::kWhole,
     1},
    // Too many numbers is the first check, before NumCores and n.
    {false, {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, {kTooMany + kUsageSeq}, Expect::kWhole, 1},
    {false, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {kTooMany + kUsageSeq}, Expect::kWhole, 1},
    {true, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {kTooMany + kUsagePar}, Expect::kWhole, 1},
    {true, {"99", "1", "3", "4", "5", "6", "7", "8", "9", "10"}, {kTooMany + kUsagePar}, Expect::kWhole, 1},
    // Help.
    {false, {"--help"}, {kUsageSeq, ""}, Expect::kHead, 0},
    {false, {"-h"}, {kUsageSeq, ""}, Expect::kHead, 0},
    {true, {"--help"}, {kUsagePar, ""}, Expect::kHead, 0},
    {true, {"-h"}, {kUsagePar, ""}, Expect::kHead, 0},
    {true, {"--workers", "2", "--help", "4"}, {kUsagePar, ""}, Expect::kHead, 0},
    // Runtime options of liftpar.
    {true, {"--workers", "3", "4"}, {"NumCores = 4;", kDefaults, kDefaultP}, Expect::kRun, 0, 4},
    {true, {"--workers", "0"}, {kBadWorkers + "0'. " + kUsagePar}, Expect::kWhole, 2},
    {true, {"--workers", "x"}, {kBadWorkers + "x'. " + kUsagePar}, Expect::kWhole, 2},
    {true, {"--workers"}, {kBadWorkers + "'. " + kUsagePar}, Expect::kWhole, 2},
    {true, {"--workers=2x", "4"}, {kBadWorkers + "2x'. " + kUsagePar}, Expect::kWhole, 2},
    {true, {"--workers", "-3"}, {kBadWorkers + "-3'. " + kUsagePar}, Expect::kWhole, 2},
    {true, {"--frob", "4"}, {"liftpar: unknown runtime option '--frob'. " + kUsagePar}, Expect::kWhole, 2},
    {true,
     {"--workers=2", "3", "4", "2", "5"},
     {"NumCores = 3;", "n=4  d=2  #f=5  #g=5", kDefaultP},
     Expect::kRun,
     0,
     3},
    // --workers has an upper limit.
    {true,
     {"--workers", "257", "4"},
     {"liftpar: --workers allows at most 256 threads, got '257'. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"--workers", "2147483648"},
     {"liftpar: --workers allows at most 256 threads, got '2147483648'. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"--workers", kHuge},
     {"liftpar: --workers allows at most 256 threads, got '" + kHuge + "'. " + kUsagePar},
     Expect::kWhole,
     2},
#if !defined(__SANITIZE_THREAD__)
    // The most workers allowed. Not under ThreadSanitizer: 256 threads that all start before
    // the run and spin in the runtime's atomics on a machine with far fewer cores take that
    // build many minutes.
    {true,
     {"--workers=256", "2", "4", "2", "5"},
     {"NumCores = 2;", "n=4  d=2  #f=5  #g=5", kDefaultP},
     Expect::kRun,
     0,
     2},
#endif
    // Options come only ahead of the numbers; liftseq has no --workers.
    {true,
     {"8", "--workers", "4"},
     {"liftpar: option '--workers' after the numbers; options come first. " + kUsagePar},
     Expect::kWhole,
     2},
    {true,
     {"8", "4", "-x"},
     {"liftpar: option '-x' after the numbers; options come first. " + kUsagePar},
     Expect::kWhole,
     2},
    {false,
     {"5", "--help"},
     {"liftseq: option '--help' after the numbers; options come first. " + kUsageSeq},
     Expect::kWhole,
     2},
    {false, {"--workers", "3"}, {"liftseq: '--workers' is an option of liftpar only. " + kUsageSeq}, Expect::kWhole, 2},
    {false,
     {"--workers=3", "4"},
     {"liftseq: '--workers' is an option of liftpar only. " + kUsageSeq},
     Expect::kWhole,
     2},
    {false, {"--frob"}, {"liftseq: unknown runtime option '--frob'. " + kUsageSeq}, Expect::kWhole, 2},
    {false, {"-w", "3"}, {"liftseq: unknown runtime option '-w'. " + kUsageSeq}, Expect::kWhole, 2},
    {false, {"--"}, {"liftseq: unknown runtime option '--'. " + kUsageSeq}, Expect::kWhole, 2},
    // --json needs a file name.
    {false,
     {"--json"},
     {"liftseq: --json needs a file name ('-' for standard output), got ''. " + kUsageSeq},
     Expect::kWhole,
     2},
    {true,
     {"--json", "--workers", "2"},
     {"liftpar: --json needs a file name ('-' for standard output), got '--workers'. " + kUsagePar},
     Expect::kWhole,
     2},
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
