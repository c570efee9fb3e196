// A bound on the set-up of a liftmpi run: MPI's initialisation, the fatal-error watch and the
// collective operations before the run.
//
// Until the watch is up, a rank that cannot go on (out of memory inside MPI, a rank that never
// arrives) would leave the others waiting in a collective operation for ever. The guard is a
// thread of its own, started first thing in main: when the set-up has not completed within
// kFatalPatience it ends the run, rank 0 with a line saying so, by MPI_Abort (or, before MPI is
// initialised, by ending its process, which mpirun then ends the run for).
#pragma once

#include "runtime/build.hpp"

#include <pthread.h>

namespace lift {
inline namespace LIFT_BUILD {

class SetupGuard {
public:
    // Starts the guard; a guard thread that cannot start ends the process with its line and
    // status 1 (nothing of MPI is up yet).
    SetupGuard();
    SetupGuard(const SetupGuard&) = delete;
    SetupGuard& operator=(const SetupGuard&) = delete;
    ~SetupGuard();

    // The set-up is complete: the guard ends. Called once, on the main thread.
    void done() noexcept;

private:
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace LIFT_BUILD
}  // namespace lift
