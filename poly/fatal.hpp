// The end of the process on an error that no caller can handle: memory that cannot be had,
// the internal errors of the dense routines, a task runtime that cannot start its threads.
//
// fatal_error may be called from any thread, also while tasks run on others. It writes the
// lines printed so far and then its own line to standard output and ends the process at once
// with status 1 (std::_Exit): no destructor and no atexit handler runs, so nothing of the task
// runtime is torn down under threads that still use it, and a second fatal error on another
// thread waits for the first one's end instead of printing its own line. It allocates nothing.
#pragma once

namespace lift {

// The exit status of every fatal error.
inline constexpr int kFatalStatus = 1;

// Writes `line` and a newline to standard output after everything printed before, and ends the
// process with status kFatalStatus.
[[noreturn]] void fatal_error(const char* line) noexcept;

}  // namespace lift
