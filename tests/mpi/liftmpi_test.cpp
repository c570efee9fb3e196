// liftmpi run under mpirun as a user runs it: its lines against liftpar's for the same
// problem, and the way every rank ends.
#include "tests/mpi/mpirun.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::liftpar_lines_of;
using test::lines_of;
using test::lines_without_times;
using test::MpiRun;
using test::RankSetup;
using test::run_liftmpi;
using test::run_program;

// Two worker threads per rank keep the machine free for the other tests.
const std::vector<std::string> kWorkers = {"--workers", "2"};

std::vector<std::string> with_workers(std::vector<std::string> args) {
    args.insert(args.begin(), kWorkers.begin(), kWorkers.end());
    return args;
}

constexpr const char* kCheckLine = "CHECK: lifted f and g equal the factors of A";

struct Problem {
    std::vector<std::string> args;  // NumCores n d #f #g p
    const char* what;
};

// Lifted problems of every kind of prime, and shapes where a rank owns no kept monomial: g = x1
// and f of two terms (4 1 2 1: rank 0 of three owns none), g = x1^2 and f of four terms whose
// kept parts repeat (5 2 4 1: rank 1 of three owns none).
const Problem kProblems[] = {
    {{"3", "3", "4", "60", "40"}, "n = 3: the product and no lifting"},
    {{"2", "4", "1", "2", "1"}, "two pair products: rank 0 of three owns none"},
    {{"2", "5", "2", "4", "1"}, "kept parts that repeat: rank 1 of three owns none"},
    {{"2", "4", "1", "3", "3", "1000003"}, "a few kept monomials"},
    {{"2", "5", "3", "40", "30"}, "p = 2^31 - 1"},
    {{"4", "6", "3", "120", "160", "6269010681299730433"}, "p = 0x5700000000000001"},
    {{"2", "9", "7", "500", "500", "6269010681299730433"}, "batches of several messages of 8-byte sums"},
    {{"3", "9", "4", "150", "150", "3221225473"}, "p = 0xc0000001"},
};

TEST(Liftmpi, PrintsLiftparLinesOnEveryNumberOfRanks) {
    // Ranks, and the environment of rank 0: small batches and grants one batch ahead make many
    // messages of a few images each.
    const struct {
        int ranks;
        std::vector<std::string> env;
    } kRuns[] = {{1, {}}, {2, {}}, {3, {}}, {3, {"LIFTMPI_BATCH=3", "LIFTMPI_AHEAD=1"}}};
    for (const Problem& k : kProblems) {
        SCOPED_TRACE(k.what);
        const auto par = run_program(LIFTPAR_PATH, with_workers(k.args));
        ASSERT_EQ(par.status, 0) << par.out;
        auto want = lines_without_times(par.out);
        const bool lifted = std::count(want.begin(), want.end(), kCheckLine) == 1;
        for (const auto& r : kRuns) {
            SCOPED_TRACE("ranks=" + std::to_string(r.ranks) + (r.env.empty() ? "" : " " + r.env[0]));
            const MpiRun run = run_liftmpi(r.ranks, with_workers(k.args), RankSetup{false, "", r.env});
            EXPECT_EQ(run.status, 0) << run.out;
            const auto got = liftpar_lines_of(run.out, r.ranks);
            EXPECT_EQ(got, want) << run.out;
            if (lifted) {
                EXPECT_EQ(std::count(got.begin(), got.end(), kCheckLine), 1);
            }
        }
    }
}

// Runs that end other than with a passed check: the message once, and the same documented status
// on every rank.
TEST(Liftmpi, EveryRankEndsWithTheRunsStatus) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // lines the output holds one after another, each once
        int status;
        std::vector<std::string> env = {};
    } kCases[] = {
        // A parameter out of range: refused before any work.
        {with_workers({"2", "17"}),
         {"NumCores = 2;", "MPI ranks = 3;", "The number of variables n=17 is out of range: at most 16."},
         1},
        {with_workers({"2", "1"}),
         {"NumCores = 2;", "MPI ranks = 3;", "The number of variables must be at least 2."},
         1},
        // A malformed runtime option.
        {{"--workers", "x", "2", "5"},
         {"liftmpi: --workers needs a positive number of threads, got 'x'. usage: liftmpi [--workers N] "
          "[--json FILE] [--seed S] [--problem FILE] [--write-factors FILE] [NumCores [n [d [#f [#g [p]]]]]]"},
         2},
        // Over Z_7 the first of three images cannot be lifted. With one image per batch and one
        // batch ahead the ranks have made image 2 and wait for the grant of image 3: rank 0 stops
        // them and takes in image 2 before the run ends. With the batches of the engine all three
        // images are one batch.
        {with_workers({"2", "6", "4", "20", "20", "7"}),
         {"HenselLift2 failed!", "CHECK NOT RUN: QLIFT stopped: the Hensel lifting of one of its images failed",
          "n=6  d=4  t=20  NumCores = 2;", "#f=20  #g=20  #a=398", "exiting"},
         0,
         {"LIFTMPI_BATCH=1", "LIFTMPI_AHEAD=1"}},
        {with_workers({"2", "6", "4", "20", "20", "7"}),
         {"HenselLift2 failed!", "CHECK NOT RUN: QLIFT stopped: the Hensel lifting of one of its images failed",
          "n=6  d=4  t=20  NumCores = 2;", "#f=20  #g=20  #a=398", "exiting"},
         0},
        // Over Z_5 every choice of points collides: the ranks are told before they prepare.
        {with_workers({"3", "5", "3", "300", "300", "5"}), {"QLIFT  FAILED"}, 0},
        // Over Z_101 the image of g misses a monomial of g: the lifted g is wrong, the check says so.
        {with_workers({"3", "5", "2", "30", "30", "101"}),
         {"QLIFT: memory cleanup done", "CHECK FAILED: lifted f and g differ from the factors of A",
          "n=5  d=2  t=27  NumCores = 3;"},
         1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        const MpiRun run = run_liftmpi(3, c.args, RankSetup{true, "", c.env});
        const auto lines = lines_of(run.out);
        EXPECT_NE(std::search(lines.begin(), lines.end(), c.lines.begin(), c.lines.end()), lines.end()) << run.out;
        for (const auto& l : c.lines) EXPECT_EQ(std::count(lines.begin(), lines.end(), l), 1) << l;
        EXPECT_EQ(run.rank_status, std::vector<int>(3, c.status)) << run.out;
        const MpiRun plain = run_liftmpi(3, c.args, RankSetup{false, "", c.env});
        EXPECT_EQ(plain.status, c.status) << plain.out;
    }
}

}  // namespace
}  // namespace lift
