// The driver of liftmpi: the benchmark of liftpar with A divided among the ranks of an MPI run.
//
// Every rank draws the same f and g and their images; each forms only its part of A
// (mpi/product_part.hpp); rank 0 alone prints, and prints liftpar's lines for the same
// problem, with the number of ranks after the NumCores line, and writes the --json record.
#pragma once

#include "driver/run_record.hpp"
#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

namespace lift {
inline namespace LIFT_BUILD {

// Runs the benchmark on argv[1 ... argc-1] (rank 0's runtime options removed) as rank me of
// the run, with `workers` threads in the task runtime of every rank; rank 0 fills the run's
// record *rec as it goes (the other ranks' is left alone), with every rank's peak memory at the
// end. A collective call. Returns the exit status, the same on every rank: liftpar's for the
// same run.
int mpi_main(int argc, char** argv, int workers, const Ranks& me, RunRecord* rec);

}  // namespace LIFT_BUILD
}  // namespace lift
