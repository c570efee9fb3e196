#!/usr/bin/env python3
"""A scaling study of liftseq, liftpar and the FLINT peer flint_lift.

Runs every program on every problem (liftpar at every worker count, with NumCores equal to
the workers), repeats each run, and writes into the output folder:

  runs.csv          one row per run: the harness's own columns, then every field of the
                    run's JSON record (nested keys joined with dots, e.g. qlift.Time)
  runs.json         the same runs with their records as they were written
  summary.md        a comparison per problem, then per program x problem x workers: median,
                    min and max of QLIFT's Time and of each phase, the speedup over one worker,
                    the ratio to FLINT and the peak memory; runs that failed are listed in
                    plain words, never averaged in
  speedup.png       speedup over one worker against workers, per phase
  phases.png        QLIFT's phases stacked, per worker count
  time_vs_terms.png QLIFT's Time against the terms of A over the problems (log-log)
  records/, logs/   each run's JSON record and standard output

Runs are interleaved: every repetition is one round over all configurations in a shuffled
order, so a slow stretch of a shared machine falls on all of them alike.

  python3 scripts/bench.py --problem 12 5 1000 1000 --problem 9 7 5000 5000 --out study
  python3 scripts/bench.py --report-only study      # summary and plots again from runs.json

Python 3 standard library and matplotlib (Debian python3-matplotlib).
"""

import argparse
import csv
import datetime
import json
import math
import os
import random
import shlex
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = ("liftseq", "liftpar", "flint_lift")
DEFAULT_P = 2147483647
# QLIFT's timing line, in the order it prints it. Init includes Initfg.
FIGURES = ("Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg")
PHASES = ("Hen2", "Sort", "Eval", "Solve", "Horner", "Init")  # these add up to Time, but for overhead
COLOURS = {"Time": "C0", "Hen2": "C1", "Sort": "C2", "Eval": "C3", "Solve": "C4", "Horner": "C5", "Init": "C6",
           "other": "C7"}  # one colour per figure in every plot


# ---------------------------------------------------------------- the study's configuration


def default_workers(threads):
    """1, 2, 4, ... below the hardware threads, and the hardware threads themselves."""
    w, out = 1, []
    while w < threads:
        out.append(w)
        w *= 2
    out.append(threads)
    return out


def hardware_threads():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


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


def parse_args(argv):
    ap = argparse.ArgumentParser(
        description="Scaling study of liftseq, liftpar and flint_lift.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Example: python3 scripts/bench.py --problem 12 5 1000 1000 --workers 1,2,4 --reps 3 --out study",
    )
    ap.add_argument("--problem", action="append", nargs="+", metavar="N", dest="problems",
                    help="a problem n d #f #g [p] (p defaults to 2147483647); repeat for more")
    ap.add_argument("--workers", help="comma-separated worker counts of liftpar "
                    "(default 1, 2, 4, ... up to the hardware threads); NumCores = workers")
    ap.add_argument("--reps", type=int, default=3, help="repetitions of every run (default 3)")
    ap.add_argument("--out", help="output folder (default build/study)")
    ap.add_argument("--bin", default=str(ROOT / "build" / "release" / "bin"),
                    help="folder of the programs (default build/release/bin)")
    ap.add_argument("--programs", default=",".join(PROGRAMS),
                    help="comma-separated programs to run (default: all of them that are built)")
    ap.add_argument("--timeout", type=float, default=1800, help="seconds before a run is stopped (default 1800)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the order of the runs (default 1)")
    ap.add_argument("--report-only", metavar="DIR",
                    help="write the summary and the plots again from DIR/runs.json, running nothing")
    args = ap.parse_args(argv)
    if args.report_only:
        return args
    if not args.problems:
        ap.error("give at least one --problem n d #f #g [p]")
    try:
        args.problems = [parse_problem(v) for v in args.problems]
    except argparse.ArgumentTypeError as e:
        ap.error(str(e))
    if args.reps < 1:
        ap.error("--reps must be at least 1")
    if args.workers:
        try:
            args.workers = sorted({int(w) for w in args.workers.split(",") if w.strip()})
        except ValueError:
            ap.error(f"--workers takes comma-separated integers, got {args.workers}")
        if not args.workers or args.workers[0] < 1:
            ap.error("--workers must be positive")
    else:
        args.workers = default_workers(hardware_threads())
    args.programs = [p.strip() for p in args.programs.split(",") if p.strip()]
    unknown = [p for p in args.programs if p not in PROGRAMS]
    if unknown:
        ap.error(f"unknown program {unknown[0]}: choose among {', '.join(PROGRAMS)}")
    args.out = Path(args.out) if args.out else ROOT / "build" / "study"
    return args


