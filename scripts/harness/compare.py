"""--compare A B: the two sides (build folders, or commits built into a cache folder), and the
report of their paired rounds: the ratio B/A of every figure per problem, program and workers,
with the range over the rounds, in compare.md, compare.json and compare.png."""

import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from . import Refusal
from .plots import plot_compare
from .problems import PROGRAMS, problem_title
from .report import (cell_json, command_lines, left_out_section, load_lines, machines_line, params_json,
                     programs_json, programs_table, shown_path, summary_head, table, write_json)
from .stats import (RATIO_FIGURES, group_runs, label, ordered_groups, paired_ratios, problems_of, ratio_spread,
                    terms_of)


@dataclass
class Side:
    given: str  # as typed after --compare
    kind: str  # "build folder" or "commit"
    bin: str  # the folder of its programs
    commit: str = None  # the commit's full hash, for a commit

    def text(self):
        if self.kind == "commit":
            return f"`{self.given}`: commit {self.commit[:12]}, built in `{shown_path(Path(self.bin).parents[2])}`"
        return f"`{self.given}`: build folder, programs in `{shown_path(self.bin)}`"


def git(root, *args):
    """git's answer in root; None where git cannot be run."""
    try:
        return subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True)
    except OSError:
        return None


def programs_folder(folder):
    """The bin folder of a build folder (or the folder itself when the programs are in it); None
    when it holds neither liftseq nor liftpar."""
    for bin_dir in (folder / "bin", folder):
        if any((bin_dir / p).is_file() for p in ("liftseq", "liftpar")):
            return bin_dir
    return None


def commit_of(text, root):
    r = git(root, "rev-parse", "--verify", "--quiet", f"{text}^{{commit}}")
    return r.stdout.strip() if r is not None and r.returncode == 0 and r.stdout.strip() else None


def classify(text, root):
    """A build folder or a commit: ("build folder", its bin folder) or ("commit", the hash)."""
    folder = Path(text)
    if folder.is_dir():
        bin_dir = programs_folder(folder)
        if bin_dir is None:
            raise Refusal(f"--compare: the folder {text} holds no bin/liftseq or bin/liftpar; build it first "
                          f"(cmake --preset release && cmake --build --preset release) or give another folder")
        return "build folder", bin_dir
    if folder.exists():
        raise Refusal(f"--compare: {text} is a file, neither a build folder nor a commit")
    sha = commit_of(text, root)
    if sha is None:
        raise Refusal(f"--compare: there is no build folder {text}, and {text} names no commit of this repository")
    return "commit", sha


def build_targets(src):
    """liftseq and liftpar, and flint_lift when the configure step found FLINT."""
    r = subprocess.run(["cmake", "--build", "--preset", "release", "--target", "help"], cwd=src,
                       capture_output=True, text=True)
    known = {line.split(":")[0].strip() for line in r.stdout.splitlines()}
    return ["liftseq", "liftpar"] + (["flint_lift"] if "flint_lift" in known else [])


def build_step(cmd, cwd, log, text, log_path):
    """One step of the build of commit text, its output in log; Refusal when it fails."""
    try:
        status = subprocess.run(cmd, cwd=cwd, stdout=log, stderr=subprocess.STDOUT).returncode
    except OSError as e:
        raise Refusal(f"--compare: the build of commit {text} cannot run {cmd[0]}: {e.strerror}")
    if status != 0:
        raise Refusal(f"--compare: the build of commit {text} failed at `{' '.join(cmd)}`; see {log_path}")


def build_commit(text, sha, root, cache, jobs):
    """The commit checked out in cache/<hash> (a git worktree, made once) and built with the release
    preset (liftseq, liftpar, flint_lift); the folder of its programs."""
    cache.mkdir(parents=True, exist_ok=True)
    src = cache / sha[:12]
    log_path = cache / f"{sha[:12]}.log"
    if src.exists() and not (src / ".git").exists():
        raise Refusal(f"--compare: {src} is left from an earlier attempt, not a checkout; remove it "
                      f"(rm -r {src}) and run again")
    print(f"bench: building commit {text} ({sha[:12]}) in {src}; its output goes to {log_path}", file=sys.stderr)
    with open(log_path, "a") as log:
        if not src.exists():
            build_step(["git", "-C", str(root), "worktree", "add", "--detach", str(src), sha], root, log, text,
                       log_path)
        build_step(["cmake", "--preset", "release"], src, log, text, log_path)
        build_step(["cmake", "--build", "--preset", "release", "--parallel", str(jobs), "--target",
                    *build_targets(src)], src, log, text, log_path)
    return src / "build" / "release" / "bin"


def resolve_side(text, root, cache, jobs):
    kind, what = classify(text, root)
    if kind == "build folder":
        return Side(text, kind, str(what))
    return Side(text, kind, str(build_commit(text, what, root, cache, jobs)), commit=what)


def check_programs(sides, programs):
    """The programs both sides have; a missing liftseq or liftpar is refused, a missing flint_lift
    leaves it out with a note."""
    kept = []
    for prog in programs:
        missing = [s for s in sides if not (Path(s.bin) / prog).is_file()]
        if not missing:
            kept.append(prog)
        elif PROGRAMS[prog].needs:
            print(f"bench: {Path(missing[0].bin) / prog} is not built ({PROGRAMS[prog].needs} not found): the "
                  f"comparison runs without it", file=sys.stderr)
        else:
            raise Refusal(f"--compare: {Path(missing[0].bin) / prog} is not built; build it first or leave it out "
                          f"(--programs)")
    if not kept:
        raise Refusal("--compare: no program to compare")
    return kept


