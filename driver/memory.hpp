// The memory a run will need, estimated from its parameters before it allocates, against what
// the machine can give.
//
// The estimate follows the arrays that dominate a run: the draws of f and g (#f and #g terms of
// 16 bytes before like terms are combined); A = f*g, formed from all pair products of the
// combined factors (16 bytes each, at most min(#f, (d+1)^n) * min(#g, (d+1)^n) of them), and
// the lifting's prepared copy of A (8 bytes per term below p = 2^32, 16 above, and a quotient
// word more where the pass is scalar: 12 below 2^31, 24 above 2^32), which takes the pages A
// gives back as it is sorted (lift/runs_of_a.hpp): A and its copy together hold the larger of
// 16 and the copy's bytes per term, plus the spent pages that wait for the copy's next slab of
// x1 in one thread (about 2/(2d + 2) of the copy's bytes), 12 more where the kept monomials are
// too many for a counting table (and, where A must stay for a later check, 16 + the copy's); and the lifting's
// dense workspaces, which grow as the cube of the degrees (about 32 d^3 bytes measured at
// n = 4 ... 7). A process of the programs holds about 8 MB besides.
#pragma once

#include "driver/args.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lift {
inline namespace LIFT_BUILD {

// The bytes per term of A in the lifting's prepared copy of it, modulo p.
[[nodiscard]] double prepared_term_bytes(std::int64_t p);

// The bytes per term of A while the lifting sorts it, A and its prepared copy together, for A
// of degree at most `degree` in x1, x2 and x_n (what the kept monomials need): A given back as
// it is sorted, or (keep) kept for a check after the lifting.
[[nodiscard]] double sorted_term_bytes(std::int64_t p, int degree, bool keep = false);

// The estimated peak in bytes of one process of a run that holds 1/ranks of A (liftmpi's
// ranks; 1 for liftseq and liftpar), with the lifting's dense workspaces when it `lifts` (all
// but liftmpi's ranks other than 0). A double: the estimate of a problem far beyond any machine
// still compares.
[[nodiscard]] double estimated_peak_bytes(const Params& prm, int ranks = 1, bool lifts = true);

// What this machine can give a process now: MemAvailable plus SwapFree (/proc/meminfo), or the
// room left under the memory limit of the process's cgroup when that is less; nullopt when
// neither can be read.
[[nodiscard]] std::optional<double> available_memory_bytes();

// The line that refuses a run whose `processes` on this machine need more than `available`
// (nullopt: not known, never refused), or "": `first` is the estimate of one of them, `others`
// that of each of the others (liftmpi's ranks beside rank 0). `hint` ends the line ("" for
// none).
[[nodiscard]] std::string check_memory(double first, double others, int processes, std::optional<double> available,
                                       const char* hint);

// The hint of liftseq and liftpar.
inline constexpr const char* kMoreMachines = "liftmpi spreads A over the memory of several machines.";

}  // namespace LIFT_BUILD
}  // namespace lift
