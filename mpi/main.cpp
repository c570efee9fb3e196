// Entry of liftmpi, one process per rank: MPI, then liftpar's runtime options and task
// runtime, then the driver as the root task on the main thread, the one thread that calls MPI.
#include "driver/args.hpp"
#include "mpi/mpi_driver.hpp"
#include "mpi/ranks.hpp"

#include <mpi.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <cstdio>

namespace {

// MPI for the life of main: initialised for calls from the main thread only, finalised on
// every way out of main.
class MpiSession {
public:
    MpiSession(int* argc, char*** argv) {
        int provided = 0;
        MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    }
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
    ~MpiSession() { MPI_Finalize(); }
};

// The worker threads of a rank when --workers is not given: the hardware threads it may run on,
// shared with the other ranks of its machine.
int default_workers() {
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int local = 1;
    MPI_Comm_size(node, &local);
    MPI_Comm_free(&node);
    const int threads = tbb::this_task_arena::max_concurrency() / local;
    return threads > 0 ? threads : 1;
}

}  // namespace

int main(int argc, char** argv) {
    MpiSession mpi(&argc, &argv);
    const lift::Ranks me = lift::world_ranks();
    lift::set_program_name("liftmpi");
    lift::drop_option("--json");

    // Rank 0 reads the command line and alone speaks; the others take its verdict.
    struct {
        int status = -1;
        lift::RuntimeOptions opt;
    } options;
    if (me.root()) options.status = lift::take_runtime_options(&argc, argv, &options.opt);
    std::fflush(stdout);
    lift::broadcast(options);
    int status = options.status;
    const int threads = options.opt.workers > 0 ? options.opt.workers : default_workers();
    if (status < 0) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        tbb::task_arena arena(threads);
        status = arena.execute([&] { return lift::mpi_main(argc, argv, me); });
    }
    std::fflush(stdout);
    return status;
}