def configurations(problems, workers, programs):
    """Every (program, problem, workers) the study runs once per repetition."""
    out = []
    for problem in problems:
        for prog in programs:
            for w in (workers if prog == "liftpar" else [1]):
                out.append((prog, problem, w))
    return out


def command(bin_dir, prog, problem, workers, record):
    nums = [str(v) for v in problem]
    path = str(Path(bin_dir) / prog)
    if prog == "liftpar":
        return [path, "--workers", str(workers), "--json", str(record), str(workers)] + nums
    return [path, "--json", str(record)] + nums


# ---------------------------------------------------------------- running


def duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds}s"
    if seconds < 3600:
        return f"{seconds // 60}m{seconds % 60:02d}s"
    return f"{seconds // 3600}h{seconds % 3600 // 60:02d}m"


class Progress:
    """The progress line: run i of N, elapsed time, an estimate of the time left."""

    def __init__(self, total):
        self.total = total
        self.start = time.monotonic()
        self.seconds = {}  # configuration -> wall seconds of its runs so far
        self.tty = sys.stderr.isatty()

    def left(self, remaining):
        done = [s for runs in self.seconds.values() for s in runs]
        if not done:
            return None
        mean = statistics.fmean(done)
        return sum(statistics.fmean(self.seconds[c]) if c in self.seconds else mean for c in remaining)

    def show(self, i, label, remaining):
        elapsed = time.monotonic() - self.start
        est = self.left(remaining)
        tail = f", about {duration(est)} left" if est is not None else ""
        line = f"run {i} of {self.total}: {label} | elapsed {duration(elapsed)}{tail}"
        if self.tty:
            sys.stderr.write("\r\033[K" + line)
        else:
            sys.stderr.write(line + "\n")
        sys.stderr.flush()

    def record(self, config, seconds):
        self.seconds.setdefault(config, []).append(seconds)

    def finish(self):
        if self.tty:
            sys.stderr.write("\n")
        sys.stderr.write(f"done: {self.total} runs in {duration(time.monotonic() - self.start)}\n")


def run_one(args, index, rep, config):
    prog, problem, workers = config
    record_path = args.out / "records" / f"run-{index:04d}.json"
    log_path = args.out / "logs" / f"run-{index:04d}.txt"
    cmd = command(args.bin, prog, problem, workers, record_path)
    run = {"run": index, "rep": rep, "program": prog, "problem": problem_text(problem), "workers": workers,
           "command": shlex.join(cmd), "log": str(log_path.relative_to(args.out)), "status": None,
           "wall_seconds": None, "harness_error": None, "record": None}
    if record_path.exists():
        record_path.unlink()
    t0 = time.monotonic()
    try:
        with open(log_path, "w") as log:
            proc = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT, timeout=args.timeout)
        run["status"] = proc.returncode
    except subprocess.TimeoutExpired:
        run["harness_error"] = f"stopped after the time limit of {args.timeout:g} s"
    except OSError as e:
        run["harness_error"] = f"could not be started: {e.strerror}"
    run["wall_seconds"] = round(time.monotonic() - t0, 3)
    if run["harness_error"] is None:
        try:
            run["record"] = json.loads(record_path.read_text())
        except FileNotFoundError:
            run["harness_error"] = "wrote no JSON record"
        except (json.JSONDecodeError, UnicodeDecodeError):
            run["harness_error"] = "wrote a JSON record that does not parse"
    return run


