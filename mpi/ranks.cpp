/*
 * Wraps MPI collectives on the ranks of the run and hands back plain values. The node count, the
 * reductions and the gather take and drop the watch's lock before their result is used.
 */
#include "mpi/ranks.hpp"

namespace lift {
inline namespace LIFT_BUILD {

std::mutex& watch_mpi_lock() noexcept {
    // Built on first use, so both threads find a ready mutex whatever the order of static
    // initialisation.
    static std::mutex m;
    return m;
}

Ranks world_ranks() {
    Ranks r;
    MPI_Comm_rank(MPI_COMM_WORLD, &r.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &r.size);
    return r;
}

int ranks_on_this_machine() {
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int local = 1;
    MPI_Comm_size(node, &local);
    MPI_Comm_free(&node);
    synced_with_watch();
    return local;
}

std::int64_t sum_over_ranks(std::int64_t x) {
    std::int64_t sum = 0;
    MPI_Allreduce(&x, &sum, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
    synced_with_watch();
    return sum;
}

void max_over_ranks(std::int64_t* v, int n) {
    MPI_Allreduce(MPI_IN_PLACE, v, n, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
    synced_with_watch();
}

std::vector<std::int64_t> gather_over_ranks(const std::int64_t* v, int n) {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Rank r's words start at r * n, so n must agree on all ranks: with n = 2, rank 2 fills all[4]
    // and all[5].
    std::vector<std::int64_t> all(static_cast<std::size_t>(size) * n);
    MPI_Allgather(v, n, MPI_INT64_T, all.data(), n, MPI_INT64_T, MPI_COMM_WORLD);
    synced_with_watch();
    return all;
}

}  // namespace LIFT_BUILD
}  // namespace lift
