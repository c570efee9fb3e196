// The driver of both programs: parameters, test problem, lifting run and summary.
#pragma once

#include "driver/args.hpp"
#include "lift/qlift.hpp"
#include "poly/sparse_poly.hpp"
#include "runtime/build.hpp"

namespace lift::inline LIFT_BUILD {

// Runs the benchmark on the command line argv[1 ... argc-1] (runtime options already
// removed); returns the exit status.
int par_main(int argc, char** argv);

// The first steps of a run, for par_main and for other drivers of the same benchmark: sets the
// random stream, reads the parameters of argv into *prm and prints the parameter lines (liftpar
// first prints its NumCores line, then `after_cores` when not null). Returns -1 when the run
// goes on, otherwise the exit status after the help text (0) or a parameter's message (1).
int read_parameters(int argc, char** argv, Params* prm, const char* after_cores = nullptr);

// The last steps: when QLIFT ran to its end (result 2), checks the lifted factors against f
// and g and prints the CHECK line; then prints the summary (t_f, t_g, tA terms of A). Returns the
// exit status.
int report_lifting(const Params& prm, int result, LiftedFactors& lifted, SparseView f, SparseView g, int tA);

}  // namespace lift::inline LIFT_BUILD
