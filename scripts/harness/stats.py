"""The runs grouped per program x problem x workers (x ranks, for liftmpi), the spread of every
figure over the runs and, with several instances (seeds), over the instances apart from the
repetitions; the paired ratios of a comparison."""

import statistics

from .problems import FIGURES, PHASES, PROGRAMS, program_rank
from .records import failure

# Every figure of a cell: QLIFT's timing line (Wait: liftmpi's), TIME fxg, the wall seconds of
# the whole process as the harness measures them, the peak resident memory in bytes, and
# liftmpi's largest rank's peak and its ranks' peaks added up (rank_peak_rss_bytes).
CELL_FIGURES = FIGURES + ("Wait", "fxg", "wall", "peak_rss_bytes", "rank_peak_rss_bytes_max",
                          "rank_peak_rss_bytes_sum")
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
    if name.startswith("rank_peak_rss_bytes_"):
        peaks = [v for v in rec.get("rank_peak_rss_bytes") or [] if isinstance(v, (int, float))]
        if not peaks:
            return None
        return max(peaks) if name.endswith("_max") else sum(peaks)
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


def instance_spread(per_instance):
    """The spread over instances of {seed: values over its repetitions}: the median, least and
    greatest of the instances' medians, how many instances have the figure, and `within`, the
    median over the instances of their repetitions' range (max - min; None when no instance has
    two values)."""
    medians = [statistics.median(v) for v in per_instance.values() if v]
    out = spread(medians)
    ranges = [max(v) - min(v) for v in per_instance.values() if len(v) > 1]
    out["within"] = statistics.median(ranges) if ranges else None
    return out


def key_of(run):
    """A run's configuration: (program, problem, workers, ranks), ranks None but for liftmpi."""
    return (run["program"], run["problem"], run["workers"], run.get("ranks"))


class Group:
    """The runs of one program x problem x workers (x ranks): the good ones and those left out."""

    def __init__(self, program, problem, workers, ranks=None):
        self.program, self.problem, self.workers, self.ranks = program, problem, workers, ranks
        self.runs = []  # good runs
        self.left_out = []  # (run, why)

    @property
    def records(self):
        return [r["record"] for r in self.runs]

    def figure(self, name):
        return [v for v in (run_value(r, name) for r in self.runs) if v is not None]

    def seeds(self):
        """The instances of the good runs, in order; empty without --seeds."""
        return sorted({r.get("seed") for r in self.runs} - {None})

    def per_instance(self, name):
        """{seed: the figure's values over the repetitions of that instance}."""
        out = {s: [] for s in self.seeds()}
        for r in self.runs:
            v = run_value(r, name)
            if v is not None and r.get("seed") is not None:
                out[r["seed"]].append(v)
        return out

    def instances(self, name):
        return instance_spread(self.per_instance(name))

    def median(self, name):
        """The median over the runs; with several instances the median of the instances' medians,
        so that every instance weighs the same."""
        if self.seeds():
            return self.instances(name)["median"]
        v = self.figure(name)
        return statistics.median(v) if v else None

    def first(self, key, sub):
        for rec in self.records:
            if (rec.get(key) or {}).get(sub) is not None:
                return rec[key][sub]
        return None

    def terms_a(self):
        return self.first("terms", "A")

    def terms_of_instances(self, key="A"):
        """{seed: the record's terms[key]} of the good runs' instances."""
        out = {}
        for r in self.runs:
            v = ((r["record"] or {}).get("terms") or {}).get(key)
            if r.get("seed") is not None and v is not None:
                out.setdefault(r["seed"], v)
        return out

    def s(self):
        return self.first("qlift", "s")

    def clock(self):
        for rec in self.records:
            if rec.get("clock"):
                return rec["clock"]
        return PROGRAMS[self.program].clock if self.program in PROGRAMS else None

    def peak_mib(self):
        """The median peak resident memory in MiB; liftmpi's: its largest rank's."""
        v = self.median("rank_peak_rss_bytes_max") if PROGRAMS.get(self.program) and PROGRAMS[self.program].mpi \
            else None
        v = v if v is not None else self.median("peak_rss_bytes")
        return v / 2**20 if v is not None else None


def group_runs(runs, side=None):
    """The runs of one side (None: a study) by (program, problem, workers)."""
    groups = {}
    for run in runs:
        if run.get("side") != side:
            continue
        key = key_of(run)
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
                  key=lambda g: (program_rank(g.program), g.ranks or 0, g.workers))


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
