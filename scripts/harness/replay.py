"""--replay RECORD.json: the run a record describes, run again (the same program, parameters,
workers and seed), its figures printed beside the recorded ones, with what differs in the
machine, the build or the problem."""

import shlex
from pathlib import Path

from . import Refusal
from .problems import PHASES, PROGRAMS, command, problem_text
from .records import differences, failure, load_record
from .report import fmt_figure, fmt_seconds
from .running import execute

PARAMS = ("n", "d", "nf", "ng", "p")


def replay_plan(rec, path):
    """What to run for a record: the program, the problem, workers, NumCores, seed and ranks (the
    seed only when the record has one)."""
    prog = rec.get("program")
    if prog not in PROGRAMS:
        raise Refusal(f"the record {path} is of the program {prog!r}; the harness runs {', '.join(PROGRAMS)}")
    params = rec.get("params") if isinstance(rec.get("params"), dict) else {}
    missing = [k for k in PARAMS if not isinstance(params.get(k), int)]
    if missing:
        raise Refusal(f"the record {path} lacks the parameters {', '.join(missing)}: it cannot be run again")
    workers = params.get("workers") or 1
    return {"program": prog, "problem": tuple(params[k] for k in PARAMS), "workers": workers,
            "numcores": params.get("NumCores") or workers, "seed": params.get("seed"), "ranks": rec.get("ranks")}


def plan_text(plan):
    text = f"{plan['program']} {problem_text(plan['problem'])}"
    if PROGRAMS[plan["program"]].parallel:
        text += f", workers {plan['workers']}, NumCores {plan['numcores']}"
    if plan["ranks"]:
        text += f", {plan['ranks']} ranks"
    return text + (f", seed {plan['seed']}" if plan["seed"] is not None else ", the default instance (no seed)")


def value(rec, path):
    v = rec
    for key in path:
        v = v.get(key) if isinstance(v, dict) else None
    return v


# The rows of the table: label, the keys in the record, and how a value is written.
ROWS = ([("check", ("check",), str), ("exit status", ("exit_status",), str), ("#f", ("terms", "f"), str),
         ("#g", ("terms", "g"), str), ("#A", ("terms", "A"), str), ("s", ("qlift", "s"), str),
         ("TIME fxg (s)", ("fxg_seconds",), None), ("QLIFT Time (s)", ("qlift", "Time"), None)] +
        [(f"{p} (s)", ("qlift", p), None) for p in PHASES + ("Initfg", "Wait")] +
        [("peak memory (MiB)", ("peak_rss_bytes",), lambda v: f"{v / 2**20:.0f}")])


def cell(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if fmt is None:
        return fmt_figure(values)
    distinct = list(dict.fromkeys(fmt(v) for v in values))
    return " / ".join(distinct)


def figures_table(old, news):
    rows = [("", "recorded", "now" if len(news) == 1 else f"now ({len(news)} runs: median (min–max))")]
    for name, keys, fmt in ROWS:
        then, now = value(old, keys), [value(r, keys) for r in news]
        if then is None and all(v is None for v in now):
            continue
        rows.append((name, cell([then], fmt) if fmt else fmt_seconds(then), cell(now, fmt)))
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    return ["  " + "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]


def replay(path, bin_dir, out, reps, timeout):
    """Runs the record at path reps times with the programs of bin_dir; prints the comparison and
    returns the exit status: 0 when every run is good, 1 when one is not."""
    rec = load_record(path)
    plan = replay_plan(rec, path)
    program = Path(bin_dir) / plan["program"]
    if not program.is_file():
        raise Refusal(f"{program} is not built; build it first (cmake --preset release && cmake --build --preset "
                      f"release) or give its folder with --bin")
    out.mkdir(parents=True, exist_ok=True)
    print(f"bench: replaying {path}: {plan_text(plan)}")
    if isinstance(rec.get("command"), list):
        print(f"  recorded command: {shlex.join(str(a) for a in rec['command'])}")
    news, bad = [], []
    for i in range(1, reps + 1):
        record_path, log_path = out / f"replay-{i}.json", out / f"replay-{i}.txt"
        cmd = command(bin_dir, plan["program"], plan["problem"], plan["workers"], record_path, seed=plan["seed"],
                      numcores=plan["numcores"], ranks=plan["ranks"])
        if i == 1:
            print(f"  command now:      {shlex.join(cmd)}")
        run = {"program": plan["program"], **execute(cmd, record_path, log_path, timeout)}
        why = failure(run)
        if why:
            bad.append(f"  run {i} now: {why}; its output is in {log_path}")
        if isinstance(run["record"], dict):
            news.append(run["record"])
    if rec.get("error"):
        print(f"  the recorded run was refused before it started: {rec['error']}")
    if news:
        print("\n".join(figures_table(rec, news)))
    if bad:
        print("\n".join(bad))
    for new in news[:1]:
        said = [f"{k} {rec['params'][k]} then, {new['params'].get(k)} now" for k in rec["params"]
                if k in (new.get("params") or {}) and new["params"][k] != rec["params"][k]]
        if said:
            print("  the parameters differ (the replay did not run the recorded run): " + "; ".join(said))
        terms = [f"#{k} {rec['terms'][k]} then, {new['terms'][k]} now" for k in ("f", "g", "A")
                 if value(rec, ("terms", k)) is not None and value(new, ("terms", k)) is not None
                 and rec["terms"][k] != new["terms"][k]]
        if terms:
            print("  the problem differs (another instance of f and g): " + "; ".join(terms))
        diff = differences(rec, new)
        if diff:
            print("  the machine or the build differs: " + "; ".join(diff))
        else:
            print("  the same machine and build as recorded" +
                  ("" if rec.get("build") else " (as far as the record says: it names no build)"))
    print(f"  the new records and output are in {out}")
    return 1 if bad else 0
