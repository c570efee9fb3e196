// flint_lift, the FLINT peer, run as the harness runs it: FLINT's lifted factors equal f and
// g, the problem is liftseq's, and its JSON record holds what it printed.
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

using nlohmann::json;
using test::lines_of;
using test::run_program;

// The members stand in the order of the command line, n d nf ng p, which args_of() keeps. p is
// signed, so a modulus must stay below 2^63, as 0x7fffffffffffffe7 does.
struct Problem {
    int n, d, nf, ng;
    std::int64_t p;
};

// Small problems over primes of every size, in 3 to 16 variables and up to degree 20.
const Problem kProblems[] = {
    {3, 4, 60, 40, 0xc0000001},           {4, 3, 50, 70, 2147483647},    {5, 2, 100, 100, 0x5700000000000001},
    {9, 7, 200, 150, 0x7fffffffffffffe7}, {12, 5, 300, 300, 2147483647}, {16, 3, 200, 200, 1000003},
    {4, 20, 200, 200, 2147483647},
};

// Both programs get these same strings, which is what makes their outputs comparable line by line.
std::vector<std::string> args_of(const Problem& k) {
    return {std::to_string(k.n), std::to_string(k.d), std::to_string(k.nf), std::to_string(k.ng), std::to_string(k.p)};
}

// The trace text of a failing case, in the form of the command that repeats it.
std::string describe(const Problem& k) {
    std::string s;
    for (const std::string& a : args_of(k)) s += a + " ";
    return "flint_lift " + s;
}

// The process id keeps test processes running at the same time apart. Inside one process a name
// gives the same path again, so a record is removed once it has been read.
std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("flint_lift_test_" + std::to_string(getpid()) + "_" + name);
}

// A file that cannot be opened leaves the text empty, and json::parse() throws on that, so a
// record that was not written fails the test.
json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str());
}

// The line of `lines` that starts with `head`, or "" when there is none.
std::string line_starting(const std::vector<std::string>& lines, const std::string& head) {
    for (const std::string& l : lines)
        if (l.starts_with(head)) return l;
    return "";
}

TEST(FlintLift, LiftsLiftseqsProblemToItsFactors) {
    for (const Problem& k : kProblems) {
        SCOPED_TRACE(describe(k));
        const auto record = temp_path("record.json");
        // The option goes ahead of the numbers, whose meaning depends on their position.
        std::vector<std::string> args = {"--json", record.string()};
        for (const std::string& a : args_of(k)) args.push_back(a);
        const test::RunResult flint = run_program(FLINT_LIFT_PATH, args);
        const test::RunResult seq = run_program(LIFTSEQ_PATH, args_of(k));
        ASSERT_EQ(flint.status, 0) << flint.out;
        ASSERT_EQ(seq.status, 0) << seq.out;
        EXPECT_EQ(flint.err, "");

        const std::vector<std::string> lines = lines_of(flint.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "CHECK: lifted f and g equal the factors of A"), lines.end())
            << flint.out;
        // The same problem as liftseq's: parameters, degrees of A and term counts of f, g and A.
        const std::vector<std::string> seq_lines = lines_of(seq.out);
        // liftseq's output is the reference, so no counts are written down here: for each heading,
        // the first line that starts with it must be the same text in both outputs.
        for (const char* head : {"n=", "p := ", "deg(A):", "#f="})
            EXPECT_EQ(line_starting(lines, head), line_starting(seq_lines, head)) << head;
        EXPECT_EQ(lines.back(), "exiting");

        // j is const, so looking up a key cannot insert a null entry that the is_null() checks
        // below would accept; the const operator[] needs the key to be there.
        const json j = read_json(record);
        std::filesystem::remove(record);
        EXPECT_EQ(j["schema"], 1);
        EXPECT_EQ(j["program"], "flint_lift");
        EXPECT_TRUE(j["library"].get<std::string>().starts_with("FLINT ")) << j["library"];
        EXPECT_EQ(j["clock"], "cpu");
        // The whole object is compared, so a key too many or too few fails as well as a wrong
        // value; the order of the keys does not matter.
        EXPECT_EQ(
            j["params"],
            (json{{"n", k.n}, {"d", k.d}, {"nf", k.nf}, {"ng", k.ng}, {"p", k.p}, {"NumCores", 1}, {"workers", 1}}));
        EXPECT_EQ(j["check"], "passed");
        EXPECT_EQ(j["exit_status"], 0);
        EXPECT_TRUE(j["error"].is_null());
        EXPECT_EQ(j["qlift"]["result"], 1);  // FLINT's success
        EXPECT_GE(j["qlift"]["Time"].get<double>(), 0.0);
        EXPECT_TRUE(j["qlift"]["Eval"].is_null());
        EXPECT_GE(j["fxg_seconds"].get<double>(), 0.0);
        EXPECT_GT(j["peak_rss_bytes"].get<std::int64_t>(), 0);
        // Rebuilt from the record's counts in the exact spacing of the printed line, so the record
        // and standard output must agree.
        const std::string counts = "#f=" + std::to_string(j["terms"]["f"].get<int>()) +
                                   "  #g=" + std::to_string(j["terms"]["g"].get<int>()) +
                                   "  #a=" + std::to_string(j["terms"]["A"].get<int>());
        EXPECT_EQ(line_starting(lines, "#f="), counts);
    }
}

