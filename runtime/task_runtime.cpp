#include "runtime/task_runtime.hpp"

#include "runtime/task.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#if LIFT_PARALLEL
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <new>
#endif

namespace lift {
inline namespace LIFT_BUILD {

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

// The end of the process, once: by the thread that shut the runtime down, or by the guard when
// that shutdown outlasts kRuntimeEndPatience. Its thread starts with the run, before any work,
// so that the end needs no new thread when memory may be short.
class EndGuard {
public:
    explicit EndGuard(const std::function<int(int)>& finish) : finish_(finish) {
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error& e) {
            // Told as a worker thread that cannot start: the caller ends in std::terminate.
            throw std::runtime_error(std::string("pthread_create has failed: ") + e.what());
        }
    }
    EndGuard(const EndGuard&) = delete;
    EndGuard& operator=(const EndGuard&) = delete;
    ~EndGuard() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The runtime is being shut down after a run that ended with `status`: the bound starts.
    void arm(int status) {
        {
            const std::lock_guard<std::mutex> lock(m_);
            status_ = status;
            armed_ = true;
        }
        wake_.notify_all();
    }

    // The runtime has ended: the caller finishes, unless the guard has begun to.
    [[nodiscard]] bool claim() noexcept { return !claimed_.exchange(true); }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [this] { return armed_ || ended_; });
        if (wake_.wait_for(lock, kRuntimeEndPatience, [this] { return ended_; })) return;
        if (!claim()) return;
        std::_Exit(finish_(status_));
    }

    const std::function<int(int)>& finish_;
    std::mutex m_;
    std::condition_variable wake_;
    int status_ = 0;
    bool armed_ = false, ended_ = false;
    std::atomic<bool> claimed_{false};
    std::thread thread_;
};

// The run and the end of the runtime. noexcept: a thread that cannot be started, the guard's
// or a worker's, ends in std::terminate at once, before any work.
int run_guarded(int threads, const std::function<int()>& body, const std::function<int(int)>& finish) noexcept {
    EndGuard guard(finish);
    tbb::task_scheduler_handle handle{tbb::attach{}};
    int status = 0;
    // The limit outlives the arena and stays until the workers have ended: oneTBB 2021.8 lowers
    // its workers' quota to the default (the processors of the affinity mask, minus one) when
    // the limit goes, and a worker beyond that quota then sleeps without leaving the market, so
    // that finalize waits for it for ever (seen with one allowed processor and two threads).
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    {
        tbb::task_arena arena(threads);
        arena.execute([&] { start_all_threads(threads); });
        status = arena.execute(body);
    }
    // Every arena is gone: wait for the worker threads to end, within the guard's bound.
    guard.arm(status);
    (void)tbb::finalize(handle, std::nothrow);
    if (!guard.claim()) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // the guard ends the process
    }
    return finish(status);
}

}  // namespace

int default_task_threads() { return tbb::this_task_arena::max_concurrency(); }

int run_on_task_runtime(int threads, const std::function<int()>& body, const std::function<int(int)>& finish) {
    return run_guarded(threads, body, finish);
}

#else

int default_task_threads() { return 1; }

int run_on_task_runtime(int, const std::function<int()>& body, const std::function<int(int)>& finish) {
    return finish(body());
}

#endif

}  // namespace LIFT_BUILD
}  // namespace lift
