// The ranks of a liftmpi run and the few collective operations its driver needs, on
// MPI_COMM_WORLD.
//
// MPI is called only from the thread that initialised it (the program's main thread, which
// also runs the driver as the root of its task arena): tasks never communicate.
#pragma once

#include "runtime/build.hpp"

#include <mpi.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace lift::inline LIFT_BUILD {

struct Ranks {
    int rank = 0;  // this process
    int size = 1;  // all of them
    [[nodiscard]] bool root() const noexcept { return rank == 0; }
};

// This process's rank among the ranks of the run.
[[nodiscard]] Ranks world_ranks();

// value as rank 0 has it, on every rank.
template <class T>
void broadcast(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    MPI_Bcast(&value, sizeof(T), MPI_BYTE, 0, MPI_COMM_WORLD);
}

// The sum of x over all ranks, on every rank.
[[nodiscard]] std::int64_t sum_over_ranks(std::int64_t x);

// v[0 ... n-1] := the entrywise largest of the ranks' v, on every rank.
void max_over_ranks(std::int64_t* v, int n);

// The n words v[0 ... n-1] of every rank, rank after rank, on every rank.
[[nodiscard]] std::vector<std::int64_t> gather_over_ranks(const std::int64_t* v, int n);

}  // namespace lift::inline LIFT_BUILD
