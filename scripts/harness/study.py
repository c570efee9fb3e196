"""The study's report: summary.md for a reader, summary.json for a program."""

from .problems import FIGURES, problem_title
from .report import (cell_json, command_lines, fmt_figure, fmt_seconds, left_out_section, load_lines,
                     machines_line, programs_json, programs_table, summary_head, table, write_json)
from .stats import ordered_groups, problems_of, terms_of


def baselines(groups, problem):
    """liftpar's median Time at 1 worker and flint_lift's median Time, None when missing."""
    base = groups.get(("liftpar", problem, 1, None))
    flint = groups.get(("flint_lift", problem, 1, None))
    return (base.median("Time") if base else None), (flint.median("Time") if flint else None)


def seeded(groups):
    """Whether the study ran several instances (--seeds)."""
    return any(g.seeds() for g in groups.values())


def has_ranks(groups):
    return any(g.ranks is not None for g in groups.values())


def figure_cell(g, name):
    """A figure of a cell: median (min–max) over the runs; with several instances, the median of
    the instances' medians (the least–the greatest instance median)."""
    if not g.seeds():
        return fmt_figure(g.figure(name))
    s = g.instances(name)
    if not s["count"]:
        return "—"
    if s["count"] == 1:
        return fmt_seconds(s["median"])
    return f"{fmt_seconds(s['median'])} ({fmt_seconds(s['min'])}–{fmt_seconds(s['max'])})"


def within_cell(g, name="Time"):
    """The median over the instances of the range of a figure over an instance's repetitions."""
    v = g.instances(name)["within"] if g.seeds() else None
    return "—" if v is None else fmt_seconds(v)


def terms_cell(g):
    """#A of a cell; with several instances the least–the greatest."""
    per = g.terms_of_instances("A")
    if per:
        lo, hi = min(per.values()), max(per.values())
        return str(lo) if lo == hi else f"{lo}–{hi}"
    ta = g.terms_a()
    return str(ta) if ta is not None else "—"


def ranks_cell(g):
    return str(g.ranks) if g.ranks is not None else "—"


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
        return groups.get((prog, problem, w, None))

    def time(prog, problem, w=1):
        g = group(prog, problem, w)
        return g.median("Time") if g else None

    def ratio(a, b):
        return f"{a / b:.1f}" if a and b else "—"

    cols = ["problem", "#A", "liftseq", "liftpar 1", f"liftpar {wmax}", "speedup", "FLINT", "FLINT / liftseq",
            f"FLINT / liftpar {wmax}", "peak MiB liftseq / FLINT"]
    rows = []
    for problem in problems:
        first = next(iter(ordered_groups(groups, problem)), None)
        ta = terms_cell(first) if first else "—"
        seq, par1, parw, flint = (time("liftseq", problem), time("liftpar", problem), time("liftpar", problem, wmax),
                                  time("flint_lift", problem))
        peaks = [group(prog, problem) for prog in ("liftseq", "flint_lift")]
        rows.append([problem, ta, fmt_seconds(seq), fmt_seconds(par1),
                     fmt_seconds(parw), ratio(par1, parw), fmt_seconds(flint), ratio(flint, seq), ratio(flint, parw),
                     " / ".join(peak_cell(g) if g else "—" for g in peaks)])
    return ["## Comparison", "",
            f"Median lifting Time in seconds (liftpar at 1 and at {wmax} workers); speedup: liftpar at 1 "
            f"worker over liftpar at {wmax}.", ""] + table(cols, rows)


def overview_table(groups, problems):
    """One row per program x problem x workers (x ranks): the lifting's Time and how it compares."""
    mpi, seeds = has_ranks(groups), seeded(groups)
    cols = ["problem", "#A", "program"] + (["ranks"] if mpi else []) + ["workers", "runs", "TIME fxg", "Time"] + \
        (["Time within an instance"] if seeds else []) + ["whole process", "speedup", "FLINT / this", "peak MiB"]
    rows = []
    for problem in problems:
        base_t, flint_t = baselines(groups, problem)
        for g in ordered_groups(groups, problem):
            rows.append([problem, terms_cell(g), g.program] + ([ranks_cell(g)] if mpi else []) +
                        [str(g.workers), runs_cell(g), figure_cell(g, "fxg"), figure_cell(g, "Time")] +
                        ([within_cell(g)] if seeds else []) +
                        [figure_cell(g, "wall"), *ratio_cells(g, base_t, flint_t), peak_cell(g)])
    return ["## Overview", ""] + table(cols, rows)


