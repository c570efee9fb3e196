#include "base/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lift {

namespace {

std::atomic<bool> ending{false};
std::atomic<FatalEnd> program_end{nullptr};
thread_local bool this_thread_ending = false;

}  // namespace

void set_fatal_end(FatalEnd end) noexcept { program_end.store(end); }

void claim_fatal_end() noexcept {
    if (this_thread_ending) std::_Exit(kFatalStatus);  // a fault while this thread ends the process
    this_thread_ending = true;
    if (!ending.exchange(true)) return;
    // Another thread is ending the process; it will end this thread too.
    for (;;) pause();
}

void print_fatal_line(const char* line) noexcept {
    // One locked write keeps the line whole while other threads print; the flush writes every
    // line before it first, in order. The lock is never released.
    flockfile(stdout);
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fatal_error(const char* line) noexcept {
    claim_fatal_end();  // returns to the first caller only
    if (const FatalEnd end = program_end.load()) end(line);
    print_fatal_line(line);
    std::_Exit(kFatalStatus);
}

}  // namespace lift
