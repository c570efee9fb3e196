// The command line of both programs.
//
//   liftpar [--workers N] [NumCores [n [d [#f [#g [p]]]]]]
//   liftseq [n [d [#f [#g [p]]]]]
//
// Every number is optional and positional; a missing argument, 0, or an argument that does
// not begin with a decimal integer selects the default ("7x" counts as 7).
#pragma once

#include "runtime/build.hpp"

#include <cstdint>
#include <string>

namespace lift::inline LIFT_BUILD {

// Entries of the degree table, and so the largest number of variables of a problem.
inline constexpr int kDegreeTable = 16;

// The message of a command line with fewer than two variables (exit status 1).
inline constexpr const char* kFewVariables = "The number of variables must be at least 2.";

// The argument table: slots 1 ... 9 hold the parsed arguments, slot 0 is unused.
inline constexpr int kSlots = 10;

// The parameters of a run, defaults applied.
struct Params {
    int NumCores;
    int n;
    int d;
    int nf;
    int ng;
    std::int64_t p;
};

// The name the usage line and the messages give the program: liftpar or liftseq, unless a
// program built on the same driver (liftmpi) sets its own first.
void set_program_name(const char* name);
[[nodiscard]] const char* program_name();

// liftpar's runtime options, ahead of the numbers: --workers N or --workers=N, the worker threads
// of the task runtime (0: every hardware thread).
struct RuntimeOptions {
    int workers = 0;
};

// Reads the runtime options at the front of argv[1 ... argc-1] into *opt and removes them
// (argv keeps its null entry at argc). Returns -1 when they are well formed; otherwise prints
// one line with the usage and returns 2, the status of a malformed option.
[[nodiscard]] int take_runtime_options(int* argc, char** argv, RuntimeOptions* opt);

// True when one of the arguments asks for the help text (-h or --help).
[[nodiscard]] bool wants_help(int argc, char** argv);

// Prints the help text of this program (liftpar or liftseq).
void print_help();

// Prints the one-line synopsis of this program.
void print_usage();

// Parses argv[1 ... argc-1] into slot[1 ... 9] with sscanf("%lld\n"); liftseq then moves the
// slots up by one and sets slot 1 to 1, so both programs read NumCores from slot 1 and
// n, d, #f, #g, p from slots 2 ... 6. Arguments beyond the ninth are not read.
void parse_slots(int argc, char** argv, std::int64_t slot[kSlots]);

// The parameters of the slots, defaults applied: NumCores = slot 1 when it is positive, else 1;
// n = slot 2, or 12 when it is 0; d = slot 3 or 5; #f = slot 4 or 1000; #g = slot 5 or #f;
// p = slot 6 or 2147483647. The zero tests see the whole slot; NumCores, n, d, #f and #g then
// take its low 32 bits.
[[nodiscard]] Params settle_params(const std::int64_t slot[kSlots]);

// The first violation of the limits the system needs by the parameters (checked after the
// n < 2 test): one line naming the parameter, its value and its limit, without a newline, or
// "Too many arguments (N, at most 9)."; empty when there is none.
[[nodiscard]] std::string limits_violation(int argc, const std::int64_t slot[kSlots], const Params& prm);

// Prints the first violation of the limits (too many arguments: followed by the usage line)
// and returns false; true when there is none.
[[nodiscard]] bool check_limits(int argc, const std::int64_t slot[kSlots], const Params& prm);

}  // namespace lift::inline LIFT_BUILD
