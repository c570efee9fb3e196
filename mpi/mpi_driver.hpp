// The driver of liftmpi: the benchmark of liftpar with A divided among the ranks of an MPI run.
//
// Every rank draws the same f and g and their images; each forms only its part of A
// (mpi/product_part.hpp); rank 0 alone prints, and prints liftpar's lines for the same
// problem, with the number of ranks after the NumCores line, and writes the --json record.
#pragma once

#include "driver/args.hpp"
#include "driver/problem_run.hpp"
#include "driver/run_record.hpp"
#include "mpi/product_part.hpp"
#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

namespace lift {
inline namespace LIFT_BUILD {

// Runs the benchmark on argv[1 ... argc-1] (rank 0's runtime options removed) as rank me of
// the run, with `workers` threads in the task runtime of every rank; rank 0 fills the run's
// record *rec as it goes (the other ranks' is left alone), with every rank's peak memory at the
// end. A collective call. Returns the exit status, the same on every rank: liftpar's for the
// same run.
// With --problem (opt.problem not null; on the ranks other than 0 opt holds only what rank 0
// broadcast: whether --problem and --seed were given, and the seed) the problem comes from the
// file (mpi/problem_part.hpp); rank 0 writes the lifted factors into outputs->factors when
// --write-factors asked for them.
int mpi_main(int argc, char** argv, const RuntimeOptions& opt, int workers, const Ranks& me, RunRecord* rec,
             ProblemOutputs* outputs);

// Rank 0's QLIFT on the images the ranks make together from their parts of A, and f0 and g0
// at x_n = alpha, its lines printed (QliftPrinter), its points drawn from the run's stream; the
// lifting. The other ranks serve_images meanwhile.
[[nodiscard]] LiftedFactors lift_on_ranks(const Params& prm, ProductPart& part, const SparsePoly& f0,
                                          const SparsePoly& g0, std::uint64_t alpha, const Ranks& me);

// The end of the run on every rank: every rank's status and peak memory to rank 0, which keeps
// the peaks in its record. Returns the largest of all ranks' statuses, on every rank.
int finish_run(int status, RunRecord* rec, const Ranks& me);

}  // namespace LIFT_BUILD
}  // namespace lift