def run_study(args):
    for sub in ("records", "logs"):
        (args.out / sub).mkdir(parents=True, exist_ok=True)
    missing = [p for p in args.programs if not (Path(args.bin) / p).exists()]
    for p in missing:
        if p == "flint_lift":
            print(f"bench: {Path(args.bin) / p} is not built (FLINT not found): the study runs without it",
                  file=sys.stderr)
        else:
            sys.exit(f"bench: {Path(args.bin) / p} is not built; build it first "
                     "(cmake --preset release && cmake --build --preset release)")
    args.programs = [p for p in args.programs if p not in missing]

    configs = configurations(args.problems, args.workers, args.programs)
    rng = random.Random(args.seed)
    order = []
    for rep in range(1, args.reps + 1):
        round_ = list(configs)
        rng.shuffle(round_)
        order += [(rep, c) for c in round_]

    progress = Progress(len(order))
    runs = []
    for i, (rep, config) in enumerate(order, start=1):
        prog, problem, workers = config
        label = f"{prog} {problem_text(problem)}" + (f" workers={workers}" if prog == "liftpar" else "") + \
            f" (repetition {rep})"
        progress.show(i, label, [c for _, c in order[i - 1:]])
        run = run_one(args, i, rep, config)
        progress.record(config, run["wall_seconds"])
        runs.append(run)
    progress.finish()
    return runs


# ---------------------------------------------------------------- the outputs


def flatten(obj, prefix=""):
    out = {}
    for key, value in obj.items():
        name = f"{prefix}{key}"
        if isinstance(value, dict):
            out.update(flatten(value, name + "."))
        elif isinstance(value, list):
            out[name] = json.dumps(value)
        else:
            out[name] = value
    return out


def write_csv(runs, path):
    own = ["run", "rep", "program", "problem", "workers", "status", "wall_seconds", "harness_error", "command", "log"]
    rows, fields = [], []
    for run in runs:
        row = {k: run[k] for k in own}
        for key, value in flatten(run["record"] or {}).items():
            name = key if key not in own else f"record.{key}"
            row[name] = value
            if name not in fields:
                fields.append(name)
        rows.append(row)
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=own + fields, restval="")
        w.writeheader()
        for row in rows:
            w.writerow({k: ("" if v is None else v) for k, v in row.items()})


def failure(run):
    """Why a run is left out of the figures, in plain words; None for a good run."""
    rec, status, err = run["record"], run["status"], run["harness_error"]
    if status is not None and status < 0:
        return f"killed by signal {-status}" + ("" if rec else ", without a JSON record")
    if err:
        return err + (f" (exit status {status})" if status not in (None, 0) else "")
    if rec.get("error"):
        return f"refused before it started: {rec['error']} (exit status {status})"
    if rec.get("check") == "failed":
        return f"the lifted factors differ from f and g (CHECK FAILED), exit status {status}"
    if status != 0:
        return f"exited with status {status}"
    if rec.get("check") != "passed":
        q = rec.get("qlift") or {}
        result, end = q.get("result"), q.get("end")
        if run["program"] == "flint_lift":
            return f"FLINT's lifting did not succeed (nmod_mpoly_hlift_zippel returned {result})"
        if result is None:
            return "QLIFT did not run (it lifts n >= 4 variables)"
        words = {1: "QLIFT refused the call", 0: "QLIFT failed"}.get(result, f"QLIFT returned {result}")
        return words + (f" ({end})" if end else "")
    return None


def median_min_max(values):
    return statistics.median(values), min(values), max(values)


def fmt_seconds(v):
    if v is None:
        return "—"
    return f"{v:.3f}" if v < 100 else f"{v:.1f}"


def fmt_figure(values):
    if not values:
        return "—"
    med, lo, hi = median_min_max(values)
    if len(values) == 1:
        return fmt_seconds(med)
    return f"{fmt_seconds(med)} ({fmt_seconds(lo)}–{fmt_seconds(hi)})"


