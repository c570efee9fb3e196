/*
 * Starts a child program under the limits a test asks for and gathers what it prints and how it
 * ends. The arguments and environment are laid out before the fork; the child then only applies
 * its setup and calls execve, and the parent keeps the read ends of the pipes. One poll loop
 * drains both pipes until each reaches its end or the time limit passes, and only then is the
 * child reaped for its status. Reading has to come before waiting, since a child blocked on a full
 * pipe would never exit.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lift::test {

namespace {

// The environment with setup's entries in place of those of the same name.
std::vector<std::string> environment(const ChildSetup& setup) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the '=', so an entry A=1 in setup drops an inherited A=0 but
        // leaves AB=0 alone.
        for (const auto& s : setup.env) replaced = replaced || s.substr(0, s.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), setup.env.begin(), setup.env.end());
    return env;
}

// The pointers refer into the given strings, so that vector must outlive the result and stay
// unchanged; the closing null is the end mark execve looks for.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> v;
    for (auto& s : strings) v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

// In the child, between fork and execve: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, const ChildSetup& setup, int out,
                             int err) {
    // The copies made by dup2 lose the close-on-exec flag, so descriptors 1 and 2 survive execve
    // while the pipe ends they came from are closed by it.
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(kNotStarted);
    if (setup.time_limit_seconds > 0 && setpgid(0, 0) != 0) _exit(kNotStarted);
    if (!setup.cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : setup.cpus) CPU_SET(c, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(kNotStarted);
    }
    // An ignored signal stays ignored across execve, so a write to the readerless pipe fails with
    // EPIPE instead of killing the program.
    if (setup.stdout_unread) signal(SIGPIPE, SIG_IGN);
    if (setup.address_space) {
        const rlimit lim{*setup.address_space, *setup.address_space};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(kNotStarted);
    }
    if (setup.threads) {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kFreshUser) != 0 || setuid(kFreshUser) != 0))
            _exit(kNotStarted);
        const rlimit lim{*setup.threads, *setup.threads};
        if (setrlimit(RLIMIT_NPROC, &lim) != 0) _exit(kNotStarted);
    }
    execve(path, argv, envp);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(kNotStarted);
}

}  // namespace

pid_t spawn_program(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup, int* out_fd,
                    int* err_fd) {
    std::vector<std::string> argv_s{path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = environment(setup);
    const std::vector<char*> argv = pointers(argv_s), envp = pointers(env_s);

    int out[2] = {-1, -1}, err[2];
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (!setup.stdout_path.empty()) {
        // Without O_CREAT the file must already exist, and without O_TRUNC its old content is not
        // cleared.
        out[1] = open(setup.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (out[1] < 0) throw std::runtime_error("cannot open " + setup.stdout_path);
    } else {
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (setup.stdout_unread) {
            close(out[0]);
            out[0] = -1;
        }
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(path.c_str(), argv.data(), envp.data(), setup, out[1], err[1]);
    // The parent must give up its write ends, or the pipes would never report end of file and the
    // loop in run_program would not finish.
    close(out[1]);
    close(err[1]);
    *out_fd = out[0];
    *err_fd = err[0];
    return pid;
}

int wait_program(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args) {
    return run_program(path, args, ChildSetup{});
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup) {
    int out = -1, err = -1;
    const pid_t pid = spawn_program(path, args, setup, &out, &err);
    RunResult r{"", "", -1};
    // With standard output sent elsewhere, out is -1; poll skips negative descriptors, so one
    // array serves both cases and open starts at 1.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sink[2] = {&r.out, &r.err};
    int open = out >= 0 ? 2 : 1;
    char buf[65536];
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(setup.time_limit_seconds);
    while (open > 0) {
        int wait_ms = -1;
        if (setup.time_limit_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                r.timed_out = true;
                // The negative id addresses the whole process group that exec_child set up, so the
                // child's own children die too.
                kill(-pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left);
        }
        if (poll(fds, 2, wait_ms) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable because data may remain after the writer has gone; read
            // hands that out first and returns 0 only afterwards.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sink[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Descriptors are still open here only if the loop was left early, by the time limit or a
    // failed poll.
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    r.status = wait_program(pid);
    return r;
}

}  // namespace lift::test