def problem_table(groups, problem):
    """The phases of one problem, per program x workers (x ranks)."""
    rows = ordered_groups(groups, problem)
    mpi = any(g.ranks is not None for g in rows)
    ta = terms_of(groups, problem)
    s = next((g.s() for g in rows if g.s() is not None), None)
    if seeded(groups):
        ta = None  # per instance: under Instances
    extra = [problem_title(problem)] + [e for e in (f"#A = {ta}" if ta is not None else None,
                                                    f"s = {s:g}" if s is not None and ta is not None else None) if e]
    base_t, flint_t = baselines(groups, problem)
    names = list(FIGURES) + (["Wait"] if mpi else [])
    cols = ["program"] + (["ranks"] if mpi else []) + ["workers", "runs", "TIME fxg"] + names + \
        ["speedup", "FLINT / this", "peak MiB"]
    cells = []
    for g in rows:
        cells.append([g.program] + ([ranks_cell(g)] if mpi else []) +
                     [str(g.workers), runs_cell(g), figure_cell(g, "fxg")] +
                     [figure_cell(g, name) for name in names] + ratio_cells(g, base_t, flint_t) + [peak_cell(g)])
    return [f"## {problem} ({', '.join(extra)})", ""] + table(cols, cells)


def ranks_table(groups, problems, meta):
    """liftmpi at each number of ranks beside liftpar at its most workers and FLINT, per problem."""
    wmax = most_workers(groups)
    cols = ["problem", "#A", "ranks", "workers a rank", "runs", "TIME fxg", "QLIFT Time", "Wait", "whole process",
            "over 1 rank", f"liftpar {wmax} / this", "FLINT / this", "peak MiB, largest rank (all ranks)"]
    rows = []
    for problem in problems:
        mine = [g for g in ordered_groups(groups, problem) if g.ranks is not None]
        if not mine:
            continue
        one = next((g.median("Time") for g in mine if g.ranks == 1), None)
        par = groups.get(("liftpar", problem, wmax, None))
        par_t = par.median("Time") if par else None
        _, flint_t = baselines(groups, problem)
        for g in mine:
            t = g.median("Time")
            total = g.median("rank_peak_rss_bytes_sum")
            rows.append([problem, terms_cell(g), str(g.ranks), str(g.workers), runs_cell(g), figure_cell(g, "fxg"),
                         figure_cell(g, "Time"), figure_cell(g, "Wait"), figure_cell(g, "wall"),
                         f"{one / t:.2f}" if one and t else "—", f"{par_t / t:.2f}" if par_t and t else "—",
                         f"{flint_t / t:.2f}" if flint_t and t else "—",
                         peak_cell(g) + (f" ({total / 2**20:.0f})" if total is not None else "")])
    if not rows:
        return []
    place = meta.get("place_text") or "ranks of this machine"
    return ["## Ranks", "",
            f"liftmpi: {place}. Its seconds are rank 0's wall-clock time; TIME fxg is the slowest rank's "
            f"product, Wait the part of Eval rank 0 waited for the other ranks' parts. over 1 rank: liftmpi's "
            f"median Time on 1 rank over this one; liftpar {wmax} / this: liftpar's median Time at {wmax} "
            f"worker{'s' if wmax != 1 else ''} over this one (above 1: liftmpi is faster); peak MiB: the largest "
            f"rank's peak resident "
            f"memory, and all ranks' added up (rank_peak_rss_bytes).", ""] + table(cols, rows)


