"""The command line of scripts/bench.py: a study, a comparison, a replay, or the report again."""

import argparse
import datetime
import json
import os
import shlex
import signal
import sys
import textwrap
from dataclasses import asdict
from pathlib import Path

from . import ROOT, Refusal
from .compare import check_programs, resolve_side, write_compare
from .hosts import Hostfile, Namespaces, OneMachine, find_mpirun, namespaces_possible
from .plots import plot_study
from .problems import (COMPARE_PROGRAMS, MPI_BASELINES, PROGRAMS, STUDY_PROGRAMS, configurations, default_workers,
                       parse_problem, problem_text, program_rank, usable_cores)
from .records import failure
from .replay import replay
from .report import write_csv
from .running import (choose_cores, cores_text, load_snapshot, load_text, paired_order, parse_cores, pin,
                      run_rounds, shuffled, study_order)
from .stats import group_runs, problems_of
from .study import write_study

BIN = ROOT / "build" / "release" / "bin"
EXAMPLES = """\
examples:
  python3 scripts/bench.py --problem 12 5 1000 1000 --problem 9 7 5000 5000 --workers 1,4,15 --out study
  python3 scripts/bench.py --problem 9 7 5000 5000 --seeds 5          # 5 instances of the problem
  python3 scripts/bench.py --programs liftmpi --ranks 1 2 4 --problem 9 7 5000 5000   # ranks of this machine
  python3 scripts/bench.py --programs liftmpi --ranks 1 2 4 --hosts hosts --mpi-interface eth0 --problem 9 7 8000 8000
  python3 scripts/bench.py --programs liftmpi --ranks 1 2 3 --namespaces 3 --delay 2 --problem 9 7 5000 5000
  python3 scripts/bench.py --compare build/release HEAD~1 --problem 12 5 1000 1000
  python3 scripts/bench.py --replay study/records/run-0007.json
  python3 scripts/bench.py --report-only study
"""


