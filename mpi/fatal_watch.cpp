#include "mpi/fatal_watch.hpp"

#include "base/fatal.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

constexpr int kTagFatal = 1;
constexpr int kTagConnect = 2;
constexpr int kLineRoom = 512;  // the longest line of a fatal error, its end included

enum State : int {
    kOff,       // no watch yet: a fatal error ends its rank alone
    kWatching,  // every rank watches: a fatal error ends the run
    kAlone,     // the watch is over: a fatal error ends its rank alone
    kAborting,  // no watch possible: a fatal error aborts the run
};

// The watch of this process. Static: the end of a fatal error is a plain function, and no
// destructor of it runs on the way out of a fatal error (_Exit).
struct Watch {
    std::atomic<int> state{kOff};
    MPI_Comm comm = MPI_COMM_NULL;
    int rank = 0, size = 1;
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    char sent[kLineRoom] = {};      // this rank's line, to the others
    char received[kLineRoom] = {};  // the line of a rank that failed
};
Watch watch;

[[noreturn]] void abort_run(const char* line) noexcept {
    if (watch.rank != 0) print_fatal_line(line);  // rank 0 may not be there to print it
    MPI_Abort(MPI_COMM_WORLD, kFatalStatus);
    std::_Exit(kFatalStatus);
}

// The barrier of the end: every rank knows of the failure. Polled without a pause (the ranks
// end as soon as it completes, all of them at about the same time), and with a deadline, so
// that a rank that is gone cannot hold the others for ever.
[[noreturn]] void agree_and_exit(const char* line) noexcept {
    MPI_Request barrier = MPI_REQUEST_NULL;
    if (MPI_Ibarrier(watch.comm, &barrier) == MPI_SUCCESS) {
        const auto deadline = std::chrono::steady_clock::now() + kFatalPatience;
        for (;;) {
            int done = 0;
            if (MPI_Test(&barrier, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) break;
            if (done != 0) std::_Exit(kFatalStatus);
            if (std::chrono::steady_clock::now() > deadline) break;
        }
    }
    abort_run(line);
}

// From the claim of the end on, mpirun's SIGTERM (it ends the job once the first rank has
// ended) does not cut the agreed end short: the rank ends with its own status.
void keep_to_the_end() noexcept { std::signal(SIGTERM, SIG_IGN); }

// The end of a fatal error met on this rank (set_fatal_end), on the thread that met it.
void end_run(const char* line) noexcept {
    const int state = watch.state.load();
    if (state == kWatching) {
        keep_to_the_end();
        if (watch.rank == 0) print_fatal_line(line);
        std::snprintf(watch.sent, sizeof watch.sent, "%s", line);
        const int length = static_cast<int>(std::strlen(watch.sent)) + 1;
        for (int r = 0; r < watch.size; ++r) {
            if (r == watch.rank) continue;
            MPI_Request q = MPI_REQUEST_NULL;
            if (MPI_Isend(watch.sent, length, MPI_CHAR, r, kTagFatal, watch.comm, &q) == MPI_SUCCESS)
                MPI_Request_free(&q);  // delivered on its own; the barrier waits for every rank
        }
        agree_and_exit(line);
    }
    if (state == kAborting) abort_run(line);
    print_fatal_line(line);
    std::_Exit(kFatalStatus);
}

// A rank failed: this rank ends with it, unless one of its own threads is ending it already.
void end_with_remote_failure() noexcept {
    watch.received[kLineRoom - 1] = '\0';
    claim_fatal_end();
    keep_to_the_end();
    if (watch.rank == 0) print_fatal_line(watch.received);
    agree_and_exit(watch.received);
}

// True when a fatal message has arrived, which is then in watch.received. The message is
// probed for and received by this thread itself, so that no other thread's MPI call copies it
// into watch.received (a fatal line is short: it travels whole, ahead of the receive).
bool fatal_message_arrived() noexcept {
    const std::lock_guard<std::mutex> mpi(watch_mpi_lock());
    int arrived = 0;
    MPI_Status from;
    if (MPI_Iprobe(MPI_ANY_SOURCE, kTagFatal, watch.comm, &arrived, &from) != MPI_SUCCESS || arrived == 0) return false;
    MPI_Recv(watch.received, kLineRoom, MPI_CHAR, from.MPI_SOURCE, kTagFatal, watch.comm, MPI_STATUS_IGNORE);
    return true;
}

// The state of the watch once this rank's constructor has decided it. A rank may fail, and its
// line arrive here, while this rank's constructor has yet to learn that every watch thread has
// started (the thread runs from its start, the state becomes kWatching after the reduction):
// the line then waits for that verdict instead of being taken for the end of the watch, which
// would leave this rank out of the barrier of the end.
int watch_verdict() noexcept {
    int state = watch.state.load();
    while (state == kOff) {
        std::unique_lock<std::mutex> lock(watch.m);
        if (watch.stop) break;
        watch.wake.wait_for(lock, std::chrono::milliseconds(1), [] { return watch.stop; });
        state = watch.state.load();
    }
    return state;
}

void watch_loop() noexcept {
    std::unique_lock<std::mutex> lock(watch.m);
    while (!watch.stop) {
        lock.unlock();
        const bool arrived = fatal_message_arrived();
        if (arrived && watch_verdict() == kWatching) end_with_remote_failure();
        lock.lock();
        if (arrived) break;  // the watch is over: no rank sends any more
        watch.wake.wait_for(lock, std::chrono::milliseconds(1), [] { return watch.stop; });
    }
}

// One message between every two ranks on the watch's communicator, up front. MPI may make a
// connection to a rank only at the first message to it, and that takes memory (a shared
// segment to map, buffers); a fatal error, out of memory or of address space, is the worst
// moment to need it. Every rank r sends to r + k and receives from r - k, for k = 1 ... size - 1.
void connect_every_rank() noexcept {
    for (int k = 1; k < watch.size; ++k) {
        const int to = (watch.rank + k) % watch.size, from = (watch.rank - k + watch.size) % watch.size;
        int mine = watch.rank, theirs = -1;
        MPI_Sendrecv(&mine, 1, MPI_INT, to, kTagConnect, &theirs, 1, MPI_INT, from, kTagConnect, watch.comm,
                     MPI_STATUS_IGNORE);
    }
}

void stop_thread() noexcept {
    {
        const std::lock_guard<std::mutex> lock(watch.m);
        watch.stop = true;
    }
    watch.wake.notify_all();
    if (watch.thread.joinable()) watch.thread.join();
}

}  // namespace

