#include "runtime/task_runtime.hpp"

#include "runtime/task.hpp"

#if LIFT_PARALLEL
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#endif

namespace lift::inline LIFT_BUILD {

#if LIFT_PARALLEL

namespace {

// Holds `threads` threads of the arena at once, each in a task that waits for all the others:
// oneTBB starts a worker thread only when work asks for one, so this starts them all. A runtime
// that gives fewer threads than asked is waited for at most `patience`; the run then goes on
// with the threads it has. A thread that cannot be started raises an exception in whichever
// thread starts it: noexcept turns it into std::terminate there, at once.
void start_all_threads(int threads) noexcept {
    constexpr auto patience = std::chrono::seconds(10);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::mutex m;
    std::condition_variable all_in;
    int arrived = 0;
    const auto meet = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (++arrived == threads) all_in.notify_all();
        all_in.wait_until(lock, deadline, [&] { return arrived >= threads; });
    };
    tbb::task_group group;
    for (int i = 1; i < threads; ++i) group.run(meet);
    meet();
    group.wait();
}

}  // namespace

int default_task_threads() { return tbb::this_task_arena::max_concurrency(); }

int run_on_task_runtime(int threads, const std::function<int()>& body) {
    tbb::task_scheduler_handle handle{tbb::attach{}};
    int status = 0;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        tbb::task_arena arena(threads);
        arena.execute([&] { start_all_threads(threads); });
        status = arena.execute(body);
    }
    // Every arena and control is gone: wait for the worker threads to end.
    (void)tbb::finalize(handle, std::nothrow);
    return status;
}

#else

int default_task_threads() { return 1; }

int run_on_task_runtime(int, const std::function<int()>& body) { return body(); }

#endif

}  // namespace lift::inline LIFT_BUILD
