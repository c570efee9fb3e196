// The worker threads of liftpar's task runtime, over the whole of a run.
//
// run_on_task_runtime starts every worker thread before the body runs, so a runtime that cannot
// start its threads fails before any work and never in the middle of it, and no thread is
// created while the run holds its memory; after the body it shuts the runtime down and waits
// for its threads to end, so that the process never ends with a worker thread still running.
// In liftseq there are no worker threads and the body is a plain call.
#pragma once

#include "runtime/build.hpp"

#include <functional>

namespace lift::inline LIFT_BUILD {

// The number of threads the task runtime uses by default: every hardware thread this process
// may run on (1 in liftseq).
[[nodiscard]] int default_task_threads();

// Runs body on a task runtime of `threads` threads, the calling thread among them, and returns
// its result once the runtime is shut down. A thread that cannot be started ends in
// std::terminate, with the runtime's exception (std::runtime_error "pthread_create has
// failed: ...", std::bad_alloc) as the current exception of the terminate handler.
int run_on_task_runtime(int threads, const std::function<int()>& body);

}  // namespace lift::inline LIFT_BUILD
