// The command line of both programs, read through one table of its parameters.
//
//   liftpar [--workers N] [--json FILE] [NumCores [n [d [#f [#g [p]]]]]]
//   liftseq [--json FILE] [n [d [#f [#g [p]]]]]
//
// Options come first. After them every argument is a number, optional and positional: a
// missing argument, 0, or an argument that does not begin with a decimal integer selects the
// default ("7x" counts as 7); negative numbers are numbers. An argument is read as a 64-bit
// integer (the test for 0 sees the whole of it) and NumCores, n, d, #f and #g take its low
// 32 bits. Messages quote the arguments as typed.
#pragma once

#include "lift/limits.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <string>

namespace lift {
inline namespace LIFT_BUILD {

// Entries of the degree table, and so the largest number of variables of a problem.
inline constexpr int kDegreeTable = 16;

// The message of a command line with fewer than two variables (exit status 1).
inline constexpr const char* kFewVariables = "The number of variables must be at least 2.";

// At most this many numbers: the argument table has nine slots.
inline constexpr int kMaxNumbers = 9;

// The parameters of a run, defaults applied.
struct Params {
    int NumCores;
    int n;
    int d;
    int nf;
    int ng;
    std::int64_t p;
};

// One parameter of the command line: an option ahead of the numbers, or a number.
struct Parameter {
    const char* name;          // as in the synopsis, the messages and the help text
    const char* noun;          // how messages name it ("The number of variables"); "" for none
    const char* value;         // an option's value in the synopsis ("N"); nullptr for a number
    int par, seq;              // position among liftpar's / liftseq's numbers (1 ...); 0: not a
                               // number of that program; kOption: an option of that program
    std::int64_t fallback;     // the default (0: see default_text)
    std::int64_t lo, hi;       // limits of the value the run uses (a number's, an option's N)
    const char* limits;        // the limits as --help states them; nullptr: "lo ... hi"
    const char* below;         // the line for a value below lo; nullptr: "... is out of range: at least lo."
    const char* default_text;  // nullptr: none
    const char* help;
};

inline constexpr int kOption = -1;

// Indices into kParameters.
enum ParamIndex {
    kWorkers,
    kJson,
    kSeed,
    kProblem,
    kWriteProblem,
    kWriteFactors,
    kNumCores,
    kN,
    kD,
    kNf,
    kNg,
    kP,
    kParamCount
};

// The table. The limits of d depend on n (2*d must fit in a field of 63/n bits, less one bit)
// and #f*#g must stay below 2^31; p must be a prime. liftpar's worker threads are at most
// kMaxWorkers, the least number oneTBB itself allows (it caps them at the larger of 256 and four
// per hardware thread), so that a command line means the same on every machine.
inline constexpr std::int64_t kMaxWorkers = 256;
inline constexpr Parameter kParameters[kParamCount] = {
    {"--workers", "", "N", kOption, 0, 0, 1, kMaxWorkers, nullptr, nullptr,
     "the processors\nthis process may run on: its affinity, as taskset, a cpuset or mpirun's\nbinding sets it",
     "worker threads of the task runtime"},
    {"--json", "", "FILE", kOption, kOption, 0, 0, 0, "", nullptr, nullptr,
     "write the run's record to FILE as JSON ('-': standard output, last)"},
    {"--seed", "", "S", kOption, kOption, 0, 0, 0, "", nullptr, nullptr,
     "start the random stream from seed S, 0 ... 2^64-1: another problem, other\n"
     "points (default: the stream every run starts from)"},
    {"--problem", "", "FILE", kOption, kOption, 0, 0, 0, "", nullptr, nullptr,
     "lift the problem of FILE ('-': standard input; docs/problem-format.md)\n"
     "instead of drawing one, with no number of a problem beside it"},
    {"--write-problem", "", "FILE", kOption, kOption, 0, 0, 0, "", nullptr, nullptr,
     "write the run's problem to FILE before lifting it"},
    {"--write-factors", "", "FILE", kOption, kOption, 0, 0, 0, "", nullptr, nullptr,
     "write the lifted f and g to FILE when the lifting ends"},
    {"NumCores", "", nullptr, 1, 0, 1, 1, kMaxCores, nullptr, nullptr, "1; 0 or less: 1",
     "pieces QLIFT cuts its parallel work into"},
    {"n", "The number of variables", nullptr, 2, 1, 12, 2, kDegreeTable, nullptr, kFewVariables, "12",
     "number of variables (QLIFT runs for n >= 4)"},
    {"d", "The degree bound", nullptr, 3, 2, 5, 1, 0, "2*d < 2^(63/n)", nullptr, "5", "degree bound of every variable"},
    {"#f", "The number of terms", nullptr, 4, 3, 1000, 1, 2147483647, "", nullptr, "1000", "random terms drawn for f"},
    {"#g", "The number of terms", nullptr, 5, 4, 0, 1, 2147483647, "#f * #g < 2^31", nullptr, "#f",
     "random terms drawn for g"},
    {"p", "The modulus", nullptr, 6, 5, 2147483647, 5, INT64_MAX, "a prime with 3 < p < 2^63", nullptr, "2147483647",
     "prime modulus"},
};

// The name the usage line and the messages give the program: liftpar or liftseq, unless a
// program built on the same driver (liftmpi, flint_lift) sets its own first.
void set_program_name(const char* name);
[[nodiscard]] const char* program_name();

// Leaves an option of the table out of this program (its usage, help and command line): for a
// program built on the same driver that does not have it.
void drop_option(const char* name);

// What a program built on the same driver says of itself in its help text, each in place of
// the benchmark's own words where it is not null (liftmpi): what the program does and a
// paragraph after the options (lines that end in '\n'), and the default of --workers.
struct ProgramHelp {
    const char* about = nullptr;
    const char* workers_default = nullptr;
    const char* notes = nullptr;
};
void set_program_help(const ProgramHelp& help);

// The runtime options of a command line. Trivially copyable: the file names point into argv.
struct RuntimeOptions {
    int workers = 0;                      // liftpar's --workers N; 0: the processors of the affinity
    const char* json = nullptr;           // --json FILE; nullptr: no record
    bool seeded = false;                  // --seed S given
    std::uint64_t seed = 0;               // its S
    const char* problem = nullptr;        // --problem FILE: the problem is read, not drawn
    const char* write_problem = nullptr;  // --write-problem FILE
    const char* write_factors = nullptr;  // --write-factors FILE
};

// The exit status of a malformed command line.
inline constexpr int kUsageStatus = 2;

// Reads the options at the front of argv[1 ... argc-1] into *opt and removes them (argv keeps
// its null entry at argc); -h and --help stay, for wants_help. After them every argument is a
// number: one that looks like an option (it begins with "--", or with "-" and a letter) is
// misplaced. Returns -1 when the command line is well formed; otherwise prints one line ending
// with the usage and returns kUsageStatus. A malformed, unknown, foreign (--workers in liftseq)
// or misplaced option is such a line, and so is a number of the problem (n, d, #f, #g, p) beside
// --problem, which gives them all.
[[nodiscard]] int take_runtime_options(int* argc, char** argv, RuntimeOptions* opt);

// Starts the random stream as the options ask: from --seed S, or as every run starts.
void seed_stream(const RuntimeOptions& opt);

// True when argv, its runtime options taken, asks for the help text (-h or --help).
[[nodiscard]] bool wants_help(int argc, char** argv);

// The parameters that the numbers argv[1 ... argc-1] ask for: NumCores (liftpar; liftseq: 1),
// n, d, #f, #g and p, each the low 32 bits of its number (p: all 64), or its default.
[[nodiscard]] Params settled_params(int argc, char** argv);

// The checks of a run's parameters, in the order the run makes them, each before the lines
// that depend on it. Each returns the line (without its newline) that refuses the run, or an
// empty string; the exit status is then 1.
//   check_count:   at most kMaxNumbers numbers
//   check_cores:   liftpar's NumCores, before its "NumCores" line
//   check_problem: n, d, #f, #g, #f*#g and p
[[nodiscard]] std::string check_count(int argc, char** argv);
[[nodiscard]] std::string check_cores(int argc, char** argv, const Params& prm);
[[nodiscard]] std::string check_problem(int argc, char** argv, const Params& prm);

// The one-line synopsis of this program ("usage: liftpar ..."), without a newline.
[[nodiscard]] std::string usage_text();

// Prints the help text of this program.
void print_help();

}  // namespace LIFT_BUILD
}  // namespace lift
