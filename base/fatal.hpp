// The end of the process on an error that no caller can handle: memory that cannot be had,
// the internal errors of the dense routines, a task runtime that cannot start its threads.
//
// fatal_error may be called from any thread, also while tasks run on others. It writes the
// lines printed so far and then its own line to standard output and ends the process at once
// with status 1 (std::_Exit): no destructor and no atexit handler runs, so nothing of the task
// runtime is torn down under threads that still use it, and a second fatal error on another
// thread waits for the first one's end instead of printing its own line. It allocates nothing.
//
// A program whose processes must end together (liftmpi's ranks) sets its own end of the
// process (set_fatal_end): fatal_error then hands it the line instead of printing it, and the
// program tells its other processes before it ends. Such a program ends a process on a fatal
// error met elsewhere through claim_fatal_end and print_fatal_line, so that a process never
// ends for two errors at once.
#pragma once

namespace lift {

// The exit status of every fatal error.
inline constexpr int kFatalStatus = 1;

// Writes `line` and a newline to standard output after everything printed before, and ends the
// process with status kFatalStatus (or through the end set by set_fatal_end).
[[noreturn]] void fatal_error(const char* line) noexcept;

// An end of the process after a fatal error: called once, on the thread that claimed the end,
// with the error's line; it never returns.
using FatalEnd = void (*)(const char* line) noexcept;

// Sets the end fatal_error goes to (nullptr: its own, print and _Exit). Set it before the work
// that may fail starts, from one thread.
void set_fatal_end(FatalEnd end) noexcept;

// Claims the end of the process for the calling thread: returns to the first caller in the
// process only, which must then end it (fatal_error claims it first). Any later caller, on
// any thread, waits for that end and never returns; a fatal error on the claiming thread
// itself (while it ends the process) ends the process at once.
void claim_fatal_end() noexcept;

// Writes `line` and a newline to standard output after everything printed before, and keeps
// standard output locked: no thread prints another line before the process ends. For the
// thread that claimed the end.
void print_fatal_line(const char* line) noexcept;

}  // namespace lift
