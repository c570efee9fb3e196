// liftmpi's --json FILE end to end: rank 0's record parses and its figures are those of the
// printed lines, with the number of ranks and every rank's peak memory, for a run that passes
// its check, one that fails it, one where QLIFT does not run and one refused for a parameter;
// a FILE that cannot be written stops the run on every rank.
#include "tests/mpi/mpirun.hpp"
#include "tests/support/printed_figures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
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
using test::RankSetup;
using test::read_record;
using test::run_liftmpi;

constexpr int kRanks = 3;

std::string record_path() { return testing::TempDir() + "liftmpi_json_" + std::to_string(getpid()) + ".json"; }

using test::JsonCase;
using test::kJsonCases;

TEST(LiftmpiJson, FiguresAreThoseOfThePrintedLines) {
    const std::string path = record_path();
    for (const JsonCase& c : kJsonCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--workers", "2", "--json", path, "2"};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        const auto r = run_liftmpi(kRanks, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        const json j = read_record(path);
        const auto lines = lines_of(r.out);

        EXPECT_EQ(j["program"], "liftmpi");
        EXPECT_EQ(j["clock"], "wall");
        EXPECT_EQ(j["exit_status"], c.status);
        EXPECT_EQ(j["check"], c.check);
        EXPECT_EQ(j["params"]["NumCores"], 2);
        EXPECT_EQ(j["params"]["workers"], 2);
        EXPECT_EQ(j["params"]["n"], std::stoi(c.numbers[0]));
        // The ranks, and the peak memory of every one of them; rank 0's is the process's own.
        EXPECT_EQ(j["ranks"], kRanks);
        ASSERT_TRUE(j["rank_peak_rss_bytes"].is_array());
        ASSERT_EQ(j["rank_peak_rss_bytes"].size(), static_cast<std::size_t>(kRanks));
        for (const auto& rss : j["rank_peak_rss_bytes"]) EXPECT_GT(rss.get<std::int64_t>(), 0);
        ASSERT_TRUE(j["peak_rss_bytes"].is_number_integer());
        // Two readings of rank 0's high-water mark, the record's the later one. The kernel counts
        // a thread's resident pages in batches of up to 64 before they show in VmHWM, so the
        // earlier reading may be a few pages higher.
        const auto peak = j["peak_rss_bytes"].get<std::int64_t>(),
                   at_end = j["rank_peak_rss_bytes"][0].get<std::int64_t>();
        EXPECT_GE(peak, at_end - (std::int64_t{64} << 12) * 64)
            << "record " << peak << ", rank 0 at its end " << at_end;
        if (c.refused) {
            ASSERT_EQ(lines.size(), 3u) << r.out;  // NumCores, ranks, the refusal
            EXPECT_EQ(j["error"], lines.back());
            EXPECT_TRUE(j["terms"]["A"].is_null());
            EXPECT_TRUE(j["fxg_seconds"].is_null());
            EXPECT_TRUE(j["qlift"]["result"].is_null());
            EXPECT_TRUE(j["qlift"]["Wait"].is_null());
            continue;
        }
        EXPECT_TRUE(j["error"].is_null());

        expect_problem_figures(j, lines, c.numbers[0]);

        // QLIFT's timing line, figure by figure, Wait included.
        const std::string* timing = line_starting(lines, "QLIFT(s=");
        ASSERT_EQ(timing != nullptr, c.lifted) << r.out;
        if (!c.lifted) {
            EXPECT_TRUE(j["qlift"]["Time"].is_null());
            EXPECT_TRUE(j["qlift"]["Wait"].is_null());
            EXPECT_EQ(j["qlift"]["end"], "bad arguments");
            continue;
        }
        expect_timing_figures(j, *timing,
                              {"Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg", "Wait"});
    }
    std::remove(path.c_str());
}

// With "-" the record follows every other line on standard output.
TEST(LiftmpiJson, DashWritesTheRecordLast) {
    const auto r = run_liftmpi(kRanks, {"--workers", "2", "--json", "-", "2", "4", "3", "20", "20"});
    EXPECT_EQ(r.status, 0);
    const auto at = r.out.find("exiting\n{");
    ASSERT_NE(at, std::string::npos) << r.out;
    const json j = json::parse(r.out.substr(at + 8));
    EXPECT_EQ(j["check"], "passed");
    EXPECT_EQ(j["ranks"], kRanks);
}

// A FILE that cannot be written: one line, status 2 on every rank, and nothing of the run.
TEST(LiftmpiJson, UnwritableFileStopsEveryRankBeforeTheRun) {
    const std::string missing = testing::TempDir() + "no_such_folder_" + std::to_string(getpid()) + "/r.json";
    const auto r = run_liftmpi(kRanks, {"--json", missing, "4", "3", "20", "20"}, RankSetup{true});
    EXPECT_EQ(r.out, "liftmpi: cannot write the JSON record to " + missing + ": No such file or directory.\n");
    EXPECT_EQ(r.rank_status, std::vector<int>(kRanks, 2));
}

}  // namespace
}  // namespace lift
