#!/usr/bin/env python3
"""liftmpi across hosts made of network namespaces (scripts/netns_hosts.sh) against liftmpi on
one machine over shared memory, with the same ranks: QLIFT Time and Wait for every problem,
number of hosts and delay of the hosts' links, and a plot. Run as root.

    python3 scripts/cluster_study.py --bin build/release/bin --out build/cluster \\
        --problem 9 7 5000 5000 --problem 9 7 8000 8000 --hosts 1 2 3 4 --delays 0 0.5 2 --reps 5
    python3 scripts/cluster_study.py --report-only build/cluster
    python3 scripts/cluster_study.py --failures 20 [--failure kill|cut] --out build/cluster

Every run writes its JSON record (--json), and the study reads only those. The runs are
interleaved: each repetition is one round over all configurations in a shuffled order, so
that a slow stretch of a shared machine falls on all of them alike. A set of hosts is made for
each delay (with as many hosts as the most asked for; a run on R hosts takes the first R), and
its round trip between two hosts is measured before and after the runs. In the output folder:
runs.json (every run: configuration, record, load average), summary.md (the table, the round
trips, the machine's load) and cluster.png (QLIFT Time and Wait against the number of hosts).
"""
import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import time

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
SHARED = "shm"  # the configuration's place: one machine over shared memory

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, SCRIPTS)
from harness.hosts import HostSet, netns  # noqa: E402  (the harness's namespace hosts)


def shared_memory_command(ranks):
    argv = ["mpirun", "-np", str(ranks), "--mca", "btl", "self,vader"]
    if os.geteuid() == 0:
        argv.insert(1, "--allow-run-as-root")
    return argv


def load_average():
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


def run_one(config, prefix, args, folder, k):
    record = os.path.join(folder, "run-%d.json" % k)
    binary = args.vs if config.get("build") == "vs" else args.bin
    argv = prefix + ["--bind-to", "none", os.path.join(binary, "liftmpi"), "--json", record,
                     "--workers", str(args.workers), str(args.workers)] + config["problem"]
    t0 = time.time()
    try:
        p = subprocess.run(argv, capture_output=True, text=True, timeout=args.timeout)
        status, err = p.returncode, p.stderr[-2000:]
        # The kept monomials of A's images (#Ak of the first image): the words of an image.
        kept = next((int(w.split("=")[1]) for w in p.stdout.split() if w.startswith("#Ak=")), None)
    except subprocess.TimeoutExpired:
        status, err, kept = None, "time limit", None
    wall = time.time() - t0
    rec = None
    try:
        with open(record) as f:
            rec = json.load(f)
    except (OSError, ValueError):
        pass
    return {"config": config, "status": status, "wall": wall, "load": load_average(), "record": rec, "kept": kept,
            "err": err if status != 0 else ""}


