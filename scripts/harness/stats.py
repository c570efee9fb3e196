"""The runs grouped per program x problem x workers, the spread of every figure, and the paired
ratios of a comparison."""

import statistics

from .problems import FIGURES, PHASES, PROGRAMS, program_rank
from .records import failure

# Every figure of a cell: QLIFT's timing line (Wait: liftmpi's), TIME fxg, the wall seconds of
# the whole process as the harness measures them, and the peak resident memory in bytes.
CELL_FIGURES = FIGURES + ("Wait", "fxg", "wall", "peak_rss_bytes")
# The figures a comparison takes the ratio of.
RATIO_FIGURES = ("Time",) + PHASES + ("fxg", "wall", "peak_rss_bytes")
LABELS = {"Time": "QLIFT Time", "fxg": "TIME fxg", "wall": "whole process", "peak_rss_bytes": "peak memory"}


def label(name):
    return LABELS.get(name, name)


def run_value(run, name):
    """One figure of one run; None when it did not happen."""
    if name == "wall":
        return run.get("wall_seconds")
    rec = run["record"] or {}
    if name == "fxg":
        return rec.get("fxg_seconds")
    if name == "peak_rss_bytes":
        return rec.get("peak_rss_bytes")
    return (rec.get("qlift") or {}).get(name)


def spread(values):
    """Median, minimum and maximum of values and their count; None for each when there are none."""
    if not values:
        return {"median": None, "min": None, "max": None, "count": 0}
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "count": len(values)}


def ratio_spread(values):
    """The spread of paired ratios, and whether their range covers 1: then the noise cannot separate
    the two sides (None without ratios)."""
    out = spread(values)
    out["covers_1"] = None if not values else out["min"] <= 1 <= out["max"]
    return out


class Group:
    """The runs of one program x problem x workers: the good ones and those left out."""

    def __init__(self, program, problem, workers):
        self.program, self.problem, self.workers = program, problem, workers
        self.runs = []  # good runs
        self.left_out = []  # (run, why)

    @property
    def records(self):
        return [r["record"] for r in self.runs]

    def figure(self, name):
        return [v for v in (run_value(r, name) for r in self.runs) if v is not None]

    def median(self, name):
        v = self.figure(name)
        return statistics.median(v) if v else None

    def first(self, key, sub):
        for rec in self.records:
            if (rec.get(key) or {}).get(sub) is not None:
                return rec[key][sub]
        return None

    def terms_a(self):
        return self.first("terms", "A")

    def s(self):
        return self.first("qlift", "s")

    def clock(self):
        for rec in self.records:
            if rec.get("clock"):
                return rec["clock"]
        return PROGRAMS[self.program].clock if self.program in PROGRAMS else None

    def peak_mib(self):
        v = self.median("peak_rss_bytes")
        return v / 2**20 if v is not None else None


def group_runs(runs, side=None):
    """The runs of one side (None: a study) by (program, problem, workers)."""
    groups = {}
    for run in runs:
        if run.get("side") != side:
            continue
        key = (run["program"], run["problem"], run["workers"])
        g = groups.setdefault(key, Group(*key))
        why = failure(run)
        if why is None:
            g.runs.append(run)
        else:
            g.left_out.append((run, why))
    return groups


def problems_of(runs, meta=None):
    """The problems in the order the study was given them."""
    seen = list((meta or {}).get("problems", []))
    for run in runs:
        if run["problem"] not in seen:
            seen.append(run["problem"])
    return seen


def ordered_groups(groups, problem):
    return sorted((g for g in groups.values() if g.problem == problem),
                  key=lambda g: (program_rank(g.program), g.workers))


def terms_of(groups, problem):
    """#A of a problem, from the first of its groups that has it."""
    return next((g.terms_a() for g in ordered_groups(groups, problem) if g.terms_a() is not None), None)


def paired_ratios(runs):
    """The ratio B/A of every figure per round, per (program, problem, workers): a round's pair
    counts when both of its runs are good; a figure when it is above 0 on side A."""
    pairs = {}
    for run in runs:
        if run.get("side") in ("A", "B"):
            key = (run["program"], run["problem"], run["workers"])
            pairs.setdefault(key, {}).setdefault(run["rep"], {})[run["side"]] = run
    out = {}
    for key, rounds in pairs.items():
        good = [(p["A"], p["B"]) for p in rounds.values()
                if "A" in p and "B" in p and failure(p["A"]) is None and failure(p["B"]) is None]
        ratios = {}
        for name in RATIO_FIGURES:
            values = [(run_value(b, name), run_value(a, name)) for a, b in good]
            ratios[name] = [vb / va for vb, va in values if va is not None and vb is not None and va > 0]
        out[key] = {"pairs": len(good), "rounds": len(rounds), "ratios": ratios}
    return out
