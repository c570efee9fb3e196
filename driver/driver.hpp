// The driver of both programs: parameters, test problem, lifting run, check and summary.
#pragma once

#include "driver/args.hpp"
#include "driver/memory.hpp"
#include "driver/run_record.hpp"
#include "lift/qlift.hpp"
#include "lift/runs_of_a.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <functional>
#include <optional>
#include <string>

namespace lift {
inline namespace LIFT_BUILD {

// Runs the benchmark on the numbers argv[1 ... argc-1] (runtime options taken; opt.workers the
// threads of the task runtime, 1 in liftseq) and fills *rec as it goes. Returns the exit
// status: 0 after a run, 1 when the lifted factors fail the check, a parameter is out of range
// or standard output cannot be written.
// With --problem the problem is read from its file (driver/problem_run.hpp); the files of
// --write-problem and --write-factors are those of *outputs, opened ahead of the run.
struct ProblemOutputs;
int run_benchmark(int argc, char** argv, const RuntimeOptions& opt, RunRecord* rec, ProblemOutputs* outputs = nullptr);

// How a run's memory is checked before it starts (driver/memory.hpp): the share of A each
// process holds (1/ranks), the run's processes on this machine, and the end of the refusal.
struct MemoryShare {
    int ranks = 1;
    int processes_here = 1;
    const char* hint = kMoreMachines;
};

// The first steps of a run, for run_benchmark and for other drivers of the same benchmark: sets the
// random stream, reads the parameters of argv (runtime options taken) into *prm and prints the
// parameter lines (liftpar first prints its NumCores line, then `after_cores` when not null).
// A problem whose estimated memory this machine cannot give (`memory`; nullptr: not checked)
// is refused like a parameter out of range, after the checks of the parameters. Returns -1 when the run
// goes on, otherwise the exit status after the help text (0) or the line that refuses a
// parameter (1), which *refusal (when not null) receives.
int read_parameters(int argc, char** argv, Params* prm, const char* after_cores = nullptr,
                    std::string* refusal = nullptr, const MemoryShare* memory = nullptr);

// The last steps: when QLIFT ran to its end (kDone), checks the lifted factors against f
// and g and prints the CHECK line; when it stopped early, a line that says why in its place
// (none when it refused its arguments, n < 4, and printed nothing); then the summary (t_f, t_g,
// tA terms of A). *check (when not null) receives the outcome. Returns the exit status.
int report_lifting(const Params& prm, LiftedFactors& lifted, SparseView f, SparseView g, int tA,
                   Check* check = nullptr);

// The check of a lifting that ran to its end: its lines and the comparison that decides it.
struct FactorCheck {
    const char* passed;
    const char* failed;
    std::function<bool(LiftedFactors&)> holds;
};

// report_lifting with the check `how`, and tf, tg the term counts of the summary.
int report_lifting(const Params& prm, LiftedFactors& lifted, int tf, int tg, int tA, const FactorCheck& how,
                   Check* check = nullptr);

// What a run lifts: A and the images f0 and g0 of its factors at x_n = alpha.
struct LiftingProblem {
    SparsePoly& A;
    const SparsePoly& f0;
    const SparsePoly& g0;
    std::uint64_t alpha;
};

// QLIFT on the problem (prm: NumCores, n, p), a child task in liftpar, its lines printed
// (QliftPrinter), its points drawn from the run's stream; the lifting. `after` says what the
// lifting's sort of A leaves of A's arrays: with AfterSort::kReleaseA nothing may read them
// after the call.
[[nodiscard]] LiftedFactors lift_task(const Params& prm, const LiftingProblem& problem, AfterSort after);

// The parameters of the run into the record (as settled).
void record_params(RunRecord* rec, const Params& prm);

// How QLIFT ended (and the number the record keeps for it) and, when it ran to its end, its
// figures into the record.
void record_lifting(RunRecord* rec, const LiftedFactors& lifted);

}  // namespace LIFT_BUILD
}  // namespace lift
