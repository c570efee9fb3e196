// Problem files through the programs: a problem written and read back lifts the same way, a
// hand-written problem lifts to its known factors, every damaged file is refused with its one
// line, and --seed draws another instance.
#include "tests/support/output_lines.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::lines_of;
using test::run_program;
namespace fs = std::filesystem;

const std::string kSmall = std::string(LIFT_PROBLEMS_DIR) + "/small.txt";

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A folder of its own for each test, removed at its end.
class ProblemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("problem_files_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

std::string program(bool par) { return par ? LIFTPAR_PATH : LIFTSEQ_PATH; }

// The statement `key = ...;` of a file, its value without blanks and line breaks.
std::string statement(const std::string& text, const std::string& key) {
    const std::string head = key + " =";
    std::size_t at = text.starts_with(head) ? 0 : text.find("\n" + head);
    if (at == std::string::npos) return "(no " + key + ")";
    at = text.find('=', at) + 1;
    const std::size_t end = text.find(';', at);
    std::string v;
    for (std::size_t i = at; i < end; ++i)
        if (text[i] != ' ' && text[i] != '\n') v += text[i];
    return v;
}

// The lines of a run from the degrees of A on: the lifting, its check and the summary, time
// figures masked.
std::vector<std::string> lifting_lines(const std::string& out) {
    std::vector<std::string> lines;
    bool on = false;
    for (const std::string& line : lines_of(out)) {
        on = on || line.starts_with("deg(A):");
        if (on) lines.push_back(test::mask_time_figures(line));
    }
    return lines;
}

struct Numbers {
    const char* what;
    std::vector<std::string> args;  // n d #f #g p
};

// --write-problem, then --problem: the same lifting lines, the same factors, for primes below
// 2^31, between 2^31 and 2^32 and above 2^32, and several n.
TEST_F(ProblemFiles, WrittenThenReadLiftsTheSame) {
    const Numbers cases[] = {
        {"below 2^32", {"7", "5", "300", "250", "4294967291"}},
        {"above 2^32", {"5", "4", "200", "150", "4294967311"}},
        {"2^31 - 1", {"6", "3", "300", "300", "2147483647"}},
        {"below 2^31, a Fourier prime", {"4", "6", "100", "80", "469762049"}},
        {"2^63 - 25", {"9", "2", "200", "200", "9223372036854775783"}},
        {"n = 12", {"12", "3", "200", "200"}},
    };
    for (const Numbers& c : cases)
        for (const bool par : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (par ? ", liftpar" : ", liftseq"));
            const std::string p = path("p.txt"), fg = path("fg.txt");
            std::vector<std::string> drawn = {"--write-problem", p};
            if (par) drawn.push_back("3");
            drawn.insert(drawn.end(), c.args.begin(), c.args.end());
            const auto r1 = run_program(program(par), drawn);
            ASSERT_EQ(r1.status, 0) << r1.out;
            std::vector<std::string> read = {"--problem", p, "--write-factors", fg};
            if (par) read.push_back("3");
            const auto r2 = run_program(program(par), read);
            ASSERT_EQ(r2.status, 0) << r2.out;
            EXPECT_EQ(lifting_lines(r2.out), lifting_lines(r1.out));
            EXPECT_NE(r2.out.find("CHECK: lifted f and g equal the factors of A"), std::string::npos);
            EXPECT_NE(r2.out.find("\nTIME read = "), std::string::npos);
            EXPECT_EQ(r2.out.find("TIME fxg"), std::string::npos);
            const std::string problem = slurp(p), factors = slurp(fg);
            EXPECT_EQ(statement(factors, "f"), statement(problem, "f"));
            EXPECT_EQ(statement(factors, "g"), statement(problem, "g"));
            // Written again from the file read, the problem is the same text.
            const std::string again = path("again.txt");
            ASSERT_EQ(run_program(program(false), {"--problem", p, "--write-problem", again}).status, 0);
            for (const char* key : {"p", "n", "alpha", "stream", "A", "f0", "g0", "f", "g"})
                EXPECT_EQ(statement(slurp(again), key), statement(problem, key)) << key;
        }
}

