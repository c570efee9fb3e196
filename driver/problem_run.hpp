// The runs that read or write problem files (--problem, --write-problem, --write-factors).
//
// A run on a problem file prints the lines of a run on numbers, but for what the file changes:
// the parameter lines show the file's n and p, its degree bound d (the largest exponent of one
// variable in f0 and g0, and in f and g when given) and its term counts (#f and #g: those of f
// and g when given, else of f0 and g0); in place of "TIME fxg", nothing being multiplied, the
// line "TIME read = ... s  verify = ... s" gives the time of reading the file and of its checks
// (liftpar adds the term count of A, as on its TIME fxg line). The check: with f and g in the
// file, the lifted factors must equal them (and the file's f*g is A: a check of the file); without
// them, the product of the lifted factors must equal A ("CHECK: the product of the lifted f and
// g equals A", or "CHECK FAILED: ..."). The lifting's random points come from the stream as
// --seed sets it, else from the file's stream state, else from the stream every run starts from.
#pragma once

#include "driver/args.hpp"
#include "driver/driver.hpp"
#include "driver/output_file.hpp"
#include "driver/problem_file.hpp"
#include "driver/run_record.hpp"
#include "lift/qlift.hpp"
#include "runtime/build.hpp"

#include <string>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The files of --write-problem and --write-factors, opened ahead of the run.
struct ProblemOutputs {
    OutputFile problem, factors;
    std::string command;  // the command line, for the files' first comment

    // Opens the files that opt names (command: the argument vector as given); false after the
    // line that says why one cannot be written (exit status 2).
    [[nodiscard]] bool open(const RuntimeOptions& opt, const std::vector<std::string>& argv);

    // Writes the problem when --write-problem asked for it: 0, or 1 after the line that says why
    // it could not be written.
    [[nodiscard]] int write_problem(const ProblemView& prob);

    // Writes the lifted factors (brought to canonical form) when --write-factors asked for them:
    // 0, or 1 after the line that says why not.
    [[nodiscard]] int write_factors(std::int64_t p, int n, std::uint64_t alpha, LiftedFactors& lifted);
};

// The line that refuses options whose files are one and the same: an output (--json,
// --write-problem, --write-factors) that is the --problem file, or two outputs that are one
// file; "" when there is none. Status 2, before any file is opened.
[[nodiscard]] std::string clashing_files(const RuntimeOptions& opt);

// The estimated peak memory in bytes of one process of a run on a problem with tA terms of A
// (1/ranks of them lifted here; with `whole`, all of them read here first), `others` terms of
// f0, g0, f and g together, the modulus p, the largest degree of A in x1, x2 and x_n, and A kept
// through the lifting for the check (`keep`) when the file gives no f and g.
[[nodiscard]] double file_peak_bytes(double tA, double others, std::int64_t p, int degree, bool keep, int ranks = 1,
                                     bool whole = false);

// What the first steps of a run on a problem file read: the parameters, the problem, and the
// degrees of A (entry i: the degree in x_{n-i}).
struct FileStart {
    Params prm{};
    FileProblem prob;
    int degA[kDegreeTable] = {};
};

// The first steps of a run on the problem file of opt: liftpar's NumCores and its line (then
// `after_cores` when not null), the file read and checked (the memory of the ranks checked as
// `memory` says), the parameter lines, TIME read and the degrees of A. Fills *start and the
// record. Returns -1 when the run goes on, else the exit status after the line that refuses it
// (in the record): 1, or 2 for a file that cannot be read.
int read_problem_parameters(int argc, char** argv, const RuntimeOptions& opt, const char* after_cores,
                            const MemoryShare& memory, FileStart* start, RunRecord* rec);

// Starts the random stream for the lifting of a problem read from a file: from --seed S, else
// from the file's state, else from the start of every run.
void seed_lifting_stream(const RuntimeOptions& opt, const FileProblem& prob);

// The check of a lifting of prob: against the file's f and g, or of the lifted product against
// A (which the lifting must then keep: AfterSort::kKeepA).
[[nodiscard]] FactorCheck file_check(const FileProblem& prob);

// run_benchmark with --problem: the problem of the file, lifted by liftseq or liftpar.
int run_problem_file(int argc, char** argv, const RuntimeOptions& opt, RunRecord* rec, ProblemOutputs* outputs);

}  // namespace LIFT_BUILD
}  // namespace lift