class Group:
    """The good runs of one program x problem x workers."""

    def __init__(self, program, problem, workers):
        self.program, self.problem, self.workers = program, problem, workers
        self.records = []
        self.left_out = 0

    def figure(self, name):
        return [r["qlift"][name] for r in self.records if (r.get("qlift") or {}).get(name) is not None]

    def median(self, name):
        v = self.figure(name)
        return statistics.median(v) if v else None

    def fxg(self):
        return [r["fxg_seconds"] for r in self.records if r.get("fxg_seconds") is not None]

    def peak_mb(self):
        v = [r["peak_rss_bytes"] for r in self.records if r.get("peak_rss_bytes") is not None]
        return statistics.median(v) / 2**20 if v else None

    def terms_a(self):
        for r in self.records:
            if (r.get("terms") or {}).get("A") is not None:
                return r["terms"]["A"]
        return None


def group_runs(runs):
    groups = {}
    for run in runs:
        key = (run["program"], run["problem"], run["workers"])
        g = groups.setdefault(key, Group(*key))
        if failure(run) is None:
            g.records.append(run["record"])
        else:
            g.left_out += 1
    return groups


def problems_of(runs, meta=None):
    """The problems in the order the study was given them."""
    seen = list((meta or {}).get("problems", []))
    for run in runs:
        if run["problem"] not in seen:
            seen.append(run["problem"])
    return seen


def ordered_groups(groups, problem):
    rank = {p: i for i, p in enumerate(PROGRAMS)}
    return sorted((g for g in groups.values() if g.problem == problem),
                  key=lambda g: (rank.get(g.program, 99), g.workers))


def machine_line(runs):
    for run in runs:
        rec = run["record"]
        if rec and rec.get("machine"):
            m = rec["machine"]
            return f"{m.get('cpu', 'unknown CPU')}, {m.get('hardware_threads', '?')} hardware threads"
    return "unknown machine"


def versions(runs):
    """The sources' descriptions and the peer libraries the records name."""
    sources, libraries = [], []
    for run in runs:
        rec = run["record"] or {}
        for value, seen in ((rec.get("version"), sources), (rec.get("library"), libraries)):
            if value and value not in seen:
                seen.append(value)
    return sources, libraries


def baselines(groups, problem):
    """liftpar's median Time at 1 worker and flint_lift's median Time, None when missing."""
    base = groups.get(("liftpar", problem, 1))
    flint = groups.get(("flint_lift", problem, 1))
    return (base.median("Time") if base else None), (flint.median("Time") if flint else None)


def ratio_cells(g, base_t, flint_t):
    t = g.median("Time")
    speed = f"{base_t / t:.2f}" if g.program == "liftpar" and base_t and t else "—"
    ratio = f"{flint_t / t:.2f}" if flint_t and t else "—"
    return speed, ratio


def runs_cell(g):
    return str(len(g.records)) + (f" (+{g.left_out} left out)" if g.left_out else "")


def peak_cell(g):
    peak = g.peak_mb()
    return f"{peak:.0f}" if peak is not None else "—"


def comparison_table(groups, problems):
    """One row per problem: liftseq, liftpar at one and at the most workers, and FLINT."""
    wmax = max((g.workers for g in groups.values() if g.program == "liftpar" and g.records), default=None)

    def time(prog, problem, w=1):
        g = groups.get((prog, problem, w))
        return g.median("Time") if g else None

    def peak(prog, problem, w=1):
        g = groups.get((prog, problem, w))
        return g.peak_mb() if g else None

    def ratio(a, b):
        return f"{a / b:.1f}" if a and b else "—"

    cols = ["problem", "#A", "liftseq", "liftpar 1", f"liftpar {wmax}", "speedup", "FLINT", "FLINT / liftseq",
            f"FLINT / liftpar {wmax}", "peak MB liftseq / FLINT"]
    lines = ["## Comparison", "",
             f"Median lifting Time in seconds (liftpar at 1 and at {wmax} workers); speedup: liftpar at 1 "
             f"worker over liftpar at {wmax}.", "",
             "| " + " | ".join(cols) + " |", "|" + "|".join("---" for _ in cols) + "|"]
    for problem in problems:
        ta = next((g.terms_a() for g in ordered_groups(groups, problem) if g.terms_a() is not None), None)
        seq, par1, parw, flint = (time("liftseq", problem), time("liftpar", problem), time("liftpar", problem, wmax),
                                  time("flint_lift", problem))
        pk = [peak("liftseq", problem), peak("flint_lift", problem)]
        lines.append("| " + " | ".join([problem, str(ta) if ta is not None else "—", fmt_seconds(seq),
                                        fmt_seconds(par1), fmt_seconds(parw), ratio(par1, parw), fmt_seconds(flint),
                                        ratio(flint, seq), ratio(flint, parw),
                                        " / ".join(f"{v:.0f}" if v is not None else "—" for v in pk)]) + " |")
    return lines