// A problem written by hand, A expanded once by an independent computation, with its factors;
// and the same without them, checked by the product of the lifted factors.
TEST_F(ProblemFiles, AHandWrittenProblemLiftsToItsFactors) {
    const std::string without = path("without.txt");
    std::string text = slurp(kSmall);
    spit(without, text.substr(0, text.find("\nf = ")) + "\n");
    for (const bool par : {false, true})
        for (const std::string& file : {kSmall, without}) {
            SCOPED_TRACE(file + (par ? ", liftpar" : ", liftseq"));
            const std::string fg = path("fg.txt");
            const auto r = run_program(program(par), {"--problem", file, "--write-factors", fg});
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find(file == kSmall ? "CHECK: lifted f and g equal the factors of A\n"
                                                : "CHECK: the product of the lifted f and g equals A\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(
                r.out.find("n=4  d=2  #f=" + std::string(file == kSmall ? "5  #g=4" : "4  #g=3") + "\np := 101;\n"),
                std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("deg(A):  x[0]=3  x[1]=3  x[2]=2  x[3]=3\n"), std::string::npos);
            const std::string factors = slurp(fg);
            EXPECT_EQ(statement(factors, "f"), "x1^2+3*x1*x2*x4+x3^2+5*x4+7");
            EXPECT_EQ(statement(factors, "g"), "x1+x2*x3+2*x4^2+1");
            EXPECT_EQ(statement(factors, "alpha"), "2");
        }
}

// A read from a file without f and g is checked against the product of the lifted factors after
// the lifting, so the lifting must keep A, while with f and g in the file it gives A's pages back
// as it sorts it: both checks pass, on A large enough to span many pages and, with many
// workers, chunks of terms, in liftseq and in liftpar at 1 and at many workers.
TEST_F(ProblemFiles, ANeededAfterTheLiftingIsKept) {
    const std::string with = path("with.txt"), without = path("without.txt");
    const auto drawn = run_program(program(true), {"--write-problem", with, "4", "8", "4", "500", "500"});
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const std::string text = slurp(with);
    spit(without, text.substr(0, text.find("\nf =")) + "\n");
    const std::size_t at = drawn.out.find("#a = ");
    ASSERT_NE(at, std::string::npos) << drawn.out;
    const int a_terms = std::stoi(drawn.out.substr(at + 5));
    ASSERT_GT(a_terms, 200000);  // more than one chunk of terms at 6 workers
    const std::vector<std::vector<std::string>> runs = {{LIFTSEQ_PATH}, {LIFTPAR_PATH, "1"}, {LIFTPAR_PATH, "6"}};
    for (const auto& run : runs)
        for (const std::string& file : {with, without}) {
            SCOPED_TRACE(run.size() == 1 ? "liftseq" : "liftpar " + run[1]);
            SCOPED_TRACE(file == with ? "with f and g" : "without f and g");
            const std::string record = path("run.json");
            std::vector<std::string> args = {"--json", record, "--problem", file};
            args.insert(args.end(), run.begin() + 1, run.end());
            const auto r = run_program(run[0], args);
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find(file == with ? "CHECK: lifted f and g equal the factors of A\n"
                                              : "CHECK: the product of the lifted f and g equals A\n"),
                      std::string::npos)
                << r.out;
            const nlohmann::json j = nlohmann::json::parse(slurp(record));
            EXPECT_EQ(j["check"], "passed");
            EXPECT_EQ(j["terms"]["A"], a_terms);
        }
}

struct Damage {
    const char* what;
    const char* from;  // the text of small.txt replaced ...
    const char* to;    // ... by this
    const char* line;  // the one line printed, after the file's name
};

