"""What the study's and the comparison's reports share: numbers in cells, runs.csv, the lines of
the run's circumstances, the programs' machine and build, the cells of the JSON summaries and
the runs left out."""

import csv
import json
import os
import shlex
from pathlib import Path

from . import ROOT
from .problems import PROGRAMS, problem_of_text, program_rank
from .records import build_text, failure, machine_text, program_description
from .running import cores_text, load_text
from .stats import CELL_FIGURES, problems_of, spread

SUMMARY_FORMAT = 1  # the format of summary.json and compare.json (see docs/harness.md)


def fmt_seconds(v):
    if v is None:
        return "—"
    return f"{v:.3f}" if v < 100 else f"{v:.1f}"


def fmt_figure(values):
    """median (min–max) of a list of seconds; the one value alone; — for none."""
    if not values:
        return "—"
    s = spread(values)
    if len(values) == 1:
        return fmt_seconds(s["median"])
    return f"{fmt_seconds(s['median'])} ({fmt_seconds(s['min'])}–{fmt_seconds(s['max'])})"


def table(cols, rows):
    return ["| " + " | ".join(cols) + " |", "|" + "|".join("---" for _ in cols) + "|"] + \
        ["| " + " | ".join(row) + " |" for row in rows]


# ---------------------------------------------------------------- runs.csv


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


OWN_COLUMNS = ["run", "rep", "side", "program", "problem", "workers", "ranks", "seed", "status", "wall_seconds", "rusage.user_seconds",
               "rusage.system_seconds", "rusage.max_rss_bytes", "harness_error", "command", "log"]


def write_csv(runs, path):
    rows, fields = [], []
    for run in runs:
        row = flatten({k: run.get(k) for k in OWN_COLUMNS if "." not in k} | {"rusage": run.get("rusage") or {}})
        for key, value in flatten(run["record"] if isinstance(run["record"], dict) else {}).items():
            name = key if key not in OWN_COLUMNS else f"record.{key}"
            row[name] = value
            if name not in fields:
                fields.append(name)
        rows.append(row)
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=OWN_COLUMNS + fields, restval="")
        w.writeheader()
        for row in rows:
            w.writerow({k: ("" if v is None else v) for k, v in row.items()})


# ---------------------------------------------------------------- circumstances


def load_lines(meta):
    """The machine's load at the start and at the end, and the cores the runs were given."""
    lines = []
    load = meta.get("load")
    if load:
        lines.append(f"- Load of the machine (1-minute load average): {load_text(load['start'])} at the start, "
                     f"{load_text(load['end'])} at the end (a load well above 0 means other work shared the "
                     f"machine)")
    if meta.get("cores"):
        chosen = f"cores {cores_text(meta['cores'])}"
        if meta.get("cores_idle"):
            chosen += " (the quietest: " + ", ".join(f"{c} {100 * v:.0f} % idle"
                                                      for c, v in sorted(meta["cores_idle"].items(),
                                                                         key=lambda kv: int(kv[0]))) + ")"
        lines.append(f"- Every run was pinned to {chosen}")
    return lines


def command_lines(meta):
    where = f" (run in {meta['cwd']})" if meta.get("cwd") else ""
    return [f"- Command{where}: `{meta['command']}`"]


def shown_path(path):
    """A path from the top of the source tree when it is in it, else as it is."""
    return os.path.relpath(path, ROOT) if Path(path).resolve().is_relative_to(ROOT) else str(path)


def program_path(runs, prog):
    """The program's path in the runs' commands."""
    for run in runs:
        if run["program"] == prog:
            for word in shlex.split(run["command"]):
                if word.endswith("/" + prog) or word == prog:
                    return shown_path(word)
    return None


def machines_line(runs):
    """The machines the records name, one line."""
    seen = []
    for run in runs:
        if isinstance(run["record"], dict) and run["record"].get("machine"):
            text = machine_text(run["record"]["machine"])
            if text not in seen:
                seen.append(text)
    return f"- Machine: {'; '.join(seen) or 'unknown'} (the records' own; each program's build under Programs)"


