// The driver of liftmpi: the benchmark of liftpar with A divided among the ranks of an MPI run.
//
// Every rank draws the same f and g and their images; each forms only its part of A
// (mpi/product_part.hpp); rank 0 alone prints, and prints liftpar's lines for the same
// problem, with the number of ranks after the NumCores line.
#pragma once

#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

namespace lift::inline LIFT_BUILD {

// Runs the benchmark on argv[1 ... argc-1] (runtime options removed) as rank me of the run;
// a collective call. Returns the exit status, the same on every rank.
int mpi_main(int argc, char** argv, const Ranks& me);

}  // namespace lift::inline LIFT_BUILD
