// Entry of liftmpi, one process per rank: the process and MPI, the watch on fatal errors, then
// rank 0 reads the runtime options, and the driver runs on liftpar's task runtime as the root
// task on the main thread, the one thread that makes the run's MPI calls.
#include "base/fatal.hpp"
#include "driver/args.hpp"
#include "driver/entry.hpp"
#include "driver/problem_run.hpp"
#include "driver/run_record.hpp"
#include "mpi/fatal_watch.hpp"
#include "mpi/mpi_driver.hpp"
#include "mpi/ranks.hpp"
#include "mpi/setup_guard.hpp"
#include "runtime/task_runtime.hpp"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// MPI for the life of main: initialised for calls from any thread (the watch on fatal errors
// runs on a thread of its own), finalised on every way out of main.
class MpiSession {
public:
    MpiSession(int* argc, char*** argv) { MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &threads_); }
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
    ~MpiSession() { MPI_Finalize(); }
    // The level of thread support MPI gave.
    [[nodiscard]] int threads() const noexcept { return threads_; }

private:
    int threads_ = MPI_THREAD_SINGLE;
};

// The worker threads of a rank when --workers is not given: the processors it may run on. A
// rank bound to some of its machine's processors (mpirun's default binding, a cpuset) takes
// them; a rank that may run on all of them shares them with the other ranks of its machine.
int default_workers() {
    const int allowed = lift::default_task_threads();
    const int local = lift::ranks_on_this_machine();  // collective: every rank asks
    if (allowed < static_cast<int>(std::thread::hardware_concurrency())) return allowed;
    const int threads = allowed / local;
    return threads > 0 ? threads : 1;
}

// Rank 0's standard output straight into mpirun's, when rank 0 runs beside mpirun and mpirun
// is not asked to mark or divert the ranks' output: mpirun forwards a rank's lines from a pipe
// and does not tell when it cannot write them (a full disk, a closed pipe), so that a run whose
// every line is lost would end with status 0. Written by rank 0 itself, a lost line is its own
// write error (status 1), or SIGPIPE, as in liftpar. Elsewhere, mpirun's forwarding stays.
void print_where_mpirun_prints() {
    for (const char* marks : {"OMPI_MCA_orte_tag_output", "OMPI_MCA_orte_timestamp_output",
                              "OMPI_MCA_orte_output_filename", "OMPI_MCA_orte_xml_output"})
        if (std::getenv(marks) != nullptr) return;
    const std::string parent = "/proc/" + std::to_string(getppid());
    std::ifstream comm(parent + "/comm");
    std::string name;
    if (!std::getline(comm, name) || (name != "mpirun" && name != "mpiexec" && name != "orterun")) return;
    const int fd = open((parent + "/fd/1").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    std::fflush(stdout);
    if (dup2(fd, STDOUT_FILENO) < 0) std::perror("liftmpi: standard output stays forwarded by mpirun");
    close(fd);
}

// The MPI library's own name and version ("Open MPI v4.1.4"), up to its first comma.
std::string mpi_library_version() {
    char text[MPI_MAX_LIBRARY_VERSION_STRING] = {};
    int length = 0;
    MPI_Get_library_version(text, &length);
    const std::string v(text, static_cast<std::size_t>(length > 0 ? length : 0));
    const std::size_t end = v.find_first_of(",\n");
    return v.substr(0, end);
}

constexpr lift::ProgramHelp kHelp = {
    "The benchmark of liftpar across the ranks of an MPI run (mpirun -np R liftmpi ...). Every\n"
    "rank draws the same f and g, forms only the terms of A = f*g of its share of the kept\n"
    "monomials (x1, x_n, x2) and makes its part of every image of A that QLIFT lifts; rank 0\n"
    "lifts, checks that QLIFT found f and g, and alone prints liftpar's lines for the same\n"
    "problem, with the number of ranks after the NumCores line and the time it waited for the\n"
    "other ranks' parts (Wait=) on QLIFT's timing line.\n",
    "the rank's share",
    "A rank without --workers takes the processors it is bound to, or, when it may run on all\n"
    "of its machine's, their share over the ranks there.\n"
    "Rank 0 writes the --json record, with the number of ranks and every rank's peak memory.\n"
    "With --problem FILE rank 0 reads and checks the file and sends every rank its part of A.\n"
    "On one machine, give mpirun --bind-to none: by default it binds a rank, and so all of its\n"
    "threads, to one core or socket. Rank 0's environment may set LIFTMPI_BATCH (images per\n"
    "batch, 1 ... 64; a batch travels in messages of at most 32 KiB) and LIFTMPI_AHEAD\n"
    "(batches a rank may make ahead of the one rank 0 lifts).\n",
};

}  // namespace

int main(int argc, char** argv) {
    lift::prepare_process();
    lift::SetupGuard setup;  // from here on, the set-up ends within its bound
    MpiSession mpi(&argc, &argv);
    const lift::Ranks me = lift::world_ranks();
    lift::set_program_name("liftmpi");
    lift::set_program_help(kHelp);

    // Rank 0 reads the runtime options and alone speaks; the others take its verdict. Its
    // record's file is emptied before the watch and the workers start, which may fail.
    lift::RunRecorder record("liftmpi", argc, argv);  // rank 0's
    record.rec.build.mpi = mpi_library_version();
    lift::drop_option("--write-problem");  // A is never whole on one rank: liftpar writes the same problem
    lift::RuntimeOptions opt;
    lift::ProblemOutputs outputs;  // rank 0's
    struct {
        int status = -1;
        int workers = 0;
        bool problem = false;
        bool seeded = false;
        std::uint64_t seed = 0;
    } options;
    if (me.root()) {
        print_where_mpirun_prints();
        options.status = lift::take_runtime_options(&argc, argv, &opt);
        if (options.status < 0 && lift::wants_help(argc, argv)) {
            lift::print_help();
            options.status = 0;
        }
        if (options.status < 0) {
            if (const std::string clash = lift::clashing_files(opt); !clash.empty()) {
                std::printf("%s.\n", clash.c_str());
                options.status = lift::kUsageStatus;
            }
        }
        if (options.status < 0 && (!record.open(opt.json) || !outputs.open(opt, record.rec.command)))
            options.status = lift::kUsageStatus;
        if (options.status >= 0) options.status = lift::finish_output(options.status);
        options.workers = opt.workers;
        options.problem = opt.problem != nullptr;
        options.seeded = opt.seeded;
        options.seed = opt.seed;
    }
    lift::FatalWatch watch(me, mpi.threads());
    if (!watch.started()) return lift::kFatalStatus;
    lift::broadcast(options);
    if (options.status >= 0) return options.status;
    if (!me.root()) {  // what the other ranks need of rank 0's options
        opt.problem = options.problem ? "" : nullptr;
        opt.seeded = options.seeded;
        opt.seed = options.seed;
    }

    const int threads = options.workers > 0 ? options.workers : default_workers();
    lift::set_task_threads(threads);
    return lift::run_on_task_runtime(
        threads,
        [&] {
            setup.done();
            return lift::mpi_main(argc, argv, opt, threads, me, &record.rec, &outputs);
        },
        [&](int status) {
            // The record last, after the runtime; its status is every rank's.
            if (me.root()) status = record.finish(status);
            lift::broadcast(status);
            watch.close();
            return status;
        });
}