def parse_args(argv):
    ap = argparse.ArgumentParser(
        prog="bench.py", formatter_class=argparse.RawDescriptionHelpFormatter, epilog=EXAMPLES,
        description=textwrap.fill(
            "A scaling study of liftseq, liftpar and flint_lift, with liftmpi at a sweep of ranks (--ranks: on "
            "this machine, on the hosts of a hostfile, or on network-namespace hosts) and several instances of "
            "every problem (--seeds); two builds compared in paired rounds (--compare); one run again from its "
            "JSON record (--replay). docs/harness.md tells more.", 79))
    ap.add_argument("--problem", action="append", nargs="+", metavar="N", dest="problems",
                    help="a problem n d #f #g [p] (p defaults to 2147483647); repeat for more")
    ap.add_argument("--workers", help="comma-separated worker counts of liftpar "
                    "(default 1, 2, 4, ... up to the cores the runs may use); NumCores = workers")
    ap.add_argument("--reps", type=int, help="repetitions of every run (default 3; 5 rounds with --compare; "
                    "1 with --replay)")
    ap.add_argument("--out", help="output folder (default build/study, build/compare or build/replay)")
    ap.add_argument("--bin", help="folder of the programs of a study or a replay (default build/release/bin)")
    ap.add_argument("--programs", help="comma-separated programs to run (default: liftseq, liftpar and "
                    "flint_lift where built, and liftmpi with --ranks, --hosts or --namespaces; liftseq and liftpar "
                    "with --compare); liftmpi runs beside liftpar and flint_lift")
    sweep = ap.add_argument_group("liftmpi's ranks (a study)", textwrap.fill(
        "liftmpi runs under mpirun at every number of ranks of --ranks, beside liftpar and flint_lift: on this "
        "machine over shared memory (--bind-to none --mca btl self,vader), or one rank per host over TCP with "
        "--hosts or --namespaces. Its rows are in summary.md and summary.json, and the plot ranks.png draws QLIFT "
        "Time, Wait and TIME fxg against the ranks.", 79))
    sweep.add_argument("--ranks", nargs="+", type=int, metavar="R",
                       help="liftmpi's numbers of ranks, e.g. --ranks 1 2 4 (default with liftmpi: 1, 2, 4 on "
                       "this machine, as far as its threads; 1, 2, 4, ... and the number of hosts with --hosts or "
                       "--namespaces)")
    sweep.add_argument("--rank-workers", type=int, metavar="W",
                       help="each rank's workers and NumCores (default: the hardware threads the runs may use "
                       "divided by the ranks on this machine; all of a host's with --hosts or --namespaces)")
    sweep.add_argument("--hosts", metavar="FILE",
                       help="a hostfile of a cluster (one host a line, e.g. node1 slots=1): one rank per host, the "
                       "first R hosts for R ranks (--map-by ppr:1:node --bind-to none --mca btl self,tcp); "
                       "docs/cluster.md")
    sweep.add_argument("--mpi-interface", metavar="IF",
                       help="with --hosts: the network interface (or subnet) of the ranks and of mpirun's daemons, "
                       "e.g. eth0 (btl_tcp_if_include, oob_tcp_if_include)")
    sweep.add_argument("--namespaces", type=int, metavar="K",
                       help="K hosts made of network namespaces of this machine (scripts/netns_hosts.sh, as root), "
                       "one rank per host over TCP; made before the runs and removed after them, however the study "
                       "ends")
    sweep.add_argument("--delay", type=float, metavar="MS",
                       help="with --namespaces: milliseconds each way on every host's link (default 0)")
    ap.add_argument("--seeds", type=int, metavar="K",
                    help="K instances of every problem: every program runs with --seed S for S = 1 ... K (another "
                    "f and g for the same numbers); the summary shows the spread over the instances apart from "
                    "that over the repetitions (default: the one instance each program draws without --seed)")
    ap.add_argument("--timeout", type=float, default=1800, help="seconds before a run is stopped (default 1800)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the order of the runs (default 1; the "
                    "instances of the problems are --seeds)")
    ap.add_argument("--cores", help="pin every run to these cores: a list such as 0-3,8; quiet (the cores at "
                    "least 80%% idle over a second); quiet:N (the N most idle)")
    ap.add_argument("--compare", nargs=2, metavar=("A", "B"),
                    help="compare two builds, each a build folder (holding bin/liftseq ...) or a commit, "
                    "which is built into the cache folder; ratios B/A")
    ap.add_argument("--cache", help="where --compare builds commits (default build/compare-cache)")
    ap.add_argument("--replay", metavar="RECORD", help="run again the run a JSON record describes")
    ap.add_argument("--report-only", metavar="DIR",
                    help="write the report and the plots again from DIR/runs.json, running nothing")
    args = ap.parse_args(argv)
    modes = [m for m in ("compare", "replay", "report_only") if getattr(args, m)]
    if len(modes) > 1:
        ap.error("--compare, --replay and --report-only exclude each other")
    args.mode = modes[0] if modes else "study"
    if args.mode == "report_only":
        return args
    if args.reps is not None and args.reps < 1:
        ap.error("--reps must be at least 1")
    study_only = [f"--{n.replace('_', '-')}" for n in ("ranks", "rank_workers", "hosts", "mpi_interface",
                                                          "namespaces", "delay", "seeds")
                  if getattr(args, n) is not None]
    if args.mode != "study" and study_only:
        ap.error(f"{study_only[0]} belongs to a study (--ranks, --rank-workers, --hosts, --mpi-interface, "
                 f"--namespaces, --delay and --seeds)")
    check_sweep(ap, args)
    if args.mode == "replay":
        for name in ("problems", "workers", "programs"):
            if getattr(args, name):
                ap.error(f"--replay takes the {name} from the record; leave out --{name.rstrip('s')}")
        return args
    if args.mode == "compare" and args.bin:
        ap.error("--compare takes the programs from its two builds; --bin is for a study or a replay")
    if not args.problems:
        ap.error("give at least one --problem n d #f #g [p]")
    try:
        args.problems = [parse_problem(v) for v in args.problems]
    except argparse.ArgumentTypeError as e:
        ap.error(str(e))
    if args.workers:
        try:
            args.workers = sorted({int(w) for w in args.workers.split(",") if w.strip()})
        except ValueError:
            ap.error(f"--workers takes comma-separated integers, got {args.workers}")
        if not args.workers or args.workers[0] < 1:
            ap.error("--workers must be positive")
    allowed = COMPARE_PROGRAMS + ("flint_lift",) if args.mode == "compare" else tuple(PROGRAMS)
    sweep = args.ranks is not None or args.rank_workers is not None or args.hosts or args.namespaces is not None
    if args.programs:
        args.programs = [p.strip() for p in args.programs.split(",") if p.strip()]
        unknown = [p for p in args.programs if p not in allowed]
        if unknown:
            ap.error(f"unknown program {unknown[0]}: choose among {', '.join(allowed)}")
        if sweep and "liftmpi" not in args.programs:
            ap.error("--ranks, --rank-workers, --hosts and --namespaces place liftmpi's ranks, and --programs "
                     "names no liftmpi: add it (--programs liftmpi runs it beside liftpar and flint_lift)")
    else:
        args.programs = list(COMPARE_PROGRAMS if args.mode == "compare" else STUDY_PROGRAMS)
        if sweep:
            args.programs.append("liftmpi")
    if "liftmpi" in args.programs:  # its rows are read against liftpar and FLINT
        args.programs = sorted(set(args.programs) | set(MPI_BASELINES), key=program_rank)
    return args


