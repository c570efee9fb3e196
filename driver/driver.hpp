// The driver of both programs: parameters, test problem, lifting run and summary.
#pragma once

#include "runtime/build.hpp"

namespace lift::inline LIFT_BUILD {

// Runs the benchmark on the command line argv[1 ... argc-1] (runtime options already
// removed); returns the exit status.
int par_main(int argc, char** argv);

}  // namespace lift::inline LIFT_BUILD
