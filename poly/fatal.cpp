#include "poly/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lift {

namespace {

std::atomic<bool> ending{false};
thread_local bool this_thread_ending = false;

}  // namespace

void fatal_error(const char* line) noexcept {
    if (this_thread_ending) std::_Exit(kFatalStatus);  // a fault while printing the line itself
    this_thread_ending = true;
    if (ending.exchange(true)) {
        // Another thread is ending the process; it will end this thread too.
        for (;;) pause();
    }
    // One locked write keeps the line whole while other threads print; the flush writes every
    // line before it first, in order.
    flockfile(stdout);
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
    std::_Exit(kFatalStatus);
}

}  // namespace lift