def check_sweep(ap, args):
    """The options of liftmpi's ranks and of the instances, each in range and with what it needs."""
    if args.hosts and args.namespaces is not None:
        ap.error("--hosts and --namespaces exclude each other: the ranks run on the hosts of a hostfile or on "
                 "namespace hosts")
    if args.mpi_interface and not args.hosts:
        ap.error("--mpi-interface names the interface of the hosts of --hosts (namespace hosts have their own, "
                 "and ranks of this machine use shared memory)")
    if args.delay is not None and args.namespaces is None:
        ap.error("--delay delays the links of namespace hosts: give --namespaces K")
    if args.delay is not None and not 0 <= args.delay <= 1000:
        ap.error("--delay is 0 ... 1000 ms")
    if args.namespaces is not None and not 1 <= args.namespaces <= 16:
        ap.error("--namespaces makes 1 ... 16 hosts")
    if args.ranks is not None:
        if min(args.ranks) < 1:
            ap.error("--ranks must be positive")
        args.ranks = sorted(set(args.ranks))
    if args.rank_workers is not None and args.rank_workers < 1:
        ap.error("--rank-workers must be at least 1")
    if args.seeds is not None and args.seeds < 1:
        ap.error("--seeds must be at least 1")


def rerun_command(argv):
    """The command line as one can type it again in the folder it ran in: python3 finds its way
    to a Python with matplotlib (scripts/bench.py runs on under /usr/bin/python3 when needed)."""
    script = Path(__file__).resolve().parent.parent / "bench.py"
    try:
        shown = script.relative_to(Path.cwd().resolve())
    except ValueError:
        shown = script
    return shlex.join(["python3", str(shown)] + argv)


def need_matplotlib():
    try:
        import matplotlib  # noqa: F401  (checked before a long run, used by the plots)
    except ImportError:
        first = os.environ.get("BENCH_REEXEC")  # the Python that handed the run on
        where = f"{first} and {sys.executable}" if first and first != sys.executable else sys.executable
        raise Refusal(f"matplotlib is missing from {where}: install python3-matplotlib "
                      f"(apt-get install python3-matplotlib)")


def the_cores(args):
    """The cores the runs are pinned to (None: not pinned) and, for quiet, their idle shares."""
    if not args.cores:
        return None, None
    cores, idle = choose_cores(parse_cores(args.cores, usable_cores()), usable_cores())
    pin(cores)
    print(f"bench: the runs are pinned to cores {cores_text(cores)}" +
          (" (" + ", ".join(f"{c}: {100 * v:.0f} % idle" for c, v in idle.items()) + ")" if idle else ""),
          file=sys.stderr)
    return cores, idle


def base_meta(args, argv, kind, cores, idle):
    cwd = Path.cwd().resolve()
    return {"kind": kind, "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
            "command": rerun_command(argv), "cwd": None if cwd == ROOT else str(cwd),
            "reps": args.reps, "workers": args.workers, "problems": [problem_text(p) for p in args.problems],
            "programs": args.programs, "cores": cores, "cores_idle": idle}


