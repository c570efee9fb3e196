// Fork-join tasks, decided at compile time.
//
// liftpar (LIFT_PARALLEL = 1): a spawn is a task of a tbb::task_group and wait() blocks
// until every task spawned since the previous wait has finished.
// liftseq (LIFT_PARALLEL = 0): a spawn is a plain call, made at once in spawn order, and
// wait() does nothing. Both give the same results: children write disjoint memory and the
// parent reads what they wrote only after wait().
//
//     TaskGroup tg;
//     for (int i = 0; i + 1 < cores; ++i) tg.spawn([&, i] { work(chunk(i)); });
//     work(last_chunk);    // the parent runs the last piece itself
//     tg.wait();
#pragma once

#include "runtime/build.hpp"

#if LIFT_PARALLEL
#include <oneapi/tbb/task_group.h>

#include <utility>
#endif

namespace lift {
inline namespace LIFT_BUILD {

#if LIFT_PARALLEL
inline constexpr bool kParallel = true;

class TaskGroup {
    tbb::task_group g_;

public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { g_.wait(); }  // a task_group must be waited on before it is destroyed

    // noexcept: a failure of the runtime (a task it cannot allocate, a thread it cannot start)
    // or an exception out of a task ends in std::terminate where it happens, so no parent's
    // frame is unwound, and its arrays freed, while its tasks may still run.
    template <class F>
    void spawn(F&& f) noexcept {
        g_.run([fn = std::forward<F>(f)]() noexcept { fn(); });
    }
    void wait() noexcept { g_.wait(); }
};
#else
inline constexpr bool kParallel = false;

class TaskGroup {
public:
    template <class F>
    void spawn(F&& f) {
        static_cast<F&&>(f)();
    }
    void wait() {}
};
#endif

}  // namespace LIFT_BUILD
}  // namespace lift
