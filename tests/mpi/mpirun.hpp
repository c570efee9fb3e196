// liftmpi under mpirun, as a user runs it, for the tests of this folder.
#pragma once

#include "tests/support/run_program.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lift::test {

// The sanitizers' options of every rank, as mpirun's -x settings. Under AddressSanitizer the
// ranks do not look for leaks: MPI's plug-ins keep memory to the end and are unloaded before the
// report, which can then name neither them nor a suppression for them. Under ThreadSanitizer
// the ranks skip races inside Open MPI's own libraries, which are not instrumented
// (open_mpi.tsan.supp).
inline std::vector<std::string> sanitizer_exports() {
    std::vector<std::string> o;
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.push_back("-x");
    o.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    const char* tsan = std::getenv("TSAN_OPTIONS");
    o.push_back("-x");
    o.push_back(std::string("TSAN_OPTIONS=") + (tsan != nullptr ? tsan : "") +
                ":history_size=7:suppressions=" MPI_TSAN_SUPPRESSIONS);
    return o;
}

// mpirun's own options: as many ranks as asked on any machine, threads not bound to one core
// each, the ranks of this one machine talking through shared memory, root allowed where the
// tests run as root, and the sanitizers' options. With default_binding, mpirun binds the ranks
// as it does by default (to a core each, or none when the ranks outnumber the cores).
inline std::vector<std::string> mpirun_options(int ranks, bool default_binding = false) {
    std::vector<std::string> o;
    if (geteuid() == 0) o.push_back("--allow-run-as-root");
    o.emplace_back("--oversubscribe");
    if (!default_binding) {
        o.emplace_back("--bind-to");
        o.emplace_back("none");
    }
    // Once a rank has ended, mpirun ends the others: SIGTERM (which a rank that is ending on a
    // fatal error ignores), and SIGKILL a second later by default, a wait it always makes. A rank
    // of a loaded machine, under a sanitizer, may take longer than that from the barrier of a
    // fatal error's end to its exit (seen under ThreadSanitizer at load 50): the tests give it 3
    // s, 10 s under a sanitizer, so that every rank's status is its own.
    o.insert(o.end(), {"--mca", "odls_base_sigkill_timeout", kSanitizerOptions != nullptr ? "10" : "3"});
    for (const char* a : {"--mca", "btl", "self,vader", "-np"}) o.emplace_back(a);
    o.push_back(std::to_string(ranks));
    const std::vector<std::string> x = sanitizer_exports();
    o.insert(o.end(), x.begin(), x.end());
    return o;
}

// A line of liftpar or liftmpi with its time figures left out: TIME fxg keeps its term count,
// QLIFT's timing line what comes before its figures.
inline std::string without_times(const std::string& line) {
    for (const char* label : {" INITTIME=", " SORTTIME="})
        if (line.starts_with(label)) return label;
    if (line.starts_with("TIME fxg")) return "TIME fxg" + line.substr(line.find("  #a"));
    if (line.starts_with("QLIFT(s=")) return line.substr(0, line.find(" Time="));
    return line;
}

inline std::vector<std::string> lines_without_times(const std::string& out) {
    auto lines = lines_of(out);
    for (auto& l : lines) l = without_times(l);
    return lines;
}

// What liftmpi printed on `ranks` ranks, as liftpar prints it for the same problem: the time
// figures left out, and the one line liftpar does not print, the number of ranks after the
// NumCores line, checked and taken out.
inline std::vector<std::string> liftpar_lines_of(const std::string& out, int ranks) {
    auto lines = lines_without_times(out);
    if (lines.size() < 2) {
        ADD_FAILURE() << "no ranks line in\n" << out;
        return lines;
    }
    EXPECT_EQ(lines[1], "MPI ranks = " + std::to_string(ranks) + ";");
    lines.erase(lines.begin() + 1);
    return lines;
}

struct MpiRun {
    std::string out;               // standard output (rank 0's lines)
    std::string err;               // standard error (mpirun's, and the ranks' statuses)
    int status = -1;               // mpirun's exit status
    std::vector<int> rank_status;  // every rank's exit status, by rank (when asked for)
    bool timed_out = false;        // mpirun outlasted the time limit of RankSetup::child
};

// How the ranks are run.
struct RankSetup {
    // Each rank runs under a shell that reports the rank's exit status on standard error and
    // itself exits 0, so that mpirun lets every rank end on its own.
    bool per_rank = false;
    // Shell commands run ahead of the program in a shell around every rank, e.g. a limit for
    // one rank: if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then ulimit -v 400000; fi; Without
    // per_rank the shell then becomes the program (exec), whose status mpirun sees.
    std::string before = "";
    std::vector<std::string> env = {};  // VAR=value settings for every rank
    bool default_binding = false;       // mpirun's own binding of the ranks (mpirun_options)
    ChildSetup child = {};              // how mpirun itself is started (a time limit, its output)
};

// liftmpi on `ranks` ranks.
inline MpiRun run_liftmpi(int ranks, const std::vector<std::string>& args, const RankSetup& setup = {}) {
    std::vector<std::string> argv = mpirun_options(ranks, setup.default_binding);
    for (const auto& e : setup.env) {
        argv.emplace_back("-x");
        argv.push_back(e);
    }
    if (setup.per_rank || !setup.before.empty()) {
        argv.emplace_back("sh");
        argv.emplace_back("-c");
        argv.push_back(setup.before + (setup.per_rank
                                           ? "\"$0\" \"$@\"; echo \"rank $OMPI_COMM_WORLD_RANK status $?\" >&2"
                                           : "exec \"$0\" \"$@\""));
    }
    argv.emplace_back(LIFTMPI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = run_program(MPIEXEC_PATH, argv, setup.child);
    MpiRun run{r.out, r.err, r.status, {}, r.timed_out};
    if (setup.per_rank) {
        run.rank_status.assign(ranks, -1);
        for (const auto& line : lines_of(r.err)) {
            int rank = -1, status = -1;
            if (std::sscanf(line.c_str(), "rank %d status %d", &rank, &status) == 2 && rank >= 0 && rank < ranks)
                run.rank_status[rank] = status;
        }
    }
    return run;
}

}  // namespace lift::test