def run_all(args, meta, order, bins, cores, place=None):
    """The runs of order, the load before and after, and runs.json."""
    start = load_snapshot(cores)
    print(f"bench: load average {load_text(start)} at the start", file=sys.stderr)
    runs = run_rounds(args.out, order, bins, args.timeout, place)
    end = load_snapshot(cores)
    print(f"bench: load average {load_text(end)} at the end", file=sys.stderr)
    meta["runs"] = len(runs)
    meta["load"] = {"start": start, "end": end}
    (args.out / "runs.json").write_text(json.dumps({"meta": meta, "runs": runs}, indent=1))
    return runs


def study_programs(args):
    """The programs of a study that are built; a missing flint_lift is left out with a note."""
    bin_dir = Path(args.bin)
    if not bin_dir.is_dir():
        raise Refusal(f"there is no folder {bin_dir}: build the programs first (cmake --preset release && "
                      f"cmake --build --preset release) or give their folder with --bin")
    kept = []
    for p in args.programs:
        if (bin_dir / p).is_file():
            kept.append(p)
        elif PROGRAMS[p].mpi:
            raise Refusal(f"{bin_dir / p} is not built: CMake builds it where it finds MPI (apt-get install "
                          f"libopenmpi-dev openmpi-bin, then cmake --preset release && cmake --build --preset "
                          f"release)")
        elif PROGRAMS[p].needs:
            print(f"bench: {bin_dir / p} is not built ({PROGRAMS[p].needs} not found): the study runs without it",
                  file=sys.stderr)
        else:
            raise Refusal(f"{bin_dir / p} is not built; build it first (cmake --preset release && cmake --build "
                          f"--preset release)")
    return kept


def ranks_place(args, threads):
    """Where liftmpi's ranks run and how many: the place (its hosts made, for --namespaces) and the
    ranks. Every refusal comes before anything is made."""
    mpirun = find_mpirun()
    if args.namespaces is not None:
        namespaces_possible(args.delay)
        cap, where = args.namespaces, f"--namespaces {args.namespaces} makes {args.namespaces} hosts"
    elif args.hosts:
        place = Hostfile(args.hosts, mpirun, args.mpi_interface, args.out / "hosts")
        count = len(place.hosts)
        cap, where = count, f"the hostfile {args.hosts} names {count} host{'s' if count > 1 else ''}"
    else:
        place, cap = OneMachine(mpirun), min(4, threads)
    ranks = args.ranks or default_workers(cap)
    if (args.hosts or args.namespaces is not None) and ranks[-1] > cap:
        raise Refusal(f"--ranks {ranks[-1]}: {where}, and each rank takes a host of its own")
    if args.hosts:
        print(f"bench: asking the hosts of {args.hosts} for their processors (mpirun ... nproc)", file=sys.stderr)
        place.probe(ranks[-1])
    elif args.namespaces is not None:
        delay = args.delay or 0
        print(f"bench: making {args.namespaces} namespace hosts ({delay:g} ms each way on every link)",
              file=sys.stderr)
        place = Namespaces(args.namespaces, delay, args.out / "hosts")
    return place, ranks


def study(args, argv):
    need_matplotlib()
    args.bin = args.bin or str(BIN)
    args.reps = args.reps or 3
    args.out = Path(args.out) if args.out else ROOT / "build" / "study"
    args.programs = study_programs(args)
    cores, idle = the_cores(args)
    threads = len(cores or usable_cores())
    args.workers = args.workers or default_workers(threads)
    place, ranks, rank_workers = None, [], {}
    if "liftmpi" in args.programs:
        place, ranks = ranks_place(args, threads)  # its refusals first; the namespace hosts made last
    try:
        args.out.mkdir(parents=True, exist_ok=True)
        meta = base_meta(args, argv, "study", cores, idle)
        if place is not None:
            rank_workers = {r: args.rank_workers or place.default_workers(r, threads) for r in ranks}
            meta |= {"ranks": ranks, "rank_workers": {str(r): w for r, w in rank_workers.items()},
                     "place": place.json(), "place_text": place.text(), "place_short": place.short()}
            print(f"bench: liftmpi's ranks: {place.text()}", file=sys.stderr)
        meta["seeds"] = args.seeds
        seeds = range(1, args.seeds + 1) if args.seeds else (None,)
        configs = configurations(args.problems, args.workers, args.programs, ranks, rank_workers.get)
        order = study_order(configs, args.reps, shuffled(args.seed), seeds)
        runs = run_all(args, meta, order, {None: args.bin}, cores, place)
    finally:
        if place is not None:
            place.close()
    report(runs, meta, args.out)
    bad = sum(1 for run in runs if failure(run) is not None)
    plots = "speedup.png, phases.png, time_vs_terms.png" + (", ranks.png" if ranks else "")
    print(f"bench: {len(runs)} runs, {bad} left out; {args.out / 'summary.md'}, summary.json, runs.csv and the plots "
          f"{plots} in {args.out}")
    return 0