def overview_table(groups, problems):
    """One row per program x problem x workers: the lifting's Time and how it compares."""
    cols = ["problem", "#A", "program", "workers", "runs", "TIME fxg", "Time", "speedup", "FLINT / this",
            "peak MB"]
    lines = ["## Overview", "", "| " + " | ".join(cols) + " |", "|" + "|".join("---" for _ in cols) + "|"]
    for problem in problems:
        base_t, flint_t = baselines(groups, problem)
        for g in ordered_groups(groups, problem):
            ta = g.terms_a()
            lines.append("| " + " | ".join([problem, str(ta) if ta is not None else "—", g.program, str(g.workers),
                                            runs_cell(g), fmt_figure(g.fxg()), fmt_figure(g.figure("Time")),
                                            *ratio_cells(g, base_t, flint_t), peak_cell(g)]) + " |")
    return lines


def problem_table(groups, problem):
    """The phases of one problem, per program x workers."""
    rows = ordered_groups(groups, problem)
    ta = next((g.terms_a() for g in rows if g.terms_a() is not None), None)
    s = next((g.median("s") for g in rows if g.median("s") is not None), None)
    extra = [e for e in (f"#A = {ta}" if ta is not None else None, f"s = {s:g}" if s is not None else None) if e]
    lines = [f"## {problem}" + (f" ({', '.join(extra)})" if extra else ""), ""]
    base_t, flint_t = baselines(groups, problem)
    cols = ["program", "workers", "runs", "TIME fxg"] + list(FIGURES) + ["speedup", "FLINT / this", "peak MB"]
    lines.append("| " + " | ".join(cols) + " |")
    lines.append("|" + "|".join("---" for _ in cols) + "|")
    for g in rows:
        cells = [g.program, str(g.workers), runs_cell(g), fmt_figure(g.fxg())]
        cells += [fmt_figure(g.figure(name)) for name in FIGURES]
        cells += [*ratio_cells(g, base_t, flint_t), peak_cell(g)]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def write_summary(runs, groups, meta, path):
    lines = ["# Scaling study", ""]
    lines.append(f"- Machine: {machine_line(runs)}")
    sources, libraries = versions(runs)
    lines.append(f"- Sources: {', '.join(sources) or 'unknown'} (git describe)" +
                 (f"; peer: {', '.join(libraries)}" if libraries else ""))
    lines.append(f"- Date: {meta['date']}; {meta['runs']} runs, {meta['reps']} repetitions, "
                 f"liftpar workers {', '.join(str(w) for w in meta['workers'])} (NumCores = workers)")
    lines.append(f"- Command: `{meta['command']}`")
    if meta.get("load"):
        start, end = meta["load"]
        lines.append(f"- Load average of the machine (1 minute): {start:.1f} at the start, {end:.1f} at the end "
                     f"(a load well above 0 means other work shared the machine)")
    lines.append("- Seconds as the programs measure them: liftpar wall-clock time, liftseq and flint_lift "
                 "processor time (one thread). Each cell is the median (min–max) over the good runs. "
                 "For flint_lift, Time is FLINT's nmod_mpoly_hlift_zippel and fxg its nmod_mpoly_mul.")
    lines.append("- speedup: liftpar's median Time at 1 worker over this median Time. "
                 "FLINT / this: flint_lift's median Time over this median Time (above 1: faster than FLINT).")
    lines.append("")
    problems = problems_of(runs, meta)
    lines += comparison_table(groups, problems)
    lines.append("")
    lines += overview_table(groups, problems)
    lines.append("")
    for problem in problems:
        lines += problem_table(groups, problem)
        lines.append("")
    bad = [(run, failure(run)) for run in runs if failure(run) is not None]
    lines.append("## Runs left out")
    lines.append("")
    if not bad:
        lines.append("None: every run passed its check and ended with status 0.")
    for run, why in bad:
        who = f"{run['program']} {run['problem']}" + (f" workers {run['workers']}" if run["program"] == "liftpar"
                                                      else "")
        lines.append(f"- run {run['run']} ({who}, repetition {run['rep']}): {why}; log `{run['log']}`")
    lines.append("")
    path.write_text("\n".join(lines))


def pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


class Panels:
    """One panel per problem that has good liftpar runs, two panels a row."""

    def __init__(self, groups, problems):
        self.par = {p: [g for g in ordered_groups(groups, p) if g.program == "liftpar" and g.records]
                    for p in problems}
        self.shown = [p for p in problems if self.par[p]]

    def figure(self, plt, title):
        cols = min(2, max(1, len(self.shown)))
        rows = max(1, math.ceil(len(self.shown) / cols))
        fig, axes = plt.subplots(rows, cols, figsize=(6.4 * cols, 4.4 * rows), squeeze=False)
        fig.suptitle(title)
        for ax in axes.flat[len(self.shown):]:
            ax.set_visible(False)
        if not self.shown:
            axes.flat[0].set_visible(True)
            axes.flat[0].text(0.5, 0.5, "no good liftpar runs", ha="center", va="center")
        return fig, zip(axes.flat, self.shown)


def save(plt, fig, path, title_room=True):
    fig.tight_layout(rect=(0, 0, 1, 0.97) if title_room else (0, 0, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_speedup(plt, panels, path):
    """liftpar's speedup over one worker against the workers, for Time and each phase."""
    fig, axes = panels.figure(plt, "liftpar: speedup over one worker (median Time per phase)")
    for ax, p in axes:
        gs = panels.par[p]
        one = next((g for g in gs if g.workers == 1), None)
        ws = [g.workers for g in gs]
        ax.plot(ws, ws, "k:", label="ideal")
        if one is not None:
            total = one.median("Time") or 0
            for name in ("Time",) + PHASES:
                t1 = one.median(name)
                if not t1 or (name != "Time" and t1 < 0.02 * total):
                    continue  # a phase too small to time reliably
                pts = [(g.workers, t1 / g.median(name)) for g in gs if g.median(name)]
                ax.plot([a for a, _ in pts], [b for _, b in pts], "o-" if name == "Time" else ".-",
                        lw=2.5 if name == "Time" else 1.2, label=name, color=COLOURS[name])
        ax.set_title(p)
        ax.set_xlabel("workers (NumCores = workers)")
        ax.set_ylabel("speedup")
        ax.set_xticks(ws)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    save(plt, fig, path)


def plot_phases(plt, panels, groups, path):
    """QLIFT's phases stacked per worker count, liftseq first when it ran."""
    fig, axes = panels.figure(plt, "QLIFT's phases per worker count (median seconds)")
    for ax, p in axes:
        bars = [("seq", g) for g in ordered_groups(groups, p) if g.program == "liftseq" and g.records]
        bars += [(str(g.workers), g) for g in panels.par[p]]
        labels = [b for b, _ in bars]
        bottom = [0.0] * len(bars)
        for name in PHASES + ("other",):
            if name == "other":
                vals = [max(0.0, (g.median("Time") or 0) - sum(g.median(n) or 0 for n in PHASES)) for _, g in bars]
            else:
                vals = [g.median(name) or 0 for _, g in bars]
            ax.bar(labels, vals, bottom=bottom, label=name, color=COLOURS[name])
            bottom = [b + v for b, v in zip(bottom, vals)]
        ax.set_title(p)
        ax.set_xlabel("workers (seq: liftseq)")
        ax.set_ylabel("seconds")
        ax.legend(fontsize=8)
    save(plt, fig, path)


def plot_time_vs_terms(plt, groups, path):
    """The lifting's Time against #A over the problems, log-log."""
    fig, ax = plt.subplots(figsize=(6.4, 4.8))
    wmax = max((g.workers for g in groups.values() if g.program == "liftpar" and g.records), default=None)
    series = [("liftseq", 1, "liftseq"), ("liftpar", wmax, f"liftpar ({wmax} workers)"),
              ("flint_lift", 1, "FLINT (nmod_mpoly_hlift_zippel)")]
    for prog, w, label in series:
        pts = sorted((g.terms_a(), g.median("Time")) for g in groups.values()
                     if g.program == prog and g.workers == w and g.terms_a() and g.median("Time"))
        if pts:
            ax.plot([a for a, _ in pts], [t for _, t in pts], "o-", label=label)
    # The problems named beside FLINT's points, or beside liftseq's without FLINT.
    named = "flint_lift" if any(g.program == "flint_lift" and g.records for g in groups.values()) else "liftseq"
    for g in groups.values():
        if g.program == named and g.terms_a() and g.median("Time"):
            ax.annotate(g.problem, (g.terms_a(), g.median("Time")), textcoords="offset points", xytext=(4, 6),
                        fontsize=7, color="0.3")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.margins(x=0.12, y=0.12)
    ax.set_xlabel("#A (terms of A = f·g)")
    ax.set_ylabel("lifting time (s)")
    ax.set_title("Lifting time against the size of A")
    ax.grid(alpha=0.3, which="both")
    if ax.get_legend_handles_labels()[0]:
        ax.legend(loc="lower right", fontsize=9)
    save(plt, fig, path, title_room=False)


def plot_all(runs, groups, meta, out):
    plt = pyplot()
    panels = Panels(groups, problems_of(runs, meta))
    plot_speedup(plt, panels, out / "speedup.png")
    plot_phases(plt, panels, groups, out / "phases.png")
    plot_time_vs_terms(plt, groups, out / "time_vs_terms.png")


def report(runs, meta, out):
    groups = group_runs(runs)
    write_csv(runs, out / "runs.csv")
    write_summary(runs, groups, meta, out / "summary.md")
    plot_all(runs, groups, meta, out)


def main(argv):
    args = parse_args(argv)
    try:
        import matplotlib  # noqa: F401  (checked before a long study, used by the plots)
    except ImportError:
        sys.exit("bench: matplotlib is missing: install python3-matplotlib (apt-get install python3-matplotlib)")
    if args.report_only:
        out = Path(args.report_only)
        saved = json.loads((out / "runs.json").read_text())
        report(saved["runs"], saved["meta"], out)
        print(f"bench: {out / 'summary.md'} and the plots written again from {out / 'runs.json'}")
        return 0
    args.out.mkdir(parents=True, exist_ok=True)
    meta = {"date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
            "command": shlex.join(["python3", "scripts/bench.py"] + argv),
            "reps": args.reps, "workers": args.workers, "problems": [problem_text(p) for p in args.problems]}
    load_start = os.getloadavg()[0]
    runs = run_study(args)
    meta["runs"] = len(runs)
    meta["load"] = [load_start, os.getloadavg()[0]]
    (args.out / "runs.json").write_text(json.dumps({"meta": meta, "runs": runs}, indent=1))
    report(runs, meta, args.out)
    bad = sum(1 for run in runs if failure(run) is not None)
    print(f"bench: {len(runs)} runs, {bad} left out; {args.out / 'summary.md'}, runs.csv and the plots "
          f"speedup.png, phases.png, time_vs_terms.png in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