def study(args):
    os.makedirs(args.out, exist_ok=True)
    most = max(args.hosts)
    sets = {d: HostSet(most, d) for d in args.delays}
    rtts = {str(d): {"before": sets[d].rtt(), "bandwidth": sets[d].bandwidth()} for d in args.delays}
    configs = []
    for problem in args.problem:
        for r in args.hosts:
            configs.append({"problem": problem, "ranks": r, "where": SHARED, "delay": None})
            for d in args.delays:
                if r == 1 and d != args.delays[0]:
                    continue  # one host: no link is used
                configs.append({"problem": problem, "ranks": r, "where": "netns", "delay": d})
                if args.vs and r > 1:
                    configs.append({"problem": problem, "ranks": r, "where": "netns", "delay": d, "build": "vs"})
    runs = []
    rng = random.Random(args.seed)
    total = len(configs) * args.reps
    start = time.time()
    try:
        for rep in range(args.reps):
            order = list(configs)
            rng.shuffle(order)
            for c in order:
                prefix = (shared_memory_command(c["ranks"]) if c["where"] == SHARED
                          else sets[c["delay"]].command(c["ranks"], args.out))
                run = run_one(c, prefix, args, args.out, len(runs))
                run["rep"] = rep
                runs.append(run)
                done = len(runs)
                left = (time.time() - start) / done * (total - done)
                print("[%d/%d] %s %d ranks %s%s: status %s, %.1f s (about %.0f s left)"
                      % (done, total, " ".join(c["problem"]), c["ranks"],
                         "shared memory" if c["where"] == SHARED else "netns %s ms" % c["delay"],
                         " (--vs)" if c.get("build") else "",
                         run["status"], run["wall"], left), flush=True)
        for d in args.delays:
            rtts[str(d)]["after"] = sets[d].rtt()
    finally:
        for s in sets.values():
            s.stop()
    with open(os.path.join(args.out, "runs.json"), "w") as f:
        json.dump({"command": " ".join(sys.argv), "workers": args.workers, "rtt": rtts, "runs": runs, "vs": args.vs,
                   "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, f, indent=1)
    report(args.out)


def median_range(values):
    if not values:
        return "-"
    values = sorted(values)
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), values[0], values[-1])


def figures(runs, key):
    out = []
    for r in runs:
        rec = r["record"]
        if r["status"] == 0 and rec and rec["qlift"].get(key) is not None:
            out.append(rec["qlift"][key])
    return out


