// The fatal errors of both programs, run end to end under limits the test sets in the child:
// always their one line and status 1, never a signal, however often they are repeated.
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::ChildSetup;
using test::kSanitizerOptions;
using test::lines_of;
using test::run_program;

constexpr int kRepeats = 20;  // enough to catch a race between the end and the worker threads

// "out of memory: N bytes requested"
bool out_of_memory_line(const std::string& line) {
    const std::string head = "out of memory: ", tail = " bytes requested";
    if (!line.starts_with(head) || !line.ends_with(tail) || line.size() == head.size() + tail.size()) return false;
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(head.size()),
                       line.end() - static_cast<std::ptrdiff_t>(tail.size()),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "cannot start 64 worker threads: pthread_create has failed: <reason>"
bool cannot_start_line(const std::string& line) {
    const std::string head = "cannot start 64 worker threads: pthread_create has failed: ";
    return line.starts_with(head) && line.size() > head.size();
}

struct FatalCase {
    const char* what;
    bool par;
    std::vector<std::string> args;
    std::uint64_t address_space_kb;  // the limit of a plain build
    int largest_mb;                  // under a sanitizer (which needs the address space): the
                                     // largest allocation that succeeds
    bool (*last_line)(const std::string&);
};

// Out of memory inside QLIFT: for d = 255 its slot tables take about 2 GB of address space in
// rows of about 2 MB (within the estimate of the run's memory, which counts what the run
// touches), and with 64 pieces at n = 6 its image buffers need more than 4 GB, while the worker
// threads wait for work.
const FatalCase kOutOfMemoryCases[] = {
    {"liftseq", false, {"4", "255", "30", "30"}, 1000000, 1, out_of_memory_line},
    {"liftpar, one worker", true, {"--workers", "1", "5", "4", "255", "30", "30"}, 1000000, 1, out_of_memory_line},
    {"liftpar, five workers", true, {"--workers", "5", "5", "4", "255", "30", "30"}, 1000000, 1, out_of_memory_line},
    {"liftpar, 64 workers", true, {"--workers", "64", "64", "6", "255", "30", "30"}, 4000000, 1, out_of_memory_line},
};

ChildSetup memory_limit(const FatalCase& c) {
    ChildSetup setup;
    if (kSanitizerOptions == nullptr) {
        setup.address_space = c.address_space_kb * 1024;
    } else {
        const std::string name = kSanitizerOptions;
        const char* now = std::getenv(name.c_str());
        setup.env.push_back(name + "=" + (now != nullptr ? std::string(now) + ":" : "") +
                            "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(c.largest_mb));
    }
    return setup;
}

// Standard error less the sanitizer's own note on an allocation it refused.
std::string without_sanitizer_warnings(const std::string& err) {
    std::string kept;
    for (const auto& line : lines_of(err))
        if (kSanitizerOptions == nullptr || line.find("Sanitizer failed to allocate") == std::string::npos)
            kept += line + "\n";
    return kept;
}

std::string program(bool par) { return par ? LIFTPAR_PATH : LIFTSEQ_PATH; }

// Runs c kRepeats times; every run ends with the line and status 1. Returns the first output.
void expect_fatal_every_time(const FatalCase& c, const ChildSetup& setup) {
    std::map<int, int> statuses;  // status -> runs
    for (int run = 0; run < kRepeats; ++run) {
        const auto r = run_program(program(c.par), c.args, setup);
        ++statuses[r.status];
        const auto lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty()) << "run " << run << ": no output, status " << r.status << "\n" << r.err;
        EXPECT_TRUE(c.last_line(lines.back())) << "run " << run << ": " << lines.back();
        EXPECT_EQ(without_sanitizer_warnings(r.err), "") << "run " << run;
        if (r.status != 1) ADD_FAILURE() << "run " << run << " ended with status " << r.status << "\n" << r.out;
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{1, kRepeats}}));
}

TEST(FatalErrors, OutOfMemoryInsideTheLiftingEveryTime) {
    for (const FatalCase& c : kOutOfMemoryCases) {
        SCOPED_TRACE(c.what);
        expect_fatal_every_time(c, memory_limit(c));
    }
}

// The lines printed before the failure are all there, in order, before the message.
TEST(FatalErrors, OutOfMemoryComesAfterTheLinesBeforeIt) {
    const FatalCase& c = kOutOfMemoryCases[0];
    const auto r = run_program(program(false), c.args, memory_limit(c));
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "n=4  d=255  #f=30  #g=30");
    EXPECT_EQ(lines[1], "p := 2147483647;");
    EXPECT_NE(r.out.find("\nQLIFT:  j=4  n=1  p=2147483647  alpha=3  NumCores=1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

// A task runtime that cannot start its worker threads: "cannot start N worker threads: ..." and
// status 1, before the run begins. The threads are refused for want of address space for their
// stacks, or by a limit on the number of threads. The limit stays away from those that leave
// less than a small allocation after the last stack that fits (within about 80 KB below 100 MB
// for liftpar now, every stack's size apart): there a starting worker's first allocation can
// fail before the next stack does, and the run ends "out of memory".

TEST(FatalErrors, WorkerThreadsThatCannotStartEveryTime) {
    const FatalCase c{"64 workers in 98 MB", true, {"--workers", "64", "8", "12", "5", "300", "300"}, 98000, 0,
                      cannot_start_line};
    if (kSanitizerOptions != nullptr) GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
    expect_fatal_every_time(c, memory_limit(c));
    const auto r = run_program(program(true), c.args, memory_limit(c));
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;  // nothing of the run
}

TEST(FatalErrors, WorkerThreadsBeyondTheThreadLimitEveryTime) {
    const FatalCase c{"64 workers, 8 threads allowed",
                      true,
                      {"--workers", "64", "8", "12", "5", "300", "300"},
                      0,
                      0,
                      cannot_start_line};
    ChildSetup setup;
    setup.threads = 8;
    const auto probe = run_program(program(true), {"--workers", "64", "--help"}, setup);
    if (probe.status == test::kNotStarted)
        GTEST_SKIP() << "the program cannot be run as another user (a folder on its path is closed to others)";
    expect_fatal_every_time(c, setup);
}

}  // namespace
}  // namespace lift
