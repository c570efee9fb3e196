"""The problems, the programs and their command lines."""

import argparse
import os
from dataclasses import dataclass
from pathlib import Path

from .hosts import OneMachine

DEFAULT_P = 2147483647
# QLIFT's timing line, in the order it prints it. Init includes Initfg.
FIGURES = ("Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg")
PHASES = ("Hen2", "Sort", "Eval", "Solve", "Horner", "Init")  # these add up to Time, but for overhead


@dataclass(frozen=True)
class Program:
    name: str
    parallel: bool  # takes --workers W and NumCores
    clock: str  # what its seconds measure, when a record does not say: "wall" or "cpu"
    needs: str = ""  # what CMake must find for it to be built ("" : always built)
    mpi: bool = False  # started under mpirun with the record's ranks


# Every program the harness knows, in the order of the reports.
PROGRAMS = {p.name: p for p in (
    Program("liftseq", parallel=False, clock="cpu"),
    Program("liftpar", parallel=True, clock="wall"),
    Program("flint_lift", parallel=False, clock="cpu", needs="FLINT"),
    Program("liftmpi", parallel=True, clock="wall", needs="MPI", mpi=True),
)}
# What a study runs by default (liftmpi joins them in a sweep of ranks), and a comparison.
STUDY_PROGRAMS = ("liftseq", "liftpar", "flint_lift")
COMPARE_PROGRAMS = ("liftseq", "liftpar")  # the peer's code is not the builds' own
# What liftmpi's rows are read against: it runs beside them.
MPI_BASELINES = ("liftpar", "flint_lift")


def program_rank(name):
    order = list(PROGRAMS)
    return order.index(name) if name in order else len(order)


def default_workers(threads):
    """1, 2, 4, ... below the hardware threads, and the hardware threads themselves."""
    w, out = 1, []
    while w < threads:
        out.append(w)
        w *= 2
    out.append(threads)
    return out


def usable_cores():
    """The processors this process may run on."""
    try:
        return sorted(os.sched_getaffinity(0))
    except AttributeError:
        return list(range(os.cpu_count() or 1))


def parse_problem(values):
    if not 4 <= len(values) <= 5:
        raise argparse.ArgumentTypeError("a problem is n d #f #g [p]")
    try:
        nums = [int(v) for v in values]
    except ValueError:
        raise argparse.ArgumentTypeError(f"a problem is five integers n d #f #g [p], got {' '.join(values)}")
    if len(nums) == 4:
        nums.append(DEFAULT_P)
    return tuple(nums)


def problem_text(problem):
    n, d, nf, ng, p = problem
    return f"{n} {d} {nf} {ng}" + ("" if p == DEFAULT_P else f" {p}")


def problem_of_text(text):
    return parse_problem(text.split())


def problem_title(text):
    """The parameters by name: "n = 9, d = 7, #f = #g = 5000"."""
    n, d, nf, ng, p = problem_of_text(text)
    terms = f"#f = #g = {nf}" if nf == ng else f"#f = {nf}, #g = {ng}"
    return f"n = {n}, d = {d}, {terms}" + ("" if p == DEFAULT_P else f", p = {p}")


def configurations(problems, workers, programs, ranks=(), rank_workers=None):
    """Every (program, problem, workers, ranks) a round runs once: liftmpi at each number of
    ranks with rank_workers(ranks) workers a rank, the other programs with ranks None."""
    out = []
    for problem in problems:
        for prog in programs:
            if PROGRAMS[prog].mpi:
                out += [(prog, problem, rank_workers(r), r) for r in ranks]
                continue
            for w in (workers if PROGRAMS[prog].parallel else [1]):
                out.append((prog, problem, w, None))
    return out


def command(bin_dir, prog, problem, workers, record, seed=None, numcores=None, ranks=None, place=None):
    """The program's command line: options first, then the numbers. NumCores is the workers unless
    given; --seed only when a seed is given. liftmpi starts under the mpirun of place (default:
    ranks of this machine) with `ranks` ranks."""
    program = PROGRAMS[prog]
    argv = [str(Path(bin_dir) / prog)]
    if program.parallel:
        argv += ["--workers", str(workers)]
    if seed is not None:
        argv += ["--seed", str(seed)]
    argv += ["--json", str(record)]
    if program.parallel:
        argv.append(str(workers if numcores is None else numcores))
    argv += [str(v) for v in problem]
    if program.mpi:
        argv = (place or OneMachine()).prefix(ranks or 1) + argv
    return argv
