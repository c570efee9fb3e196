// liftmpi on a problem file (--problem): rank 0 reads and checks the file, as liftpar does, and
// sends every other rank its part of A; the ranks then make the images as for a drawn problem.
//
// A is divided by kept word (x1, x_n, x2; mpi/product_split.hpp) into ranges of about #A/R terms
// each, a kept word never cut: the bounds are the kept words at the positions r*#A/R of A's
// kept words in order. Rank 0 holds the whole of A while it reads the file and sends the parts;
// it keeps it to the end when the file gives no f and g, for the check of the lifted product
// against A. The other ranks need no access to the file.
#pragma once

#include "driver/args.hpp"
#include "driver/problem_run.hpp"
#include "driver/run_record.hpp"
#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The first kept word of every rank's range of A's terms (n variables), and the end: ranks + 1
// words, non-decreasing; rank r owns the kept words in [bounds[r], bounds[r + 1]).
[[nodiscard]] std::vector<std::int64_t> kept_bounds(SparseView A, int n, int ranks);

// The run of liftmpi on the problem file of opt, on every rank (a collective call): rank 0
// prints liftpar's lines for the same file and fills *rec; returns the exit status, the same
// on every rank. On the ranks other than 0, opt tells only whether --problem and --seed were
// given (and the seed).
int mpi_problem_main(int argc, char** argv, const RuntimeOptions& opt, int workers, const Ranks& me, RunRecord* rec,
                     ProblemOutputs* outputs);

}  // namespace LIFT_BUILD
}  // namespace lift
