// The worker threads of liftpar's task runtime, over the whole of a run.
//
// run_on_task_runtime starts every worker thread before the body runs, so a runtime that cannot
// start its threads fails before any work and never in the middle of it, and no thread is
// created while the run holds its memory; after the body it shuts the runtime down and waits
// for its threads to end, so that the process never ends with a worker thread still running.
// That wait has a bound (kRuntimeEndPatience): a runtime that does not end within it leaves the
// process to end by the way the caller gives (`finish`, then _Exit) instead of waiting for ever.
// In liftseq there are no worker threads and the body is a plain call.
#pragma once

#include "runtime/build.hpp"

#include <chrono>
#include <functional>

namespace lift {
inline namespace LIFT_BUILD {

// The number of threads the task runtime uses by default: every hardware thread this process
// may run on, that is the processors of its affinity mask (taskset, a cpuset, mpirun's
// binding); 1 in liftseq.
[[nodiscard]] int default_task_threads();

// How long the end of the task runtime may take before the process ends without it.
inline constexpr std::chrono::seconds kRuntimeEndPatience{10};

// Runs body on a task runtime of `threads` threads, the calling thread among them, shuts the
// runtime down, and returns finish(status), status being body's result. finish runs once,
// after every worker thread has ended; or, when they have not ended within
// kRuntimeEndPatience, on another thread, and the process then ends with its result
// (std::_Exit) while the calling thread still waits for the runtime. A thread that cannot be
// started ends in std::terminate, with the runtime's exception (std::runtime_error
// "pthread_create has failed: ...", std::bad_alloc) as the current exception of the terminate
// handler.
int run_on_task_runtime(int threads, const std::function<int()>& body, const std::function<int(int)>& finish);

}  // namespace LIFT_BUILD
}  // namespace lift
