// The ranks of a liftmpi run and the few collective operations its driver needs, on
// MPI_COMM_WORLD.
//
// The run's MPI calls are made only from the thread that initialised it (the program's main
// thread, which also runs the driver as the root of its task arena): tasks never communicate.
// The one other thread that calls MPI is the fatal-error watch (mpi/fatal_watch.hpp).
//
// Open MPI hands data between the threads of a rank: any thread's MPI call may complete another
// thread's request and copy its message into that thread's buffer, ordered by Open MPI's own
// locks, which ThreadSanitizer does not see in Debian's uninstrumented build. The watch thread
// therefore makes each of its MPI calls under watch_mpi_lock(), and the run's thread takes and
// drops that lock after each of its own MPI calls (synced_with_watch): whatever a call of the
// watch wrote into the run's buffers, or read from them, happens before the run goes on, in
// fact and for ThreadSanitizer.
#pragma once

#include "runtime/build.hpp"

#include <mpi.h>

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

struct Ranks {
    int rank = 0;  // this process
    int size = 1;  // all of them
    [[nodiscard]] bool root() const noexcept { return rank == 0; }
};

// The lock of the fatal-error watch's MPI calls.
[[nodiscard]] std::mutex& watch_mpi_lock() noexcept;

// After an MPI call of the run's thread: the calls of the watch before it are ordered before
// what follows.
inline void synced_with_watch() { const std::lock_guard<std::mutex> lock(watch_mpi_lock()); }

// This process's rank among the ranks of the run.
[[nodiscard]] Ranks world_ranks();

// The number of ranks of the run on this rank's machine (its shared-memory node). Collective.
[[nodiscard]] int ranks_on_this_machine();

// value as rank 0 has it, on every rank.
template <class T>
void broadcast(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    MPI_Bcast(&value, sizeof(T), MPI_BYTE, 0, MPI_COMM_WORLD);
    synced_with_watch();
}

// The sum of x over all ranks, on every rank.
[[nodiscard]] std::int64_t sum_over_ranks(std::int64_t x);

// v[0 ... n-1] := the entrywise largest of the ranks' v, on every rank.
void max_over_ranks(std::int64_t* v, int n);

// The n words v[0 ... n-1] of every rank, rank after rank, on every rank.
[[nodiscard]] std::vector<std::int64_t> gather_over_ranks(const std::int64_t* v, int n);

}  // namespace LIFT_BUILD
}  // namespace lift