def compare(args, argv):
    need_matplotlib()
    args.reps = args.reps or 5
    args.out = Path(args.out) if args.out else ROOT / "build" / "compare"
    cache = Path(args.cache) if args.cache else ROOT / "build" / "compare-cache"
    jobs = max(1, min(8, len(usable_cores()) // 2))
    sides = [resolve_side(text, ROOT, cache, jobs) for text in args.compare]
    args.programs = check_programs(sides, args.programs)
    cores, idle = the_cores(args)
    args.workers = args.workers or default_workers(len(cores or usable_cores()))
    args.out.mkdir(parents=True, exist_ok=True)
    meta = base_meta(args, argv, "compare", cores, idle)
    meta["sides"] = {"A": asdict(sides[0]), "B": asdict(sides[1])}
    order = paired_order(configurations(args.problems, args.workers, args.programs), args.reps, shuffled(args.seed))
    runs = run_all(args, meta, order, {"A": sides[0].bin, "B": sides[1].bin}, cores)
    ratios = report(runs, meta, args.out)
    bad = sum(1 for run in runs if failure(run) is not None)
    print(f"bench: {len(runs)} runs in {args.reps} paired rounds, {bad} left out; {args.out / 'compare.md'}, "
          f"compare.json, compare.png and runs.csv in {args.out}")
    return 0 if any(r["pairs"] for r in ratios.values()) else 1


def report(runs, meta, out):
    """The report of runs: the study's or the comparison's, with runs.csv."""
    write_csv(runs, out / "runs.csv")
    if meta.get("kind") == "compare":
        return write_compare(runs, meta, out)
    groups = group_runs(runs)
    write_study(runs, groups, meta, out)
    plot_study(runs, groups, problems_of(runs, meta), out, meta)
    return None


def read_runs(out):
    try:
        saved = json.loads((out / "runs.json").read_text())
    except FileNotFoundError:
        raise Refusal(f"there is no {out / 'runs.json'}: --report-only reads the runs of a study or a comparison")
    except json.JSONDecodeError:
        raise Refusal(f"{out / 'runs.json'} does not parse")
    meta = saved.get("meta", {})
    if isinstance(meta.get("load"), list):  # the two load averages of an older runs.json
        meta["load"] = {"start": {"loadavg": meta["load"][0]}, "end": {"loadavg": meta["load"][1]}}
    meta.setdefault("kind", "study")
    runs = saved.get("runs", [])
    for run in runs:
        for key in ("side", "ranks", "seed"):  # keys of later harnesses
            run.setdefault(key, None)
    return runs, meta


def main(argv):
    args = parse_args(argv)
    try:
        if args.mode == "report_only":
            need_matplotlib()
            out = Path(args.report_only)
            runs, meta = read_runs(out)
            report(runs, meta, out)
            print(f"bench: the report and the plots written again from {out / 'runs.json'}")
            return 0
        if args.mode == "replay":
            the_cores(args)
            out = Path(args.out) if args.out else ROOT / "build" / "replay"
            return replay(Path(args.replay), Path(args.bin or BIN), out, args.reps or 1, args.timeout)
        return compare(args, argv) if args.mode == "compare" else study(args, argv)
    except Refusal as e:
        print(f"bench: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt as e:  # Ctrl-C, or SIGTERM or SIGHUP while namespace hosts are up
        name = str(e) or "SIGINT"
        hosts = ", and the namespace hosts were removed" if getattr(args, "namespaces", None) else ""
        print(f"\nbench: interrupted by {name}: the run under way was ended{hosts}", file=sys.stderr)
        return 128 + getattr(signal.Signals, name, signal.SIGINT).value
