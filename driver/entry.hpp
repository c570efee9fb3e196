// The process around the driver, the same for both programs: standard output, the fatal
// errors that may strike anywhere, and the end of the output.
#pragma once

#include "runtime/build.hpp"

#include <exception>

namespace lift {
inline namespace LIFT_BUILD {

// Prepares the process before anything is printed: standard output becomes line-buffered (a
// log that is piped or redirected holds every line printed before an interruption); operator
// new without memory and any exception that reaches std::terminate (std::bad_alloc, a worker
// thread the task runtime cannot start, an internal error) end the process with their one line
// and status 1 (fatal_error) instead of an abort.
void prepare_process();

// The number of threads the task runtime is asked for, named by "cannot start N worker threads".
void set_task_threads(int threads) noexcept;

// The line for an exception that ended the run, and the end of the process with status 1.
[[noreturn]] void end_with_exception(std::exception_ptr e) noexcept;

// True when a line of standard output could not be written; the first time it sees that, it
// keeps errno as the reason.
[[nodiscard]] bool output_failed() noexcept;

// Finishes standard output after a run that ended with `status`. When any line could not be
// written (a full disk, a closed pipe) prints one line on standard error and returns 1;
// otherwise returns status.
[[nodiscard]] int finish_output(int status);

}  // namespace LIFT_BUILD
}  // namespace lift
