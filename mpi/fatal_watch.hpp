// Fatal errors across the ranks of a liftmpi run: the error's one line printed once, by rank 0,
// and every rank ended with status 1, whichever rank and thread meets the error and whatever
// the other ranks are doing (computing, or waiting in a collective operation for the rank that
// failed).
//
// Every rank runs a watch thread on a communicator of its own (a duplicate of MPI_COMM_WORLD,
// so that nothing of the run's own messages mixes with it; MPI runs with MPI_THREAD_MULTIPLE
// for it). The thread keeps one receive posted for a fatal message from any rank and tests it
// every millisecond; the run's own MPI calls stay on the main thread. Every two ranks exchange
// one message on it at the start, so that the connections a fatal message needs are made
// while memory is at hand, not when a rank has run out of it.
//
//   the rank that fails (any thread)       every other rank (its watch thread)
//   fatal_error -> end_run:                  the fatal message arrives:
//     claims the end of its process            claims the end of its process (base/fatal.hpp)
//     rank 0: prints the line                  rank 0: prints the line
//     the line to every other rank  ------>
//     the barrier of the end        <------>   the barrier of the end
//     _Exit(1)                                 _Exit(1)
//
// Every rank enters the barrier once, from whichever thread claimed its end, so two ranks that
// fail at once end the run together too, with one line (rank 0's, or the first to reach it).
// Rank 0 keeps standard output locked from the line to its end: no line of the run follows it.
// The barrier ends every rank only when all of them know, and from its claim of the end a rank
// ignores SIGTERM, which mpirun sends the others once the first rank has ended: mpirun sees
// every rank end with status 1, and ends with 1 itself.
// As the last resort, a barrier that does not complete within kFatalPatience (a rank that is
// gone) ends the run with MPI_Abort, after the failing rank has printed its line itself.
//
// After the run's last collective operation (close), a fatal error ends its rank alone, with its
// line: no other rank watches any more.
#pragma once

#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

#include <chrono>

namespace lift {
inline namespace LIFT_BUILD {

// How long a rank that ends on a fatal error waits for the others before it aborts the run.
inline constexpr std::chrono::seconds kFatalPatience{20};

class FatalWatch {
public:
    // Starts the watch on every rank and sets the end of a fatal error (set_fatal_end); a
    // collective call, on the main thread, after MPI_Init_thread. When MPI cannot give
    // MPI_THREAD_MULTIPLE (`threads` is the level it gave) there is no watch and a fatal error
    // aborts the run (MPI_Abort) after its line.
    FatalWatch(const Ranks& me, int threads);
    FatalWatch(const FatalWatch&) = delete;
    FatalWatch& operator=(const FatalWatch&) = delete;
    ~FatalWatch();

    // False when some rank could not start its watch thread: every rank knows (the first such
    // rank has printed why), and the run ends at once with status 1.
    [[nodiscard]] bool started() const noexcept { return started_; }

    // After the last collective operation of the run: the watch stops, and a fatal error from
    // now on ends this rank alone. Not collective; called once on every rank.
    void close() noexcept;

private:
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace LIFT_BUILD
}  // namespace lift
