// Program entry. liftseq runs the driver directly; liftpar first takes its runtime options
// off the command line, starts the task runtime and runs the driver as its root task.
#include "driver/driver.hpp"
#include "runtime/task.hpp"

#if LIFT_PARALLEL
#include "driver/args.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>

int main(int argc, char** argv) {
    // Runtime options come ahead of the program's numbers and are removed.
    lift::RuntimeOptions opt;
    if (const int status = lift::take_runtime_options(&argc, argv, &opt); status >= 0) return status;

    const int threads = opt.workers > 0 ? opt.workers : tbb::this_task_arena::max_concurrency();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    tbb::task_arena arena(threads);
    return arena.execute([&] { return lift::par_main(argc, argv); });
}

#else

int main(int argc, char** argv) { return lift::par_main(argc, argv); }

#endif