def report(folder):
    with open(os.path.join(folder, "runs.json")) as f:
        data = json.load(f)
    runs = data["runs"]
    problems = []
    for r in runs:
        if r["config"]["problem"] not in problems:
            problems.append(r["config"]["problem"])
    hosts = sorted({r["config"]["ranks"] for r in runs})
    delays = sorted({r["config"]["delay"] for r in runs if r["config"]["delay"] is not None})

    def select(problem, ranks, where, delay=None, build=None):
        return [r for r in runs if r["config"]["problem"] == problem and r["config"]["ranks"] == ranks
                and r["config"]["where"] == where and (where == SHARED or r["config"]["delay"] == delay)
                and r["config"].get("build") == build]

    loads = [r["load"][0] for r in runs]
    lines = ["# liftmpi on network-namespace hosts against shared memory", "",
             "Command: `%s` (%s); %d worker threads a rank, `--bind-to none`." % (data["command"], data["date"],
                                                                                data["workers"]),
             "Load average (1 min) during the runs: %.1f-%.1f, median %.1f." % (min(loads), max(loads),
                                                                                statistics.median(loads)),
             "", "Round trip between two hosts (ms: min, median, max of 50 TCP connection attempts):", ""]
    for d, rt in data["rtt"].items():
        parts = []
        for when in ("before", "after"):
            v = rt.get(when)
            if v:
                parts.append("%s %.3f / %.3f / %.3f" % (when, v["min"], v["median"], v["max"]))
        lines.append("- %s ms each way on every link: %s" % (d, "; ".join(parts) or "one host"))
    lines += ["", "QLIFT Time and Wait in seconds, median (min-max) of the runs; the ratio is the median of "
              "Time over that of shared memory with the same ranks.", ""]
    for problem in problems:
        lines += ["## `liftmpi %s`" % " ".join(problem), "",
                  "| hosts | shared memory Time | Wait | " + " | ".join(
                      "%s ms Time | Wait | ratio" % d for d in delays) + " |",
                  "|---|---|---|" + "---|---|---|" * len(delays)]
        for r in hosts:
            shm = select(problem, r, SHARED)
            row = ["%d" % r, median_range(figures(shm, "Time")), median_range(figures(shm, "Wait"))]
            base = figures(shm, "Time")
            for d in delays:
                net = select(problem, r, "netns", d) or (select(problem, r, "netns", delays[0]) if r == 1 else [])
                t = figures(net, "Time")
                ratio = "%.2f" % (statistics.median(t) / statistics.median(base)) if t and base else "-"
                row += [median_range(t), median_range(figures(net, "Wait")), ratio]
            lines.append("| " + " | ".join(row) + " |")
        lines.append("")
    lines += model_table(data, problems, hosts, delays, select)
    if any(r["config"].get("build") == "vs" for r in runs):
        lines += ["The same runs on the hosts with the build of `--vs` (%s): QLIFT Time and Wait, median (min-max), "
                  "and the ratio of the medians of Time, this build over that one." % data.get("vs"), ""]
        for problem in problems:
            lines += ["## `liftmpi %s`, against `--vs`" % " ".join(problem), "",
                      "| hosts | " + " | ".join("%s ms Time | --vs Time | Wait | --vs Wait | ratio" % d for d in delays)
                      + " |", "|---|" + "---|---|---|---|---|" * len(delays)]
            for r in hosts:
                if r == 1:
                    continue
                row = ["%d" % r]
                for d in delays:
                    a, b = select(problem, r, "netns", d), select(problem, r, "netns", d, "vs")
                    ta, tb = figures(a, "Time"), figures(b, "Time")
                    ratio = "%.2f" % (statistics.median(ta) / statistics.median(tb)) if ta and tb else "-"
                    row += [median_range(ta), median_range(tb), median_range(figures(a, "Wait")),
                            median_range(figures(b, "Wait")), ratio]
                lines.append("| " + " | ".join(row) + " |")
            lines.append("")
    bad = [r for r in runs if r["status"] != 0]
    if bad:
        lines += ["Runs left out:", ""]
        for r in bad:
            lines.append("- %s, %d ranks, %s: status %s %s" % (" ".join(r["config"]["problem"]), r["config"]["ranks"],
                                                              r["config"]["where"], r["status"], r["err"][-300:]))
    with open(os.path.join(folder, "summary.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    plot(folder, problems, hosts, delays, select)


def model_table(data, problems, hosts, delays, select):
    """QLIFT Time on the hosts from the figures of the same ranks over shared memory, plus what
    the links add on the lifting's path: the latency of the setup's broadcast (ceil(log2 R)
    hops) and of the kept monomials (one hop), and the traffic of the images into rank 0 (the
    kept monomials of the other ranks, 4 bytes a sum, s images) beyond what rank 0's own
    evaluation hides, at the bandwidth of one link."""
    lines = ["## The time model", "",
             "Predicted QLIFT Time on R hosts = Time over shared memory with R ranks (median; every rank's "
             "product, sort and images as measured) + (ceil(log2 R) + 1) x the one-way latency (half the median "
             "round trip) + max(0, V / B - Eval over shared memory), V = s x #Ak x (R-1)/R x 4 bytes (the images' "
             "traffic into rank 0, its own part aside), B = the bandwidth of one link (one TCP stream). "
             "Seconds: predicted / measured (median).", ""]
    lines += ["| problem | hosts | " + " | ".join("%s ms" % d for d in delays) + " |",
              "|---|---|" + "---|" * len(delays)]
    for problem in problems:
        for r in hosts:
            if r == 1:
                continue
            shm = select(problem, r, SHARED)
            t_shm, eval_shm = figures(shm, "Time"), figures(shm, "Eval")
            if not t_shm:
                continue
            row = [" ".join(problem), "%d" % r]
            for d in delays:
                net = select(problem, r, "netns", d)
                t = figures(net, "Time")
                link = data["rtt"].get(str(d), {})
                rtt = (link.get("before") or {}).get("median")
                bw = link.get("bandwidth")
                ks = [(x["record"]["qlift"]["s"], x["kept"]) for x in net if x["record"] and x["kept"]]
                if not t or rtt is None or not bw or not ks:
                    row.append("-")
                    continue
                images, kept = ks[0]
                volume = images * kept * (r - 1) / r * 4
                latency = (math.ceil(math.log2(r)) + 1) * rtt / 2 / 1000
                traffic = max(0.0, volume / (bw * 1e6) - statistics.median(eval_shm))
                predicted = statistics.median(t_shm) + latency + traffic
                row.append("%.3f / %.3f" % (predicted, statistics.median(t)))
            lines.append("| " + " | ".join(row) + " |")
    bws = ", ".join("%s ms: %.0f MB/s" % (d, v["bandwidth"]) for d, v in data["rtt"].items() if v.get("bandwidth"))
    lines += ["", "Bandwidth of one link (16 MB, one TCP stream): %s." % bws, ""]
    return lines


def plot(folder, problems, hosts, delays, select):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, len(problems), figsize=(5.5 * len(problems), 7.5), squeeze=False)
    for col, problem in enumerate(problems):
        for row, key in enumerate(("Time", "Wait")):
            ax = axes[row][col]
            series = [("shared memory", SHARED, None, "k", "o")]
            series += [("namespace hosts, %s ms" % d, "netns", d, c, m)
                       for d, c, m in zip(delays, ("tab:blue", "tab:orange", "tab:red", "tab:green"), "s^Dv")]
            for label, where, delay, color, marker in series:
                xs, ys, lo, hi = [], [], [], []
                for r in hosts:
                    runs = select(problem, r, where, delay)
                    if where != SHARED and r == 1 and not runs:
                        runs = select(problem, r, where, delays[0])
                    v = figures(runs, key)
                    if not v:
                        continue
                    xs.append(r)
                    ys.append(statistics.median(v))
                    lo.append(statistics.median(v) - min(v))
                    hi.append(max(v) - statistics.median(v))
                ax.errorbar(xs, ys, yerr=[lo, hi], label=label, color=color, marker=marker, capsize=3)
            ax.set_xticks(hosts)
            ax.set_xlabel("hosts (one rank each)")
            ax.set_ylabel("QLIFT %s (s)" % key)
            ax.set_title("liftmpi %s: %s" % (" ".join(problem), key))
            ax.set_ylim(bottom=0)
            ax.grid(alpha=0.3)
            if row == 0 and col == 0:
                ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "cluster.png"), dpi=110)


