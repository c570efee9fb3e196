// Runs a program with an argument vector (no shell) and collects its standard output.
#pragma once

#include "tests/support/output_lines.hpp"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lift::test {

struct RunResult {
    std::string out;         // standard output
    std::string err;         // standard error
    int status;              // exit status, or 128 + signal number
    bool timed_out = false;  // the child outlasted its time limit and was killed (SIGKILL)
};

// What the child gets besides its arguments.
struct ChildSetup {
    std::optional<std::uint64_t> address_space = std::nullopt;  // RLIMIT_AS in bytes
    // RLIMIT_NPROC: the threads the child may have. The limit binds only users other than root,
    // so a test run as root runs the child as a user id that owns no process (kFreshUser).
    std::optional<std::uint64_t> threads = std::nullopt;
    std::vector<std::string> env = {};  // NAME=VALUE, replacing NAME in the environment
    std::string stdout_path = "";       // standard output to this file instead of a pipe
    bool stdout_unread = false;         // standard output a pipe nobody reads (gone), SIGPIPE ignored
    std::vector<int> cpus = {};         // the processors the child may run on; empty: as the parent
    // A bound on the child's run in seconds (0: none). The child leads a process group of its
    // own, all of which is killed (SIGKILL) when the bound passes: a hang fails a test instead
    // of holding it.
    int time_limit_seconds = 0;
};

// The user id a child limited in threads runs as when the test runs as root.
inline constexpr uid_t kFreshUser = 54321;

// The exit status of a child whose program could not be started (execve failed).
inline constexpr int kNotStarted = 127;

RunResult run_program(const std::string& path, const std::vector<std::string>& args);
RunResult run_program(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup);

// Starts the program with standard output and standard error on pipes whose read ends it
// returns (-1 for a standard output that setup sends elsewhere); throws when it cannot.
pid_t spawn_program(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup, int* out_fd,
                    int* err_fd);

// Waits for the child; its exit status, or 128 + signal number.
int wait_program(pid_t pid);

}  // namespace lift::test
