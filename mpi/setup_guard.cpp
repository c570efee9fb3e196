#include "mpi/setup_guard.hpp"

#include "base/fatal.hpp"
#include "mpi/fatal_watch.hpp"

#include <mpi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// The guard thread needs little: a small stack keeps it from costing a rank that is short of
// address space.
constexpr std::size_t kGuardStack = std::size_t{512} << 10;

// The others' guards wait a little longer than rank 0's, so that rank 0 prints the line.
constexpr std::chrono::seconds kOthersLater{2};

struct Guard {
    std::mutex m;
    std::condition_variable wake;
    bool done = false;
};
Guard guard;

// This process's rank: MPI's once it is initialised, else what mpirun put in the environment;
// -1 when neither says.
int own_rank() noexcept {
    int up = 0, down = 0;
    MPI_Initialized(&up);
    MPI_Finalized(&down);
    if (up != 0 && down == 0) {
        int rank = -1;
        if (MPI_Comm_rank(MPI_COMM_WORLD, &rank) == MPI_SUCCESS) return rank;
    }
    const char* env = std::getenv("OMPI_COMM_WORLD_RANK");
    return env != nullptr ? std::atoi(env) : -1;
}

[[noreturn]] void end_unfinished_setup() noexcept {
    claim_fatal_end();  // a fatal error ending this rank already takes precedence
    if (own_rank() <= 0) {
        char line[160];
        std::snprintf(line, sizeof line, "the MPI set-up of the ranks did not complete within %lld s",
                      static_cast<long long>(kFatalPatience.count()));
        print_fatal_line(line);
    }
    int up = 0, down = 0;
    MPI_Initialized(&up);
    MPI_Finalized(&down);
    if (up != 0 && down == 0) MPI_Abort(MPI_COMM_WORLD, kFatalStatus);
    std::_Exit(kFatalStatus);
}

void* watch_setup(void*) {
    std::unique_lock<std::mutex> lock(guard.m);
    const auto patience = kFatalPatience + (own_rank() > 0 ? kOthersLater : std::chrono::seconds(0));
    if (guard.wake.wait_for(lock, patience, [] { return guard.done; })) return nullptr;
    lock.unlock();
    end_unfinished_setup();
}

}  // namespace

SetupGuard::SetupGuard() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kGuardStack);
    const int err = pthread_create(&thread_, &attr, watch_setup, nullptr);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "cannot start the set-up guard thread: %s", std::strerror(err));
        fatal_error(line);
    }
    running_ = true;
}

SetupGuard::~SetupGuard() { done(); }

void SetupGuard::done() noexcept {
    if (!running_) return;
    running_ = false;
    {
        const std::lock_guard<std::mutex> lock(guard.m);
        guard.done = true;
    }
    guard.wake.notify_all();
    pthread_join(thread_, nullptr);
}

}  // namespace LIFT_BUILD
}  // namespace lift