// Every refusal of a problem file: one line, status 1, nothing lifted; the line names the file
// and, for a fault of the text, its line and column.
TEST_F(ProblemFiles, DamagedFilesAreRefusedWithOneLine) {
    const Damage cases[] = {
        {"a syntax error", "  + x1^3;", "  + x1^3 x2;",
         ":14:10: in A, expected '+', '-' or ';' after a term, found 'x'"},
        {"a key out of order", "n = 4;\nalpha = 2;", "alpha = 2;\nn = 4;", ":5:1: expected the key 'n', found 'alpha'"},
        {"an unknown key", "alpha = 2;", "alpha = 2;\nbeta = 3;",
         ":7:1: unknown key 'beta': the keys are p, n, alpha, stream, A, f0, g0, f, g"},
        {"a missing g", "g = x1 + x2*x3 + 2*x4^2 + 1;", "", ":22:1: the file ends without the key 'g'"},
        {"a variable beyond n", "  + x1^3;", "  + x1^3*x5;",
         ":14:10: in A, x5 is not one of the 4 variables x1 ... x4"},
        {"x_n in g0", "g0 = x1 + x2*x3 + 9;", "g0 = x1 + x2*x4 + 9;",
         ":18:14: in g0, x4 is not one of the 3 variables x1 ... x3"},
        {"an exponent beyond the packing", "+ x1*x3^2", "+ x1*x3^32768",
         ":11:35: in A, the exponent 32768 of x3 is too large for the packing of 4 variables: at most 32767"},
        {"a coefficient not below p", "A = 7 + ", "A = 107 + ",
         ":8:5: in A, the coefficient 107 is not reduced below p = 101"},
        {"p not a prime", "p = 101;", "p = 100;", ":4:5: p = 100 is not a prime with 3 < p < 2^63"},
        {"p below 5", "p = 101;", "p = 3;", ":4:5: p = 3 is not a prime with 3 < p < 2^63"},
        {"p beyond 2^63", "p = 101;", "p = 9223372036854775837;",
         ":4:5: p = 9223372036854775837 is not a prime with 3 < p < 2^63"},
        {"n out of range", "n = 4;", "n = 17;", ":5:5: n = 17 is out of range: 2 ... 16"},
        {"alpha 0", "alpha = 2;", "alpha = 0;",
         ":6:9: alpha = 0 is out of range: 1 ... p-1 (the factors are given at x_n = alpha, a nonzero residue)"},
        {"an even stream state", "alpha = 2;", "alpha = 2;\nstream = 4;",
         ":7:10: stream = 4 is not a state of the random stream, which is odd and below 2^64"},
        {"A changed in one coefficient", "14*x4^2", "15*x4^2",
         ":8: A at x4 = 2 is not f0*g0: at 1 the coefficients are 56 against 52"},
        {"f0 not monic", "f0 = x1^2", "f0 = 2*x1^2",
         ":17: f0 is not monic in x1, as the lifting needs: its terms of the highest degree in x1 are 2*x1^2"},
        {"like terms that cancel", "  + x1^3;", "  + x1^3 + x1^3*x4 + 100*x1^3*x4;", ""},  // the same A: lifts
        {"A not monic", "  + x1^3;", "  + x1^3 + x1^3*x4 + 99*x1^3;",                      // x1^3 (x4 - 1): 1 at x4 = 2
         ":8: A is not monic in x1, as the lifting needs: its terms of the highest degree in x1 are x1^3*x4 + "
         "100*x1^3"},
        {"degrees that do not add up", "  + x1^3;", "  + x1^3 + x2^5*x4 + 99*x2^5;",
         ":8: the degrees do not add up: deg(f0, x2) + deg(g0, x2) = 1 + 1, deg(A, x2) = 5"},
        {"f not f0 at alpha", "f0 = x1^2 + 6*x1*x2 + x3^2 + 17;", "f0 = x1^2 + 6*x1*x2 + x3^2 + 18;",
         ":20: f at x4 = alpha is not f0: at 1 the coefficients are 17 against 18"},
        {"f*g not A", "f = x1^2 + 3*x1*x2*x4 + x3^2 + 5*x4 + 7;", "f = x1^2 + 3*x1*x2*x4 + x3^2 + 6*x4 + 5;",
         ":8: f*g is not A: at 1 the coefficients are 5 against 7"},
    };
    const std::string text = slurp(kSmall);
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("damaged.txt");
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        spit(file, std::string(text).replace(at, std::strlen(c.from), c.to));
        for (const bool par : {false, true}) {
            const auto r = run_program(program(par), {"--problem", file});
            if (*c.line == '\0') {  // not damaged after all: lifts
                EXPECT_EQ(r.status, 0) << r.out;
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(r.out, (par ? "NumCores = 1;\n" : "") + file + c.line + "\n");
        }
    }
    // A common factor of f0 and g0: (x1 + x2 + x3 + x4)(x1 + x2 + x3 + 2) with both at x4 = 2.
    const std::string file = path("common.txt");
    spit(file,
         "p = 101; n = 4; alpha = 2;\n"
         "A = x1^2 + 2*x1*x2 + 2*x1*x3 + x1*x4 + 2*x1 + x2^2 + 2*x2*x3 + x2*x4 + 2*x2 + x3^2 + x3*x4 + 2*x3 + 2*x4;\n"
         "f0 = x1 + x2 + x3 + 2;\ng0 = x1 + x2 + x3 + 2;\n");
    const auto r = run_program(program(false), {"--problem", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, file +
                         ":3: f0 and g0 have a common factor in x1 (their images at 8 random points of x2 ... x3 all "
                         "have one): the bivariate lifting needs them coprime\n");
    // A problem whose lifting needs more memory than any machine: the cube of the degree 16383
    // of its factors in x1.
    spit(file, "p = 101; n = 4; alpha = 2;\nA = x1^32766;\nf0 = x1^16383;\ng0 = x1^16383;\n");
    const auto big = run_program(program(false), {"--problem", file});
    EXPECT_EQ(big.status, 1);
    EXPECT_TRUE(big.out.starts_with("The problem needs about 140711.7 GB of memory, more than the ")) << big.out;
    EXPECT_EQ(lines_of(big.out).size(), 1u);
}

// The command lines of the files: numbers beside --problem, files that are one, a file that
// cannot be read or written: one line with the usage or the reason, status 2.
TEST_F(ProblemFiles, CommandLinesOfTheFilesAreChecked) {
    const std::string p = path("p.txt");
    spit(p, slurp(kSmall));
    const auto numbers = run_program(program(false), {"--problem", p, "4"});
    EXPECT_EQ(numbers.status, 2);
    EXPECT_TRUE(numbers.out.starts_with("liftseq: the problem comes from --problem " + p +
                                        ": no number beside it, got '4'. usage: liftseq "))
        << numbers.out;
    const auto cores = run_program(program(true), {"--problem", p, "2", "5"});
    EXPECT_EQ(cores.status, 2);
    EXPECT_TRUE(cores.out.starts_with("liftpar: the problem comes from --problem " + p +
                                      ": no number but NumCores beside it, got '5'. usage: liftpar "))
        << cores.out;
    EXPECT_EQ(run_program(program(true), {"--problem", p, "2"}).status, 0);

    const auto same = run_program(program(false), {"--problem", p, "--write-problem", p});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.out, "liftseq: --write-problem and --problem name the same file, " + p + ".\n");
    EXPECT_EQ(slurp(p), slurp(kSmall));  // untouched
    const auto json = run_program(program(false), {"--json", p, "--problem", p});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(slurp(p), slurp(kSmall));

    const auto missing = run_program(program(false), {"--problem", path("none.txt")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out,
              "liftseq: cannot read the problem file " + path("none.txt") + ": No such file or directory.\n");
    const auto unwritable = run_program(program(false), {"--write-problem", "/no/such/p.txt", "4", "2", "5", "5"});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_EQ(unwritable.out, "liftseq: cannot write /no/such/p.txt: No such file or directory.\n");
    const auto full = run_program(program(false), {"--write-factors", "/dev/full", "4", "2", "5", "5"});
    EXPECT_EQ(full.status, 2);
}

// --seed draws another instance, the same one every time; without it the stream is the one of
// the stored outputs (whose tests run without it). The record keeps the seed; read from a
// file, the problem is the file's, lifted at the seed's points.
TEST_F(ProblemFiles, SeedDrawsAnotherInstance) {
    const std::vector<std::string> numbers = {"6", "3", "300", "300"};
    const auto run = [&](std::vector<std::string> head) {
        head.insert(head.end(), numbers.begin(), numbers.end());
        const auto r = run_program(program(false), head);
        EXPECT_EQ(r.status, 0) << r.out;
        return lifting_lines(r.out);
    };
    const auto plain = run({}), five = run({"--seed", "5"}), six = run({"--seed", "6"});
    EXPECT_NE(five, plain);
    EXPECT_NE(five, six);
    EXPECT_EQ(run({"--seed", "5"}), five);
    EXPECT_EQ(run({"--seed", "18446744073709551615"}), run({"--seed", "18446744073709551615"}));
    EXPECT_EQ(run_program(program(true), {"--seed", "5", "1", "6", "3", "300", "300"}).status, 0);

    const std::string record = path("r.json");
    ASSERT_EQ(run_program(program(false), {"--json", record, "--seed", "5", "4", "2", "20", "20"}).status, 0);
    const auto j = nlohmann::json::parse(slurp(record));
    EXPECT_EQ(j["params"]["seed"], 5);
    EXPECT_TRUE(j["problem"].is_null());
    ASSERT_EQ(run_program(program(false), {"--json", record, "4", "2", "20", "20"}).status, 0);
    EXPECT_FALSE(nlohmann::json::parse(slurp(record))["params"].contains("seed"));

    const auto from_file = run_program(program(false), {"--json", record, "--seed", "5", "--problem", kSmall});
    EXPECT_EQ(from_file.status, 0) << from_file.out;
    const auto k = nlohmann::json::parse(slurp(record));
    EXPECT_EQ(k["problem"], kSmall);
    EXPECT_EQ(k["params"]["seed"], 5);
    EXPECT_TRUE(k["fxg_seconds"].is_null());
    EXPECT_GE(k["read_seconds"].get<double>(), 0.0);
    EXPECT_EQ(k["terms"]["A"], 20);
    EXPECT_EQ(k["check"], "passed");
    const auto unseeded = run_program(program(false), {"--problem", kSmall});
    EXPECT_NE(lifting_lines(from_file.out), lifting_lines(unseeded.out));  // other points
}

}  // namespace
}  // namespace lift