def programs_json(runs, side=None):
    """Per program that ran (on one side): its path, version, peer library, clock, machine and
    build, from the records of its good runs (of any run when none was good); the keys on which
    the records differ."""
    out = {}
    for prog in sorted({r["program"] for r in runs if r.get("side") == side}, key=program_rank):
        mine = [r for r in runs if r["program"] == prog and r.get("side") == side]
        records = [r["record"] for r in mine if failure(r) is None] or \
            [r["record"] for r in mine if isinstance(r["record"], dict)]
        desc = program_description(records) if records else \
            {k: None for k in ("version", "library", "clock", "machine", "build")} | {"differs": []}
        out[prog] = {"path": program_path(mine, prog), "records": len(records)} | desc
    return out


def programs_table(runs, sides=(None,)):
    """The machine and build of every program that ran, as its records give them."""
    cols = (["side"] if sides != (None,) else []) + ["program", "path", "version", "build", "machine"]
    rows = []
    for side in sides:
        for prog, d in programs_json(runs, side).items():
            note = f" (the runs differ in {', '.join(d['differs'])})" if d["differs"] else ""
            version = (d["version"] or "—") + (f"; {d['library']}" if d["library"] else "")
            rows.append(([side] if side is not None else []) +
                        [prog, f"`{d['path']}`" if d["path"] else "—", version, build_text(d["build"]),
                         machine_text(d["machine"]) + note])
    return ["## Programs", "", "The machine and the build of each program, from its records.", ""] + \
        table(cols, rows)


# ---------------------------------------------------------------- cells of the JSON summaries


def params_json(problem):
    n, d, nf, ng, p = problem_of_text(problem)
    return {"n": n, "d": d, "nf": nf, "ng": ng, "p": p}


def instances_json(g):
    """A cell's instances: the seeds, #f, #g and #A of each, and every figure's spread over the
    instances apart from that over the repetitions (instance_spread); None without --seeds."""
    seeds = g.seeds()
    if not seeds:
        return None
    terms = {k: g.terms_of_instances(k) for k in ("f", "g", "A")}
    return {"seeds": seeds,
            "terms": {str(s): {k: terms[k].get(s) for k in ("f", "g", "A")} for s in seeds},
            "figures": {name: g.instances(name) for name in CELL_FIGURES}}


def cell_json(g):
    """One cell of summary.json: program x problem x workers (x ranks), the spread of every figure
    over the good runs, their count, the runs left out, and the spread over the instances."""
    return {
        "program": g.program, "problem": g.problem, "params": params_json(g.problem), "workers": g.workers,
        "ranks": g.ranks, "clock": g.clock(), "runs": len(g.runs),
        "left_out": [{"run": r["run"], "rep": r["rep"], "reason": why, "log": r["log"]} for r, why in g.left_out],
        "terms_A": g.terms_a(), "s": g.s(),
        "figures": {name: spread(g.figure(name)) for name in CELL_FIGURES},
        "instances": instances_json(g),
    }


def summary_head(runs, meta):
    """The keys summary.json and compare.json open with: what ran, when, how, on how loaded a machine."""
    return {"format": SUMMARY_FORMAT, "kind": meta.get("kind", "study"), "date": meta.get("date"),
            "command": meta.get("command"), "cwd": meta.get("cwd"), "runs": len(runs), "reps": meta.get("reps"),
            "workers": meta.get("workers"), "problems": problems_of(runs, meta), "load": meta.get("load"),
            "cores": meta.get("cores"), "seeds": meta.get("seeds"), "ranks": meta.get("ranks"),
            "rank_workers": meta.get("rank_workers"), "place": meta.get("place")}


def write_json(obj, path):
    path.write_text(json.dumps(obj, indent=1) + "\n")


# ---------------------------------------------------------------- the runs left out


def who(run):
    text = f"{run['program']} {run['problem']}"
    if run.get("ranks") is not None:
        text += f" ranks {run['ranks']}"
    if PROGRAMS.get(run["program"]) and PROGRAMS[run["program"]].parallel:
        text += f" workers {run['workers']}"
    if run.get("seed") is not None:
        text += f" seed {run['seed']}"
    return text if run.get("side") is None else f"{run['side']}: {text}"


def left_out_section(runs):
    bad = [(run, failure(run)) for run in runs if failure(run) is not None]
    lines = ["## Runs left out", ""]
    if not bad:
        lines.append("None: every run passed its check and ended with status 0.")
    for run, why in bad:
        lines.append(f"- run {run['run']} ({who(run)}, repetition {run['rep']}): {why}; log `{run['log']}`")
    return lines
