// Standard output of both programs: line-buffered into a pipe, and a write error reported.
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::ChildSetup;
using test::lines_of;
using test::run_program;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads fd into *text until it holds a complete line that starts with `head`, the pipe ends or
// `patience` passes; true when the line came.
bool read_until_line(int fd, const std::string& head, std::string* text, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    char buf[4096];
    for (;;) {
        const std::size_t at = text->starts_with(head) ? 0 : text->find("\n" + head);
        if (at != std::string::npos && text->find('\n', at + 1) != std::string::npos) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        text->append(buf, static_cast<std::size_t>(n));
    }
}

// liftseq 5 100 30 30 prints its first image line within a fraction of a second and then
// lifts that image for seconds: killed right after the line, the run leaves every line up to
// it in the pipe, the image line whole.
TEST(StandardOutput, LinesReachAPipeAsTheyArePrinted) {
    for (bool par : {false, true}) {
        SCOPED_TRACE(par ? "liftpar" : "liftseq");
        std::vector<std::string> args = {"5", "100", "30", "30"};
        if (par) args.insert(args.begin(), "1");
        int out = -1, err = -1;
        const pid_t pid = test::spawn_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args, ChildSetup{}, &out, &err);
        std::string text;
        const bool seen = read_until_line(out, "QLIFT: image 1 of ", &text, std::chrono::seconds(120));
        int status = 0;
        const bool running = waitpid(pid, &status, WNOHANG) == 0;
        kill(pid, SIGKILL);
        const int end = running ? test::wait_program(pid) : -1;
        close(out);
        close(err);
        ASSERT_TRUE(seen) << text;
        ASSERT_TRUE(running) << "the run ended before its first image line was read";
        EXPECT_EQ(end, 128 + SIGKILL);
        const auto lines = lines_of(text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[par ? 1 : 0], "n=5  d=100  #f=30  #g=30");
        EXPECT_TRUE(lines.back().starts_with("QLIFT: image 1 of ") && lines.back().find("  #gk=") != std::string::npos)
            << lines.back();
    }
}

// A full device, and a pipe whose reader is gone (SIGPIPE ignored): one line on standard error,
// status 1, and the run stops at its parameter lines: its record shows no problem built.
TEST(StandardOutput, WriteErrorsEndTheRunWithStatusOne) {
    const struct {
        const char* what;
        ChildSetup setup;
        const char* reason;
    } kCases[] = {
        {"/dev/full", ChildSetup{.stdout_path = "/dev/full"}, "No space left on device"},
        {"a pipe nobody reads", ChildSetup{.stdout_unread = true}, "Broken pipe"},
    };
    const std::string record = testing::TempDir() + "output_test_" + std::to_string(getpid()) + ".json";
    for (const auto& c : kCases) {
        for (bool par : {false, true}) {
            SCOPED_TRACE(std::string(par ? "liftpar " : "liftseq ") + c.what);
            std::vector<std::string> args = {"--json", record, "9", "7", "3000", "3000"};
            if (par) args.insert(args.begin() + 2, "2");
            const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args, c.setup);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      std::string(par ? "liftpar" : "liftseq") + ": cannot write standard output: " + c.reason + "\n");
            const auto j = nlohmann::json::parse(slurp(record));
            EXPECT_EQ(j["exit_status"], 1);
            EXPECT_TRUE(j["terms"]["A"].is_null()) << j.dump();
            EXPECT_EQ(j["params"]["nf"], 3000);
        }
    }
    std::remove(record.c_str());
    // The help text and a refused command line report it as well.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"1"}}) {
        const auto r = run_program(LIFTSEQ_PATH, args, ChildSetup{.stdout_path = "/dev/full"});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "liftseq: cannot write standard output: No space left on device\n") << args[0];
    }
}

}  // namespace
}  // namespace lift