# ---------------------------------------------------------------- the report


def ratio_cell(r):
    s = ratio_spread(r)
    if not s["count"]:
        return "—"
    text = f"{s['median']:.3f}" if s["count"] == 1 else f"{s['median']:.3f} ({s['min']:.3f}–{s['max']:.3f})"
    return text + (" ≈" if s["covers_1"] else "")


def median_text(g, name, scale=1.0, digits=3):
    v = g.median(name) if g else None
    return "—" if v is None else f"{v * scale:.{digits}f}"


def problem_section(problem, ratios, groups_a, groups_b):
    """The ratios of one problem per program x workers, and the medians of each side."""
    keys = [k for k in ratios if k[1] == problem]
    terms = terms_of(groups_a, problem)
    head = f"## {problem} ({problem_title(problem)}" + (f", #A = {terms})" if terms is not None else ")")
    cols = ["program", "workers", "pairs"] + [label(n) for n in RATIO_FIGURES]
    rows = []
    for prog, _, w in keys:
        r = ratios[(prog, problem, w)]
        rows.append([prog, str(w), f"{r['pairs']} of {r['rounds']}"] + [ratio_cell(r["ratios"][n])
                                                                        for n in RATIO_FIGURES])
    med_cols = ["program", "workers", "QLIFT Time (s), A → B", "whole process (s), A → B", "peak MiB, A → B"]
    med_rows = []
    for prog, _, w in keys:
        a, b = groups_a.get((prog, problem, w, None)), groups_b.get((prog, problem, w, None))
        med_rows.append([prog, str(w)] + [f"{median_text(a, n, *f)} → {median_text(b, n, *f)}" for n, f in
                                          (("Time", ()), ("wall", ()), ("peak_rss_bytes", (2**-20, 0)))])
    return [head, ""] + table(cols, rows) + ["", "Medians of each side:", ""] + table(med_cols, med_rows)


def write_compare_md(runs, meta, ratios, groups, path):
    sides = meta["sides"]
    lines = ["# Two builds compared: B / A", ""]
    lines += [f"- A: {Side(**sides['A']).text()}", f"- B: {Side(**sides['B']).text()}", machines_line(runs)]
    configs = len({(r["program"], r["problem"], r["workers"]) for r in runs})
    lines.append(f"- Date: {meta['date']}; {meta['runs']} runs: {meta['reps']} rounds over {configs} configurations, "
                 f"each run on A and on B one after the other (which first drawn anew every time), the "
                 f"configurations of a round in a shuffled order")
    lines += command_lines(meta) + load_lines(meta)
    lines.append("- Each cell: the median of the paired ratios B/A over the rounds (min–max). Below 1: B takes less "
                 "time or memory. ≈: the range covers 1, so the noise of these rounds cannot separate B from A. "
                 "QLIFT Time and its phases, TIME fxg: the programs' own seconds (liftpar wall-clock, liftseq "
                 "processor time); whole process: the wall-clock time of the process as the harness measures it; "
                 "peak memory: the peak resident memory of the process. pairs: the rounds in which both runs were "
                 "good.")
    lines += [""] + programs_table(runs, ("A", "B")) + [""]
    for problem in problems_of(runs, meta):
        lines += problem_section(problem, ratios, groups["A"], groups["B"]) + [""]
    lines += left_out_section(runs) + [""]
    path.write_text("\n".join(lines))


def compare_json(runs, meta, ratios, groups):
    cells = [cell_json(g) | {"side": side} for side in ("A", "B") for p in problems_of(runs, meta)
             for g in ordered_groups(groups[side], p)]
    rows = [{"program": prog, "problem": problem, "params": params_json(problem), "workers": w,
             "rounds": r["rounds"], "pairs": r["pairs"],
             "figures": {n: ratio_spread(r["ratios"][n]) for n in RATIO_FIGURES}}
            for (prog, problem, w), r in ratios.items()]
    return summary_head(runs, meta) | {"sides": meta["sides"],
                                       "programs": {s: programs_json(runs, s) for s in ("A", "B")},
                                       "cells": cells, "ratios": rows}


def sorted_ratios(runs, meta):
    """The paired ratios in the order of the problems, then of the programs and workers."""
    ratios = paired_ratios(runs)
    problems = problems_of(runs, meta)
    order = list(PROGRAMS)
    return dict(sorted(ratios.items(), key=lambda kv: (problems.index(kv[0][1]), order.index(kv[0][0]), kv[0][2])))


def write_compare(runs, meta, out):
    ratios = sorted_ratios(runs, meta)
    groups = {s: group_runs(runs, s) for s in ("A", "B")}
    write_compare_md(runs, meta, ratios, groups, out / "compare.md")
    write_json(compare_json(runs, meta, ratios, groups), out / "compare.json")
    a, b = meta["sides"]["A"]["given"], meta["sides"]["B"]["given"]
    plot_compare(ratios, problems_of(runs, meta), RATIO_FIGURES,
                 f"B / A, paired over {meta['reps']} rounds: A = {a}, B = {b}\n"
                 f"median; bars: min–max; dots: each round; hollow: the range covers 1", out / "compare.png")
    return ratios
