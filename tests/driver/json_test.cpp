// --json FILE end to end in both programs: the record parses and its figures are those of the
// printed lines, for a run that passes its check, one that fails it, one where QLIFT does not
// run and one refused for a parameter; a FILE that cannot be written stops the run.
#include "tests/support/printed_figures.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

using nlohmann::json;
using test::after;
using test::expect_problem_figures;
using test::expect_timing_figures;
using test::fixed3;
using test::line_starting;
using test::lines_of;
using test::read_record;
using test::run_program;

std::string record_path() { return testing::TempDir() + "json_test_" + std::to_string(getpid()) + ".json"; }

using test::JsonCase;
using test::kJsonCases;

TEST(JsonRecord, FiguresAreThoseOfThePrintedLines) {
    const std::string path = record_path();
    for (const JsonCase& c : kJsonCases) {
        for (bool par : {false, true}) {
            SCOPED_TRACE(std::string(par ? "liftpar: " : "liftseq: ") + c.what);
            std::vector<std::string> args = {"--json", path};
            if (par) args.push_back("2");
            args.insert(args.end(), c.numbers.begin(), c.numbers.end());
            if (par) args.insert(args.begin(), {"--workers", "3"});
            const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args);
            EXPECT_EQ(r.status, c.status) << r.out;
            const json j = read_record(path);
            const auto lines = lines_of(r.out);

            EXPECT_EQ(j["program"], par ? "liftpar" : "liftseq");
            EXPECT_EQ(j["clock"], par ? "wall" : "cpu");
            EXPECT_EQ(j["exit_status"], c.status);
            EXPECT_EQ(j["check"], c.check);
            EXPECT_EQ(j["params"]["NumCores"], par ? 2 : 1);
            EXPECT_EQ(j["params"]["workers"], par ? 3 : 1);
            EXPECT_EQ(j["params"]["n"], std::stoi(c.numbers[0]));
            EXPECT_TRUE(j["peak_rss_bytes"].is_number_integer());
            std::vector<std::string> command = {par ? LIFTPAR_PATH : LIFTSEQ_PATH};
            command.insert(command.end(), args.begin(), args.end());
            EXPECT_EQ(j["command"], json(command));  // as given, options included
            EXPECT_EQ(j["build"]["tbb"].is_string(), par);
            EXPECT_TRUE(j["build"]["mpi"].is_null());
            EXPECT_TRUE(j["machine"]["engine_target"].is_string());
            if (c.refused) {
                ASSERT_EQ(lines.size(), par ? 2u : 1u) << r.out;
                EXPECT_EQ(j["error"], lines.back());
                EXPECT_TRUE(j["terms"]["A"].is_null());
                EXPECT_TRUE(j["fxg_seconds"].is_null());
                EXPECT_TRUE(j["qlift"]["result"].is_null());
                continue;
            }
            EXPECT_TRUE(j["error"].is_null());

            expect_problem_figures(j, lines, c.numbers[0]);

            // QLIFT's timing line, figure by figure.
            const std::string* timing = line_starting(lines, "QLIFT(s=");
            ASSERT_EQ(timing != nullptr, c.lifted) << r.out;
            if (!c.lifted) {
                EXPECT_TRUE(j["qlift"]["Time"].is_null());
                EXPECT_EQ(j["qlift"]["end"], "bad arguments");
                continue;
            }
            expect_timing_figures(j, *timing, {"Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg"});
        }
    }
    std::remove(path.c_str());
}

// With "-" the record follows every other line on standard output.
TEST(JsonRecord, DashWritesTheRecordLast) {
    const auto r = run_program(LIFTSEQ_PATH, {"--json", "-", "4", "3", "20", "20"});
    EXPECT_EQ(r.status, 0);
    const auto at = r.out.find("exiting\n{");
    ASSERT_NE(at, std::string::npos) << r.out;
    const json j = json::parse(r.out.substr(at + 8));
    EXPECT_EQ(j["check"], "passed");
}

// A FILE that cannot be written: one line, status 2, and nothing of the run.
TEST(JsonRecord, UnwritableFileStopsTheRunBeforeItStarts) {
    for (bool par : {false, true}) {
        SCOPED_TRACE(par ? "liftpar" : "liftseq");
        const std::string missing = testing::TempDir() + "no_such_folder_" + std::to_string(getpid()) + "/r.json";
        const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, {"--json", missing, "4", "3", "20", "20"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, std::string(par ? "liftpar" : "liftseq") + ": cannot write the JSON record to " + missing +
                             ": No such file or directory.\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace lift