def ranks_left(hosts):
    """The liftmpi processes still in the hosts that are there."""
    left = []
    for h in hosts:
        p = subprocess.run(["ip", "netns", "pids", h], capture_output=True, text=True)
        if p.returncode != 0:
            continue
        for pid in p.stdout.split():
            try:
                with open("/proc/%s/comm" % pid) as f:
                    if f.read().strip() == "liftmpi":
                        left.append(pid)
            except OSError:
                pass
    return left


def failures(args):
    """--failures N: N runs on 3 hosts of 9 7 5000 5000 (one worker a rank, images one at a time),
    each with host 2 or 3 killed (or cut off) at a moment drawn uniformly within the run; the
    time from the failure to mpirun's end and to the end of the last rank, mpirun's status."""
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    problem = ["--workers", "1", "1", "9", "7", "5000", "5000"]
    results = []
    # The length of a run, from one run without a failure.
    hosts = HostSet(3, 0)
    try:
        t0 = time.time()
        subprocess.run(hosts.command(3, args.out) + ["-x", "LIFTMPI_BATCH=1", "-x", "LIFTMPI_AHEAD=1",
                                                     os.path.join(args.bin, "liftmpi")] + problem,
                       capture_output=True, timeout=args.timeout, check=True)
        length = time.time() - t0
    finally:
        hosts.stop()
    # A run that ended before its failure came (it came too late) is not counted, and another is
    # made in its place, up to 3 N runs in all.
    late = 0
    for attempt in range(3 * args.failures):
        if len(results) == args.failures:
            break
        victim = rng.choice([2, 3])
        at = rng.uniform(0, 0.9 * length)
        hosts = HostSet(3, 0)
        try:
            argv = hosts.command(3, args.out) + ["-x", "LIFTMPI_BATCH=1", "-x", "LIFTMPI_AHEAD=1",
                                                 os.path.join(args.bin, "liftmpi")] + problem
            start = time.time()
            p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(at)
            netns(args.failure, hosts.hosts[victim - 1])
            failed = time.time()
            try:
                out, err = p.communicate(timeout=120)
                ended = time.time() - failed
            except subprocess.TimeoutExpired:
                p.kill()
                out, err = p.communicate()
                ended = None
            gone = None
            while time.time() - failed < 120:
                if not ranks_left(hosts.hosts):
                    gone = time.time() - failed
                    break
                time.sleep(0.1)
            note = next((line.strip() for line in err.splitlines()
                         if "ORTE" in line or "netns_hosts:" in line), "")
            if p.returncode == 0 and "exiting" in out.splitlines():
                late += 1
                print("host %d %s at %.2f s: the run had ended" % (victim, args.failure, at), flush=True)
                continue
            results.append({"victim": victim, "at": at, "status": p.returncode, "ended": ended, "gone": gone,
                            "checked": "CHECK: lifted" in out, "note": note, "started": start})
            print("[%d/%d] host %d %s at %.2f s: mpirun status %s after %s s, every rank gone after %s s; %s"
                  % (len(results), args.failures, victim, args.failure, at, p.returncode,
                     "%.2f" % ended if ended is not None else "-", "%.2f" % gone if gone is not None else "-", note),
                  flush=True)
        finally:
            hosts.stop()
    with open(os.path.join(args.out, "failures-%s.json" % args.failure), "w") as f:
        json.dump({"command": " ".join(sys.argv), "length": length, "runs": results, "late": late,
                   "load": load_average(),
                   "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, f, indent=1)
    ok = [r for r in results if r["ended"] is not None and r["gone"] is not None and r["status"] != 0]
    ends = sorted(r["ended"] for r in ok)
    gones = sorted(r["gone"] for r in ok)
    print("%d of %d runs ended every rank (a run lasts %.2f s without a failure; %d more runs had ended before "
          "their failure came)" % (len(ok), len(results), length, late))
    if ok:
        print("mpirun ended %.2f s after the failure (median; %.2f-%.2f), the last rank %.2f s (%.2f-%.2f); "
              "statuses %s" % (statistics.median(ends), ends[0], ends[-1], statistics.median(gones), gones[0],
                               gones[-1], sorted({r["status"] for r in ok})))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bin", help="the folder of liftmpi")
    ap.add_argument("--out", default="build/cluster", help="the output folder")
    ap.add_argument("--problem", nargs="+", action="append", metavar="N",
                    help="n d #f #g [p], repeated (default: 9 7 5000 5000 and 9 7 8000 8000)")
    ap.add_argument("--hosts", nargs="+", type=int, default=[1, 2, 3, 4])
    ap.add_argument("--delays", nargs="+", type=float, default=[0, 0.5, 2], help="ms each way on every link")
    ap.add_argument("--workers", type=int, default=3, help="worker threads a rank (and NumCores)")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--vs", metavar="DIR", help="another build's folder of liftmpi, run beside on the hosts")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=300, help="seconds a run may take")
    ap.add_argument("--report-only", metavar="FOLDER", help="the summary and the plot again, from FOLDER/runs.json")
    ap.add_argument("--failures", type=int, metavar="N",
                    help="instead of the study: N runs on 3 hosts, each with a host failing within the run")
    ap.add_argument("--failure", choices=["kill", "cut"], default="kill",
                    help="with --failures: the host goes away (kill) or its link drops (cut)")
    args = ap.parse_args()
    if args.report_only:
        report(args.report_only)
        return
    if args.failures:
        failures(args)
        return
    args.problem = args.problem or [["9", "7", "5000", "5000"], ["9", "7", "8000", "8000"]]
    args.delays = [int(d) if d == int(d) else d for d in args.delays]
    study(args)


if __name__ == "__main__":
    main()
