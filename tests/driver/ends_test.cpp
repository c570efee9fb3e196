// Every run ends, with the status and the record it should, on the machines and under the
// conditions users have: one allowed processor or two, a record file that cannot be written, a
// signal after the last line, a problem beyond the machine's memory.
#include "driver/memory.hpp"
#include "tests/support/printed_figures.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

using nlohmann::json;
using test::ChildSetup;
using test::kSanitizerOptions;
using test::lines_of;
using test::run_program;

std::string temp_file(const std::string& name) {
    return testing::TempDir() + "ends_test_" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first `count` processors this test may run on (fewer when it has fewer).
std::vector<int> allowed_cpus(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cpus.size()) < count; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

constexpr int kTimeLimit = 300;  // seconds: far beyond any of these runs, also under a sanitizer

struct AffinityCase {
    bool par;
    int cpus;  // allowed processors
    int workers;
};

// More worker threads than allowed processors: the task runtime must end all the same (it hung
// in its end on one processor with two threads or more).
const AffinityCase kAffinityCases[] = {
    {true, 1, 2},
    {true, 1, 15},
#if !defined(__SANITIZE_THREAD__)
    // 256 threads on one processor: under ThreadSanitizer their start alone takes minutes.
    {true, 1, 256},
#endif
    {true, 2, 8},
    {true, 1, 0},  // 0: no --workers, the affinity's one thread
    {false, 1, 1},
};

TEST(EveryRunEnds, UnderAnyAffinity) {
    constexpr int kRepeats = 3;
    for (const AffinityCase& c : kAffinityCases) {
        ChildSetup setup;
        setup.cpus = allowed_cpus(c.cpus);
        if (static_cast<int>(setup.cpus.size()) < c.cpus) continue;  // a machine with fewer processors
        setup.time_limit_seconds = kTimeLimit;
        std::vector<std::string> args;
        if (c.par && c.workers > 0) args = {"--workers", std::to_string(c.workers)};
        if (c.par) args.emplace_back("3");
        for (const char* a : {"6", "4", "200", "180"}) args.emplace_back(a);
        SCOPED_TRACE(std::string(c.par ? "liftpar" : "liftseq") + " on " + std::to_string(c.cpus) +
                     " processors, --workers " + std::to_string(c.workers));
        for (int run = 0; run < kRepeats; ++run) {
            const auto r = run_program(c.par ? LIFTPAR_PATH : LIFTSEQ_PATH, args, setup);
            ASSERT_FALSE(r.timed_out) << "run " << run << " did not end; its output:\n" << r.out;
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const auto lines = lines_of(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "exiting");
        }
    }
}

// An older record never survives a run that ends early, and a record is never left saying 0
// for a run that ended otherwise.
TEST(EveryRunEnds, FatalErrorBeforeTheRunLeavesNoOlderRecord) {
    if (kSanitizerOptions != nullptr) GTEST_SKIP() << "a sanitizer needs the address space that is limited here";
    const std::string path = temp_file("old.json");
    for (int run = 0; run < 10; ++run) {
        std::ofstream(path) << "{\"old\": 1}\n";
        ChildSetup setup;
        setup.address_space = std::uint64_t{20000} << 10;  // too little for three thread stacks
        const auto r = run_program(LIFTPAR_PATH, {"--workers", "3", "--json", path, "3", "6", "4", "50", "50"}, setup);
        EXPECT_EQ(r.status, 1);
        const auto lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("cannot start 3 worker threads: ", 0), 0u) << lines.back();
        EXPECT_EQ(slurp(path), "") << "run " << run;
    }
    std::filesystem::remove(path);
}

// A record file that opens but takes no data is refused before the run: one line, status 2.
TEST(EveryRunEnds, UnwritableRecordFileRefusedBeforeTheRun) {
    for (const char* file : {"/dev/full", "/proc/version"}) {
        if (!std::filesystem::exists(file)) continue;
        for (bool par : {false, true}) {
            SCOPED_TRACE(std::string(par ? "liftpar " : "liftseq ") + file);
            const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, {"--json", file, "4", "3", "20", "20"});
            EXPECT_EQ(r.status, 2);
            const auto lines = lines_of(r.out);
            ASSERT_EQ(lines.size(), 1u) << r.out;
            EXPECT_EQ(
                lines[0].rfind(
                    std::string(par ? "liftpar" : "liftseq") + ": cannot write the JSON record to " + file + ": ", 0),
                0u)
                << lines[0];
        }
    }
}

// SIGTERM and SIGINT right after the last line: the process ends by the signal and leaves the
// file empty, or ends with its status and the record says that status.
TEST(EveryRunEnds, SignalAfterTheLinesLeavesNoFalseRecord) {
    const std::string path = temp_file("signal.json");
    std::map<std::string, int> outcomes;
    for (int sig : {SIGTERM, SIGINT}) {
        for (int run = 0; run < 5; ++run) {
            int out = -1, err = -1;
            const pid_t pid =
                test::spawn_program(LIFTSEQ_PATH, {"--json", path, "8", "6", "2000", "2000"}, ChildSetup{}, &out, &err);
            std::string text;
            char buf[4096];
            ssize_t n = 0;
            while (text.find("\nexiting\n") == std::string::npos && (n = read(out, buf, sizeof buf)) > 0)
                text.append(buf, static_cast<std::size_t>(n));
            kill(pid, sig);
            while (read(out, buf, sizeof buf) > 0) {
            }
            close(out);
            close(err);
            const int status = test::wait_program(pid);
            const std::string record = slurp(path);
            if (record.find_first_not_of(" \n") == std::string::npos) {
                ++outcomes["empty record, status " + std::to_string(status)];
                continue;
            }
            const json j = json::parse(record);
            EXPECT_EQ(j["exit_status"], status) << "signal " << sig << ", run " << run;
            ++outcomes["record of status " + std::to_string(status)];
        }
    }
    for (const auto& [what, count] : outcomes) std::printf("  %s: %d runs\n", what.c_str(), count);
    std::filesystem::remove(path);
}

