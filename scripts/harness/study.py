"""The study's report: summary.md for a reader, summary.json for a program."""

from .problems import FIGURES, problem_title
from .report import (cell_json, command_lines, fmt_figure, fmt_seconds, left_out_section, load_lines,
                     machines_line, programs_json, programs_table, summary_head, table, write_json)
from .stats import ordered_groups, problems_of, terms_of


def baselines(groups, problem):
    """liftpar's median Time at 1 worker and flint_lift's median Time, None when missing."""
    base = groups.get(("liftpar", problem, 1))
    flint = groups.get(("flint_lift", problem, 1))
    return (base.median("Time") if base else None), (flint.median("Time") if flint else None)


def ratios(g, base_t, flint_t):
    """The speedup over liftpar at one worker (liftpar only) and flint_lift's Time over this one."""
    t = g.median("Time")
    speed = base_t / t if g.program == "liftpar" and base_t and t else None
    return speed, (flint_t / t if flint_t and t else None)


def ratio_cells(g, base_t, flint_t):
    return [f"{v:.2f}" if v is not None else "—" for v in ratios(g, base_t, flint_t)]


def runs_cell(g):
    return str(len(g.runs)) + (f" (+{len(g.left_out)} left out)" if g.left_out else "")


def peak_cell(g):
    peak = g.peak_mib()
    return f"{peak:.0f}" if peak is not None else "—"


def most_workers(groups):
    return max((g.workers for g in groups.values() if g.program == "liftpar" and g.runs), default=None)


def comparison_table(groups, problems):
    """One row per problem: liftseq, liftpar at one and at the most workers, and FLINT."""
    wmax = most_workers(groups)

    def group(prog, problem, w=1):
        return groups.get((prog, problem, w))

    def time(prog, problem, w=1):
        g = group(prog, problem, w)
        return g.median("Time") if g else None

    def ratio(a, b):
        return f"{a / b:.1f}" if a and b else "—"

    cols = ["problem", "#A", "liftseq", "liftpar 1", f"liftpar {wmax}", "speedup", "FLINT", "FLINT / liftseq",
            f"FLINT / liftpar {wmax}", "peak MiB liftseq / FLINT"]
    rows = []
    for problem in problems:
        ta = terms_of(groups, problem)
        seq, par1, parw, flint = (time("liftseq", problem), time("liftpar", problem), time("liftpar", problem, wmax),
                                  time("flint_lift", problem))
        peaks = [group(prog, problem) for prog in ("liftseq", "flint_lift")]
        rows.append([problem, str(ta) if ta is not None else "—", fmt_seconds(seq), fmt_seconds(par1),
                     fmt_seconds(parw), ratio(par1, parw), fmt_seconds(flint), ratio(flint, seq), ratio(flint, parw),
                     " / ".join(peak_cell(g) if g else "—" for g in peaks)])
    return ["## Comparison", "",
            f"Median lifting Time in seconds (liftpar at 1 and at {wmax} workers); speedup: liftpar at 1 "
            f"worker over liftpar at {wmax}.", ""] + table(cols, rows)


def overview_table(groups, problems):
    """One row per program x problem x workers: the lifting's Time and how it compares."""
    cols = ["problem", "#A", "program", "workers", "runs", "TIME fxg", "Time", "whole process", "speedup",
            "FLINT / this", "peak MiB"]
    rows = []
    for problem in problems:
        base_t, flint_t = baselines(groups, problem)
        for g in ordered_groups(groups, problem):
            ta = g.terms_a()
            rows.append([problem, str(ta) if ta is not None else "—", g.program, str(g.workers), runs_cell(g),
                         fmt_figure(g.figure("fxg")), fmt_figure(g.figure("Time")), fmt_figure(g.figure("wall")),
                         *ratio_cells(g, base_t, flint_t), peak_cell(g)])
    return ["## Overview", ""] + table(cols, rows)


def problem_table(groups, problem):
    """The phases of one problem, per program x workers."""
    rows = ordered_groups(groups, problem)
    ta = terms_of(groups, problem)
    s = next((g.s() for g in rows if g.s() is not None), None)
    extra = [problem_title(problem)] + [e for e in (f"#A = {ta}" if ta is not None else None,
                                                    f"s = {s:g}" if s is not None else None) if e]
    base_t, flint_t = baselines(groups, problem)
    cols = ["program", "workers", "runs", "TIME fxg"] + list(FIGURES) + ["speedup", "FLINT / this", "peak MiB"]
    cells = []
    for g in rows:
        cells.append([g.program, str(g.workers), runs_cell(g), fmt_figure(g.figure("fxg"))] +
                     [fmt_figure(g.figure(name)) for name in FIGURES] + ratio_cells(g, base_t, flint_t) +
                     [peak_cell(g)])
    return [f"## {problem} ({', '.join(extra)})", ""] + table(cols, cells)


def header_lines(runs, meta):
    lines = [machines_line(runs), f"- Date: {meta['date']}; {meta['runs']} runs, {meta['reps']} repetitions, "
             f"liftpar workers {', '.join(str(w) for w in meta['workers'])} (NumCores = workers)"]
    lines += command_lines(meta) + load_lines(meta)
    lines.append("- Seconds as the programs measure them: liftpar wall-clock time, liftseq and flint_lift "
                 "processor time (one thread); whole process: the wall-clock time of the process, start to end, as "
                 "the harness measures it. Each cell is the median (min–max) over the good runs. For flint_lift, "
                 "Time is FLINT's nmod_mpoly_hlift_zippel and fxg its nmod_mpoly_mul.")
    lines.append("- speedup: liftpar's median Time at 1 worker over this median Time. "
                 "FLINT / this: flint_lift's median Time over this median Time (above 1: faster than FLINT). "
                 "peak MiB: the median peak resident memory of the process.")
    return lines


def write_summary(runs, groups, meta, path):
    lines = ["# Scaling study", ""] + header_lines(runs, meta) + [""]
    lines += programs_table(runs) + [""]
    problems = problems_of(runs, meta)
    lines += comparison_table(groups, problems) + [""]
    lines += overview_table(groups, problems) + [""]
    for problem in problems:
        lines += problem_table(groups, problem) + [""]
    lines += left_out_section(runs) + [""]
    path.write_text("\n".join(lines))


def summary_json(runs, groups, meta):
    """summary.json: the study's circumstances, every program's machine and build, and one cell per
    program x problem x workers (docs/harness.md gives the keys)."""
    cells = []
    for problem in problems_of(runs, meta):
        base_t, flint_t = baselines(groups, problem)
        for g in ordered_groups(groups, problem):
            speed, flint = ratios(g, base_t, flint_t)
            cells.append(cell_json(g) | {"speedup": speed, "flint_over_this": flint})
    return summary_head(runs, meta) | {"programs": programs_json(runs), "cells": cells}


def write_study(runs, groups, meta, out):
    write_summary(runs, groups, meta, out / "summary.md")
    write_json(summary_json(runs, groups, meta), out / "summary.json")