def instances_table(groups, problems):
    """Per problem and instance (seed): #f, #g, #A and s as the records give them, and whether every
    program drew the same instance for the seed."""
    rows = []
    for problem in problems:
        gs = [g for g in ordered_groups(groups, problem) if g.seeds()]
        for seed in sorted({s for g in gs for s in g.seeds()}):
            seen = {}  # (#f, #g, #A) -> the programs that drew it
            s_value = None
            for g in gs:
                for r in g.runs:
                    if r.get("seed") != seed:
                        continue
                    terms = (r["record"] or {}).get("terms") or {}
                    seen.setdefault((terms.get("f"), terms.get("g"), terms.get("A")), set()).add(g.program)
                    s_value = s_value if s_value is not None else ((r["record"] or {}).get("qlift") or {}).get("s")
            if not seen:
                continue
            (nf, ng, na), _ = max(seen.items(), key=lambda kv: len(kv[1]))
            agree = "yes" if len(seen) == 1 else "no: " + "; ".join(
                f"{', '.join(sorted(progs))} #f {k[0]} #g {k[1]} #A {k[2]}" for k, progs in seen.items())
            rows.append([problem, str(seed)] + ["—" if v is None else str(v) for v in (nf, ng, na)] +
                        [f"{s_value:g}" if s_value is not None else "—", agree])
    if not rows:
        return []
    return ["## Instances", "",
            "Each problem's instances: `--seed S` for S = 1 ... K draws another f and g for the same numbers (the "
            "same in every program). The terms as the records give them; the same: whether every program's "
            "records of the seed have these terms.", ""] + \
        table(["problem", "seed", "#f", "#g", "#A", "s", "the same in every program"], rows)


def header_lines(runs, meta):
    seeds = meta.get("seeds")
    lines = [machines_line(runs), f"- Date: {meta['date']}; {meta['runs']} runs, {meta['reps']} repetitions" +
             (f" of {seeds} instances (--seed 1 ... {seeds})" if seeds else "") +
             f", liftpar workers {', '.join(str(w) for w in meta['workers'])} (NumCores = workers)" +
             (f"; liftmpi ranks {', '.join(str(r) for r in meta['ranks'])}" if meta.get("ranks") else "")]
    lines += command_lines(meta) + load_lines(meta)
    if meta.get("ranks"):
        each = meta.get("rank_workers") or {}
        lines.append(f"- liftmpi: {meta.get('place_text') or 'ranks of this machine'}; workers a rank (NumCores = "
                     f"workers): " + ", ".join(f"{w} at {r} rank{'s' if int(r) > 1 else ''}" for r, w in each.items()))
    if seeds:
        lines.append(f"- {seeds} instances: each cell is the median over the instances of each instance's median "
                     f"over its repetitions (the least–the greatest instance median): the spread over instances. "
                     f"Time within an instance: the median over the instances of the range (max − min) of Time over "
                     f"an instance's repetitions: the spread over repetitions. summary.json has both for every "
                     f"figure.")
    lines.append("- Seconds as the programs measure them: liftpar wall-clock time" +
                 (" (liftmpi: rank 0's)" if meta.get("ranks") else "") + ", liftseq and flint_lift "
                 "processor time (one thread); whole process: the wall-clock time of the process, start to end, as "
                 "the harness measures it. " + ("Each cell: over the instances, as above. " if seeds else
                                                 "Each cell is the median (min–max) over the good runs. ") +
                 "For flint_lift, "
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
    section = ranks_table(groups, problems, meta)
    lines += section + ([""] if section else [])
    section = instances_table(groups, problems)
    lines += section + ([""] if section else [])
    lines += overview_table(groups, problems) + [""]
    for problem in problems:
        lines += problem_table(groups, problem) + [""]
    lines += left_out_section(runs) + [""]
    path.write_text("\n".join(lines))


def summary_json(runs, groups, meta):
    """summary.json: the study's circumstances, every program's machine and build, and one cell per
    program x problem x workers (docs/harness.md gives the keys)."""
    cells = []
    wmax = most_workers(groups)
    for problem in problems_of(runs, meta):
        base_t, flint_t = baselines(groups, problem)
        par = groups.get(("liftpar", problem, wmax, None))
        par_t = par.median("Time") if par else None
        one = groups.get(next((k for k in groups if k[0] == "liftmpi" and k[1] == problem and k[3] == 1), None))
        one_t = one.median("Time") if one else None
        for g in ordered_groups(groups, problem):
            speed, flint = ratios(g, base_t, flint_t)
            t = g.median("Time")
            mpi = g.ranks is not None
            cells.append(cell_json(g) | {"speedup": speed, "flint_over_this": flint,
                                         "over_one_rank": one_t / t if mpi and one_t and t else None,
                                         "liftpar_over_this": par_t / t if mpi and par_t and t else None})
    return summary_head(runs, meta) | {"programs": programs_json(runs), "cells": cells}


def write_study(runs, groups, meta, out):
    write_summary(runs, groups, meta, out / "summary.md")
    write_json(summary_json(runs, groups, meta), out / "summary.json")