FatalWatch::FatalWatch(const Ranks& me, int threads) {
    watch.rank = me.rank;
    watch.size = me.size;
    if (threads < MPI_THREAD_MULTIPLE) {
        watch.state = kAborting;
        set_fatal_end(end_run);
        started_ = true;
        return;
    }
    MPI_Comm_dup(MPI_COMM_WORLD, &watch.comm);
    MPI_Comm_set_errhandler(watch.comm, MPI_ERRORS_RETURN);
    connect_every_rank();
    char why[kLineRoom] = "";
    try {
        watch.thread = std::thread(watch_loop);
    } catch (const std::exception& e) {
        std::snprintf(why, sizeof why, "cannot start the fatal-error watch thread: %s", e.what());
    }
    // The first rank that could not start its thread (size: none).
    int first = why[0] != '\0' ? me.rank : me.size;
    MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    synced_with_watch();
    if (first == me.size) {
        watch.state = kWatching;
        set_fatal_end(end_run);
        started_ = true;
        return;
    }
    if (first == me.rank) {
        std::printf("%s\n", why);
        std::fflush(stdout);
    }
    stop_thread();
}

FatalWatch::~FatalWatch() {
    close();
    if (watch.comm != MPI_COMM_NULL) MPI_Comm_free(&watch.comm);
}

void FatalWatch::close() noexcept {
    if (closed_) return;
    closed_ = true;
    watch.state = kAlone;
    stop_thread();
}

}  // namespace LIFT_BUILD
}  // namespace lift
