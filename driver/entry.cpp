#include "driver/entry.hpp"

#include "driver/args.hpp"

#include "base/fatal.hpp"
#include "runtime/task.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

std::atomic<int> task_threads{1};
int output_errno = 0;  // why standard output failed, once it has

// Standard output's buffer, static so that not even the first line needs the heap.
char out_buffer[1 << 16];

[[noreturn]] void on_terminate() noexcept { end_with_exception(std::current_exception()); }

[[noreturn]] void on_new_failure() { fatal_error("out of memory"); }

int report_output_error() {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name(), std::strerror(output_errno));
    return 1;
}

}  // namespace

void prepare_process() {
    std::setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
    std::set_new_handler(on_new_failure);
    std::set_terminate(on_terminate);
}

void set_task_threads(int threads) noexcept { task_threads = threads; }

void end_with_exception(std::exception_ptr e) noexcept {
    char line[512];
    try {
        if (e) std::rethrow_exception(e);
        fatal_error("internal error: the run was ended without an exception");
    } catch (const std::bad_alloc&) {
        fatal_error("out of memory");
    } catch (const std::exception& x) {
        // oneTBB reports a worker thread it cannot create as "pthread_create has failed: <reason>".
        if (std::strstr(x.what(), "pthread_create") != nullptr)
            std::snprintf(line, sizeof line, "cannot start %d worker threads: %s", task_threads.load(), x.what());
        else
            std::snprintf(line, sizeof line, "internal error: %s", x.what());
        fatal_error(line);
    } catch (...) {
        fatal_error("internal error: an unknown exception");
    }
}

bool output_failed() noexcept {
    if (!std::ferror(stdout)) return false;
    if (output_errno == 0) output_errno = errno != 0 ? errno : EIO;
    return true;
}

int finish_output(int status) {
    // The error of the write that failed is the reason: a failed line leaves it in errno,
    // unless a later call changed it; the flush of what is left gives one of its own.
    if (output_failed()) return report_output_error();
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (output_errno == 0) output_errno = errno != 0 ? errno : EIO;
    return report_output_error();
}

}  // namespace LIFT_BUILD
}  // namespace lift