TEST(FlintLift, RecordOnStandardOutputComesLast) {
    const test::RunResult r = run_program(FLINT_LIFT_PATH, {"--json", "-", "5", "3", "30", "30"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t exiting = r.out.find("exiting\n");
    ASSERT_NE(exiting, std::string::npos) << r.out;
    // The text "exiting" and its newline are 8 characters, so the parse starts right after them.
    // json::parse() refuses further text after the value, so the record must also be the last
    // thing printed.
    const json j = json::parse(r.out.substr(exiting + 8));
    EXPECT_EQ(j["check"], "passed");
    // No --seed is given and the count is fixed, so the default run must draw the same problem
    // each time.
    EXPECT_EQ(j["terms"]["A"], 808);
}

TEST(FlintLift, UnwritableRecordStopsBeforeTheRun) {
    // The directory in this path is not created, so the file cannot be opened.
    const auto missing = temp_path("missing") / "record.json";
    const test::RunResult r = run_program(FLINT_LIFT_PATH, {"--json", missing.string(), "5", "3", "30", "30"});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("flint_lift: cannot write the JSON record to " + missing.string() + ": "))
        << lines[0];
}

TEST(FlintLift, MalformedOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string first;  // the message ahead of the usage line
    };
    // A name left out and an empty name end in the same message, which shows the name as ''.
    const Case kCases[] = {
        {{"--json"}, "flint_lift: --json needs a file name ('-' for standard output), got ''. "},
        {{"--json="}, "flint_lift: --json needs a file name ('-' for standard output), got ''. "},
        {{"--workers", "2"}, "flint_lift: '--workers' is an option of liftpar only. "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0]);
        const test::RunResult r = run_program(FLINT_LIFT_PATH, c.args);
        // 2 marks a command line that could not be used, as for the unwritable record; refused
        // parameter values end with 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out,
                  c.first + "usage: flint_lift [--json FILE] [--seed S] [--problem FILE] [n [d [#f [#g [p]]]]]\n");
    }
}

TEST(FlintLift, RefusedParametersAreRecorded) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // liftseq's message
    };
    // One value just outside the range of n at either end (2 to 16), and a composite modulus, 15 =
    // 3 * 5.
    const Case kCases[] = {
        {{"1"}, "The number of variables must be at least 2."},
        {{"17"}, "The number of variables n=17 is out of range: at most 16."},
        {{"5", "3", "30", "30", "15"}, "The modulus p=15 is out of range: a prime with 3 < p < 2^63."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        const auto record = temp_path("refused.json");
        std::vector<std::string> args = {"--json", record.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult r = run_program(FLINT_LIFT_PATH, args);
        const test::RunResult seq = run_program(LIFTSEQ_PATH, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(r.out, seq.out);
        // A refusal still leaves a record: it holds the message and the status, and the results
        // that were not computed are null.
        const json j = read_json(record);
        std::filesystem::remove(record);
        EXPECT_EQ(j["error"], c.line);
        EXPECT_EQ(j["exit_status"], 1);
        EXPECT_EQ(j["check"], "not run");
        EXPECT_TRUE(j["terms"]["A"].is_null());
        EXPECT_TRUE(j["qlift"]["Time"].is_null());
    }
}

TEST(FlintLift, TooManyArguments) {
    // Parentheses, not braces, make this ten strings "5", one more than the limit of nine.
    const test::RunResult r = run_program(FLINT_LIFT_PATH, std::vector<std::string>(10, "5"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Too many arguments (10, at most 9). usage: flint_lift [--json FILE] [--seed S] [--problem FILE] [n [d "
              "[#f [#g [p]]]]]\n");
}

// flint_lift on a problem file: the hand-written problem and one written by liftseq, lifted by
// FLINT and checked against the file's factors, or by the product without them.
TEST(FlintLift, LiftsAProblemFile) {
    const std::string small = std::string(LIFT_PROBLEMS_DIR) + "/small.txt";
    const auto r = run_program(FLINT_LIFT_PATH, {"--problem", small});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("n=4  d=2  #f=5  #g=4\np := 101;\n\nTIME read = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CHECK: lifted f and g equal the factors of A\n"), std::string::npos) << r.out;
    // A comes from the file and is not multiplied out from f and g, so the read is timed and the
    // product's timing line is absent.
    EXPECT_EQ(r.out.find("TIME fxg"), std::string::npos);

    const auto dir = std::filesystem::temp_directory_path() / ("flint_problem_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string p = (dir / "p.txt").string(), without = (dir / "without.txt").string();
    // 4294967311 is 2^32 + 15, a prime that needs more than 32 bits.
    ASSERT_EQ(run_program(LIFTSEQ_PATH, {"--write-problem", p, "5", "4", "200", "150", "4294967311"}).status, 0);
    std::stringstream text;
    text << std::ifstream(p).rdbuf();
    // Cutting at the line that starts with "f =" drops it and whatever follows, and the newline
    // cut with it is put back. The temporary stream closes at the end of the statement, so the
    // file is complete before flint_lift reads it.
    std::ofstream(without) << text.str().substr(0, text.str().find("\nf =")) + "\n";
    const auto drawn = run_program(FLINT_LIFT_PATH, {"5", "4", "200", "150", "4294967311"});
    for (const std::string& file : {p, without}) {
        const auto f = run_program(FLINT_LIFT_PATH, {"--problem", file});
        ASSERT_EQ(f.status, 0) << f.out;
        EXPECT_NE(f.out.find(file == p ? "CHECK: lifted f and g equal the factors of A\n"
                                       : "CHECK: the product of the lifted f and g equals A\n"),
                  std::string::npos)
            << f.out;
        // The same summary as for the numbers: the same problem.
        EXPECT_EQ(lines_of(f.out).back(), lines_of(drawn.out).back());
    }
    const auto seeded = run_program(FLINT_LIFT_PATH, {"--seed", "5", "5", "4", "200", "150"});
    EXPECT_EQ(seeded.status, 0) << seeded.out;
    // --write-problem works for liftseq, as above; flint_lift refuses it with the status of a
    // malformed option.
    EXPECT_EQ(run_program(FLINT_LIFT_PATH, {"--write-problem", p, "4"}).status, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lift
