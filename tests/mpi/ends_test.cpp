// Every liftmpi run ends, with the status it should: under mpirun's default binding (a core per
// rank, the rank's worker threads on it), with its output lost, and with too little memory on
// one rank or on all of them, where MPI's own set-up may stall.
#include "tests/mpi/mpirun.hpp"
#include "tests/support/printed_figures.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::kSanitizerOptions;
using test::lines_of;
using test::MpiRun;
using test::RankSetup;
using test::run_liftmpi;

constexpr int kTimeLimit = 300;  // seconds, far beyond any of these runs

RankSetup bounded(RankSetup setup = {}) {
    setup.child.time_limit_seconds = kTimeLimit;
    return setup;
}

TEST(LiftmpiEnds, UnderTheDefaultBinding) {
    struct Case {
        int ranks;
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {2, {"--workers", "2", "3", "6", "4", "200", "180", "0"}},
        {3, {"--workers", "2", "3", "6", "4", "200", "180", "0"}},
        {2, {"3", "6", "4", "200", "180"}},  // the workers of the rank's binding
    };
    for (const Case& c : kCases) {
        RankSetup setup = bounded();
        setup.default_binding = true;
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::to_string(c.ranks) + " ranks, run " + std::to_string(run));
            const MpiRun r = run_liftmpi(c.ranks, c.args, setup);
            ASSERT_FALSE(r.timed_out) << "mpirun did not end; rank 0's lines:\n" << r.out;
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const auto lines = lines_of(r.out);
            ASSERT_FALSE(lines.empty()) << r.err;
            EXPECT_EQ(lines.back(), "exiting");
        }
    }
}

// Rank 0 writes its lines itself beside mpirun, so a lost line is its own write error: status 1
// from every rank and a record that says so.
TEST(LiftmpiEnds, LostOutputIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string path = testing::TempDir() + "liftmpi_ends_" + std::to_string(getpid()) + ".json";
    RankSetup setup = bounded();
    setup.child.stdout_path = "/dev/full";
    const MpiRun r = run_liftmpi(2, {"--workers", "2", "--json", path, "2", "4", "3", "50", "50"}, setup);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("liftmpi: cannot write standard output: No space left on device"), std::string::npos) << r.err;
    const auto j = test::read_record(path);
    EXPECT_EQ(j["exit_status"], 1);
    std::filesystem::remove(path);
}

// The lines a rank short of memory may end the run with, as the shortage strikes: inside MPI's
// set-up (bounded by the set-up guard), at the watch's or the workers' start, or in the run.
bool shortage_line(const std::string& line) {
    for (const char* head : {"out of memory", "cannot start ", "the MPI set-up of the ranks did not complete within "})
        if (line.rfind(head, 0) == 0) return true;
    return false;
}

TEST(LiftmpiEnds, TooLittleMemoryOnOneRankOrAll) {
    if (kSanitizerOptions != nullptr) GTEST_SKIP() << "a sanitizer needs the address space that is limited here";
    struct Case {
        int rank;  // -1: all
        int kb;
    };
    std::vector<Case> cases;
    for (int kb : {200000, 220000, 240000})
        for (int rank : {1, -1}) cases.push_back({rank, kb});
    std::map<std::string, int> outcomes;
    for (int repeat = 0; repeat < 2; ++repeat) {
        std::vector<std::future<MpiRun>> runs;
        for (const Case& c : cases) {
            std::string limit = "ulimit -v " + std::to_string(c.kb) + "; ";
            if (c.rank >= 0)
                limit = "if [ \"$OMPI_COMM_WORLD_RANK\" = " + std::to_string(c.rank) + " ]; then " + limit + "fi; ";
            RankSetup setup = bounded();
            setup.before = limit;
            runs.push_back(std::async(std::launch::async, [setup] {
                return run_liftmpi(2, {"--workers", "2", "3", "6", "4", "200", "180", "0"}, setup);
            }));
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const Case& c = cases[k];
            SCOPED_TRACE("ulimit -v " + std::to_string(c.kb) + (c.rank < 0 ? " on every rank" : " on rank 1"));
            const MpiRun r = runs[k].get();
            ASSERT_FALSE(r.timed_out) << "mpirun did not end; rank 0's lines:\n" << r.out;
            const auto lines = lines_of(r.out);
            if (r.status == 0) {  // enough after all
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines.back(), "exiting");
                ++outcomes["a whole run"];
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            ASSERT_FALSE(lines.empty()) << r.err;
            EXPECT_TRUE(shortage_line(lines.back())) << r.out << r.err;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), shortage_line), 1) << r.out;
            ++outcomes[lines.back().substr(0, lines.back().find(':'))];
        }
    }
    for (const auto& [what, count] : outcomes) std::printf("  %s: %d runs\n", what.c_str(), count);
}

}  // namespace
}  // namespace lift
