// The driver of both programs: parameters, test problem, lifting run and summary.
#pragma once

namespace lift {

// Runs the benchmark on the command line argv[1 ... argc-1] (runtime options already
// removed); returns the exit status.
int par_main(int argc, char** argv);

}  // namespace lift
