// Fatal errors on one rank of a liftmpi run, end to end under mpirun with a limit set in that
// rank alone: the error's line printed once, as the last line, and every rank ended with
// status 1, however often it is repeated (the other ranks are computing, waiting in a
// reduction or a broadcast, or waiting for a grant when the error strikes).
#include "tests/mpi/mpirun.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::kSanitizerOptions;
using test::lines_of;
using test::MpiRun;
using test::RankSetup;
using test::run_liftmpi;

constexpr int kRanks = 3;

// "out of memory: N bytes requested", or "out of memory" when the standard library runs out.
bool out_of_memory_line(const std::string& line) {
    if (line == "out of memory") return true;
    const std::string head = "out of memory: ", tail = " bytes requested";
    if (!line.starts_with(head) || !line.ends_with(tail) || line.size() == head.size() + tail.size()) return false;
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(head.size()),
                       line.end() - static_cast<std::ptrdiff_t>(tail.size()),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// "cannot start 64 worker threads: pthread_create has failed: <reason>"
bool cannot_start_line(const std::string& line) {
    const std::string head = "cannot start 64 worker threads: pthread_create has failed: ";
    return line.starts_with(head) && line.size() > head.size();
}

struct FatalCase {
    const char* what;
    std::vector<std::string> args;
    int rank;                        // the rank under the limit; -1: every rank
    unsigned long address_space_kb;  // the limit of a plain build (ulimit -v)
    int largest_mb;                  // under a sanitizer (which needs the address space): the
                                     // largest allocation that succeeds; 0: not run there
    bool (*last_line)(const std::string&);
    int repeats;
};

// Rank 2's part of A for 9 7 6000 6000 takes two arrays of 96 MB: the others form theirs and
// wait in the reduction of the term counts. QLIFT on rank 0 with 64 pieces and d = 255 needs
// more than 2 GB for its 64 image buffers (tasks), in rows of about 2 MB, while the others wait
// for the grant of their next batch. 64 worker threads do not fit in 250 MB: on rank 1 while the others read the
// parameters, and on every rank at once.
const FatalCase kCases[] = {
    {"rank 2 out of memory in its part of A",
     {"--workers", "2", "2", "9", "7", "6000", "6000"},
     2,
     220000,
     64,
     out_of_memory_line,
     12},
    {"rank 0 out of memory in the lifting's tasks",
     {"--workers", "64", "64", "6", "255", "30", "30"},
     0,
     2000000,
     1,
     out_of_memory_line,
     12},
    {"rank 1 cannot start its worker threads",
     {"--workers", "64", "8", "9", "5", "300", "300"},
     1,
     250000,
     0,
     cannot_start_line,
     12},
    {"no rank can start its worker threads",
     {"--workers", "64", "8", "9", "5", "300", "300"},
     -1,
     250000,
     0,
     cannot_start_line,
     12},
};

// The shell commands that limit the case's rank. A plain build limits its address space, with
// one malloc arena so that the limit binds the large arrays and not the arenas of threads; a
// sanitizer build limits the largest allocation.
std::string limit_of(const FatalCase& c) {
    std::string limit;
    if (kSanitizerOptions == nullptr) {
        limit = "ulimit -v " + std::to_string(c.address_space_kb) + "; export MALLOC_ARENA_MAX=1; ";
    } else {
        const std::string name = kSanitizerOptions;
        limit = "export " + name + "=\"$" + name +
                ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(c.largest_mb) + "\"; ";
    }
    if (c.rank < 0) return limit;
    return "if [ \"$OMPI_COMM_WORLD_RANK\" = " + std::to_string(c.rank) + " ]; then " + limit + "fi; ";
}

// Each rank reports its own status: mpirun's SIGTERM to the ranks left once the first has
// ended (the ranks ignore it while they end) would cut the shell's report short.
RankSetup limited(const FatalCase& c) { return RankSetup{true, "trap '' TERM; " + limit_of(c), {}}; }

void expect_one_fatal_line(const MpiRun& run, const FatalCase& c, int repeat) {
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty()) << "run " << repeat << ": no output\n" << run.err;
    EXPECT_TRUE(c.last_line(lines.back())) << "run " << repeat << ": " << lines.back() << "\n" << run.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), c.last_line), 1) << "run " << repeat << "\n" << run.out;
    EXPECT_EQ(run.rank_status, std::vector<int>(kRanks, 1)) << "run " << repeat << "\n" << run.out << run.err;
}

// Runs of one case go 4 at a time: mpirun takes a second or two to end a job whose ranks ended
// without finalising MPI, and the load of the others varies the moment of the error.
constexpr int kAtOnce = 4;

TEST(LiftmpiFatal, OneLineAndStatusOneOnEveryRankEveryTime) {
    for (const FatalCase& c : kCases) {
        SCOPED_TRACE(c.what);
        if (kSanitizerOptions != nullptr && c.largest_mb == 0) continue;  // the limit is on address space
        for (int first = 0; first < c.repeats; first += kAtOnce) {
            std::vector<std::future<MpiRun>> runs;
            for (int k = first; k < std::min(c.repeats, first + kAtOnce); ++k)
                runs.push_back(
                    std::async(std::launch::async, [&c] { return run_liftmpi(kRanks, c.args, limited(c)); }));
            for (std::size_t k = 0; k < runs.size(); ++k)
                expect_one_fatal_line(runs[k].get(), c, first + static_cast<int>(k));
        }
    }
}

// mpirun itself ends with the status of the ranks; the --json file, which held an older record,
// is left empty: out of memory in the run, and worker threads that cannot start before it.
TEST(LiftmpiFatal, MpirunEndsWithStatusOneAndNoRecord) {
    for (const FatalCase* c : {&kCases[0], &kCases[2]}) {
        SCOPED_TRACE(c->what);
        if (kSanitizerOptions != nullptr && c->largest_mb == 0) continue;  // the limit is on address space
        const std::string path = testing::TempDir() + "liftmpi_fatal_" + std::to_string(getpid()) + ".json";
        std::ofstream(path) << "{\"old\": 1}\n";
        std::vector<std::string> args = {"--json", path};
        args.insert(args.end(), c->args.begin(), c->args.end());
        const RankSetup setup{false, limit_of(*c), {}};  // mpirun sees the ranks' own statuses
        const MpiRun run = run_liftmpi(kRanks, args, setup);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const auto lines = lines_of(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(c->last_line(lines.back())) << run.out;
        std::ifstream in(path);
        ASSERT_TRUE(in.good());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace lift