// A problem whose memory the machine cannot give is refused up front: one line, status 1, and
// a record that says why.
TEST(EveryRunEnds, ProblemBeyondTheMachinesMemoryIsRefused) {
    const std::string path = temp_file("memory.json");
    const std::string head = "The problem needs about 140711.7 GB of memory, more than the ";
    const std::string tail = std::string(" this machine has available. ") + kMoreMachines;
    for (bool par : {false, true}) {
        SCOPED_TRACE(par ? "liftpar" : "liftseq");
        std::vector<std::string> args = {"--json", path};
        if (par) args.emplace_back("2");
        for (const char* a : {"4", "16383", "30", "30"}) args.emplace_back(a);
        const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args);
        EXPECT_EQ(r.status, 1);
        auto lines = lines_of(r.out);
        if (par) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "NumCores = 2;");
            lines.erase(lines.begin());
        }
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_TRUE(lines[0].starts_with(head) && lines[0].ends_with(tail)) << lines[0];
        const json j = test::read_record(path);
        EXPECT_EQ(j["error"], lines[0]);
        EXPECT_EQ(j["exit_status"], 1);
        EXPECT_TRUE(j["terms"]["A"].is_null());
    }
    std::filesystem::remove(path);
}

TEST(MemoryEstimate, RefusalLines) {
    EXPECT_EQ(
        check_memory(3e9, 3e9, 1, 2e9, kMoreMachines),
        std::string("The problem needs about 3.0 GB of memory, more than the 2.0 GB this machine has available. ") +
            kMoreMachines);
    EXPECT_EQ(check_memory(2e9, 1.25e9, 3, 4e9, ""),
              "The problem needs about 2.0 GB of memory per process, 4.5 GB for the 3 processes on this machine, more "
              "than the 4.0 GB this machine has available.");
    EXPECT_EQ(check_memory(2e9, 1e9, 3, 4e9, ""), "");                        // exactly what there is
    EXPECT_EQ(check_memory(3e20, 3e20, 1, std::nullopt, kMoreMachines), "");  // unknown: never refused
}

// The estimate against the peak the programs record, on problems where A, the degrees, or
// neither dominate: within a factor of two, and where A dominates above the peak (A and its
// prepared copy are what the estimate counts exactly).
TEST(MemoryEstimate, WithinTwiceThePeakOfARun) {
    if (kSanitizerOptions != nullptr) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    const std::string path = temp_file("estimate.json");
    struct Problem {
        Params prm;
        bool a_dominates;
    };
    const Problem kProblems[] = {
        {{1, 9, 7, 1500, 1500, 2147483647}, true},           // A: 2.2 M terms
        {{1, 8, 6, 2000, 2000, 9223372036854775783}, true},  // A above 2^32: 64-bit words
        {{1, 4, 160, 30, 30, 2147483647}, false},            // the degrees
        {{1, 6, 6, 300, 300, 2147483647}, false},            // small: the process itself
    };
    for (const auto& [prm, a_dominates] : kProblems) {
        const std::vector<std::string> args = {"--json",
                                               path,
                                               std::to_string(prm.n),
                                               std::to_string(prm.d),
                                               std::to_string(prm.nf),
                                               std::to_string(prm.ng),
                                               std::to_string(prm.p)};
        const auto r = run_program(LIFTSEQ_PATH, args);
        ASSERT_EQ(r.status, 0) << r.out;
        const double peak = test::read_record(path)["peak_rss_bytes"].get<double>();
        const double estimate = estimated_peak_bytes(prm);
        SCOPED_TRACE("liftseq " + args[2] + " " + args[3] + " " + args[4] + " " + args[5] + " " + args[6] + ": peak " +
                     std::to_string(peak) + ", estimate " + std::to_string(estimate));
        std::printf("  liftseq %s %s %s %s %s: peak %.1f MB, estimate %.1f MB\n", args[2].c_str(), args[3].c_str(),
                    args[4].c_str(), args[5].c_str(), args[6].c_str(), peak / 1e6, estimate / 1e6);
        EXPECT_LE(estimate, 2 * peak);
        EXPECT_LE(peak, 2 * estimate);
        if (a_dominates) {
            EXPECT_LE(peak, estimate);
        }
    }
    std::filesystem::remove(path);
}

// The record's peak is the program's own, however much its parent holds (getrusage would give
// the parent's).
TEST(EveryRunEnds, PeakMemoryIsTheProgramsOwn) {
    constexpr std::size_t kParentBytes = std::size_t{300} << 20;
    std::vector<char> held(kParentBytes, 1);
    for (std::size_t i = 0; i < held.size(); i += 4096) held[i] = static_cast<char>(1 + (i >> 12) % 100);
    const std::string path = temp_file("peak.json");
    const auto r = run_program(LIFTSEQ_PATH, {"--json", path, "6", "6", "300", "300"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto peak = test::read_record(path)["peak_rss_bytes"].get<std::int64_t>();
    EXPECT_GT(peak, 1 << 20);
    EXPECT_LT(peak, static_cast<std::int64_t>(kParentBytes) / 2) << "the parent's memory";
    EXPECT_NE(held[4096], 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace lift
