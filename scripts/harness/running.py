"""Starting the runs: the order of the rounds, one run and its record, the progress line, the
cores the runs may use and the machine's load."""

import json
import os
import random
import shlex
import signal
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

from . import Refusal
from .problems import PROGRAMS, command, problem_text
from .records import TIME_LIMIT


@dataclass(frozen=True)
class Job:
    """One configuration of a round: a program on a problem at a worker count (liftmpi: a rank's
    workers, at a number of ranks), of one side of a comparison (None in a study), on one
    instance (the seed passed as --seed; None: the default instance)."""
    program: str
    problem: tuple
    workers: int
    ranks: int = None
    side: str = None
    seed: int = None

    def label(self):
        text = f"{self.program} {problem_text(self.problem)}"
        if self.ranks is not None:
            text += f" ranks={self.ranks}"
        if PROGRAMS[self.program].parallel:
            text += f" workers={self.workers}"
        if self.seed is not None:
            text += f" seed={self.seed}"
        return text if self.side is None else f"{self.side}: {text}"


def study_order(configs, reps, rng, seeds=(None,)):
    """Every repetition one round over the configurations on every instance (seed), each round in
    its own shuffled order."""
    order = []
    for rep in range(1, reps + 1):
        round_ = [Job(*c, seed=s) for c in configs for s in seeds]
        rng.shuffle(round_)
        order += [(rep, job) for job in round_]
    return order


def paired_order(configs, reps, rng):
    """Every repetition one round over the configurations in a shuffled order; each configuration
    runs on both sides, one right after the other, which first drawn anew every time."""
    order = []
    for rep in range(1, reps + 1):
        round_ = list(configs)
        rng.shuffle(round_)
        for c in round_:
            sides = ["A", "B"]
            rng.shuffle(sides)
            order += [(rep, Job(*c, side=s)) for s in sides]
    return order


def execute(cmd, record_path, log_path, timeout):
    """Runs cmd with its output in log_path and reads the record it writes to record_path: the
    exit status (negative: the signal), the wall seconds from its start to its end, the operating
    system's account of it (rusage), the harness's note when it has one, and the record (None
    without one).

    The harness waits for the process in one blocking wait4, so that the wall seconds end when the
    process does (a wait with a time limit polls, at up to 50 ms a time). The run has a process
    group of its own: a timer ends it at the time limit, and so does an interruption of the
    harness (mpirun's ranks with it)."""
    out = {"status": None, "wall_seconds": None, "rusage": None, "harness_error": None, "record": None}
    if record_path.exists():
        record_path.unlink()
    timed_out = threading.Event()
    try:
        with open(log_path, "w") as log:
            t0 = time.monotonic()
            proc = timer = None
            # An interruption (SIGTERM, SIGHUP and Ctrl-C raise KeyboardInterrupt) may come at any
            # step: once the run has started its group is ended, and the timer is a daemon, so
            # that a timer left running cannot hold the harness's exit for the time limit.
            try:
                proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)
                timer = threading.Timer(timeout, lambda: (timed_out.set(), end_group(proc.pid)))
                timer.daemon = True
                timer.start()
                _, status, usage = os.wait4(proc.pid, 0)
            except BaseException:
                if proc is not None:
                    end_group(proc.pid)
                    proc.wait()
                raise
            finally:
                if timer is not None:
                    timer.cancel()
            out["wall_seconds"] = round(time.monotonic() - t0, 4)
            proc.returncode = os.waitstatus_to_exitcode(status)
        out["status"] = proc.returncode
        out["rusage"] = {"user_seconds": usage.ru_utime, "system_seconds": usage.ru_stime,
                         "max_rss_bytes": usage.ru_maxrss * 1024}
        if timed_out.is_set():
            out["harness_error"] = f"{TIME_LIMIT} of {timeout:g} s"
    except OSError as e:
        out["harness_error"] = f"could not be started: {e.strerror}"
    if out["harness_error"] is None:
        try:
            out["record"] = json.loads(record_path.read_text())
        except FileNotFoundError:
            out["harness_error"] = "wrote no JSON record"
        except (json.JSONDecodeError, UnicodeDecodeError):
            out["harness_error"] = "wrote a JSON record that does not parse" if record_path.stat().st_size \
                else "left its JSON record empty"
    return out


def end_group(pid):
    """Kills the process group of a run that outlasts its time limit (mpirun's ranks with it)."""
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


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
        self.seconds = {}  # job -> wall seconds of its runs so far
        self.tty = sys.stderr.isatty()

    def left(self, remaining):
        done = [s for runs in self.seconds.values() for s in runs]
        if not done:
            return None
        mean = statistics.fmean(done)
        return sum(statistics.fmean(self.seconds[j]) if j in self.seconds else mean for j in remaining)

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

    def record(self, job, seconds):
        self.seconds.setdefault(job, []).append(seconds)

    def finish(self):
        if self.tty:
            sys.stderr.write("\n")
        sys.stderr.write(f"done: {self.total} runs in {duration(time.monotonic() - self.start)}\n")


def run_rounds(out, order, bins, timeout, place=None):
    """Runs every (repetition, job) of order, the programs of a side from bins[job.side], liftmpi
    under the mpirun of place; the runs as the reports read them."""
    for sub in ("records", "logs"):
        (out / sub).mkdir(parents=True, exist_ok=True)
    progress = Progress(len(order))
    runs = []
    for i, (rep, job) in enumerate(order, start=1):
        progress.show(i, f"{job.label()} (repetition {rep})", [j for _, j in order[i - 1:]])
        record_path = out / "records" / f"run-{i:04d}.json"
        log_path = out / "logs" / f"run-{i:04d}.txt"
        cmd = command(bins[job.side], job.program, job.problem, job.workers, record_path, seed=job.seed,
                      ranks=job.ranks, place=place)
        run = {"run": i, "rep": rep, "side": job.side, "program": job.program, "problem": problem_text(job.problem),
               "workers": job.workers, "ranks": job.ranks, "seed": job.seed, "command": shlex.join(cmd),
               "log": str(log_path.relative_to(out))}
        run.update(execute(cmd, record_path, log_path, timeout))
        progress.record(job, run["wall_seconds"])
        runs.append(run)
    progress.finish()
    return runs


def shuffled(seed):
    return random.Random(seed)


# ---------------------------------------------------------------- cores and load


def cores_text(cores):
    """0-3,8 for [0, 1, 2, 3, 8]."""
    out, run = [], []
    for c in sorted(cores):
        if run and c == run[-1] + 1:
            run.append(c)
            continue
        if run:
            out.append(str(run[0]) if len(run) == 1 else f"{run[0]}-{run[-1]}")
        run = [c]
    if run:
        out.append(str(run[0]) if len(run) == 1 else f"{run[0]}-{run[-1]}")
    return ",".join(out)


def parse_cores(text, usable):
    """--cores: a list (0-3,8), "quiet" (the cores at least 80 % idle) or "quiet:N" (the N most
    idle). The list, or ("quiet", N or None)."""
    text = text.strip()
    if text == "quiet" or text.startswith("quiet:"):
        count = None
        if text != "quiet":
            try:
                count = int(text[len("quiet:"):])
            except ValueError:
                raise Refusal(f"--cores {text}: quiet:N takes a number of cores")
            if not 1 <= count <= len(usable):
                raise Refusal(f"--cores {text}: this process may use {len(usable)} cores")
        return ("quiet", count)
    cores = set()
    try:
        for part in text.split(","):
            lo, _, hi = part.partition("-")
            cores.update(range(int(lo), int(hi or lo) + 1))
    except ValueError:
        raise Refusal(f"--cores takes a list such as 0-3,8, or quiet, or quiet:N; got {text}")
    outside = sorted(cores - set(usable))
    if not cores or outside:
        raise Refusal(f"--cores {text}: core {outside[0] if outside else '?'} is not one this process may run on "
                      f"({cores_text(usable)})")
    return sorted(cores)


def core_times():
    """Per processor of /proc/stat: (idle, total) jiffies; empty where there is no /proc/stat."""
    out = {}
    try:
        with open("/proc/stat") as f:
            for line in f:
                name, *values = line.split()
                if not name.startswith("cpu") or name == "cpu":
                    continue
                v = [int(x) for x in values[:8]]
                out[int(name[3:])] = (v[3] + v[4], sum(v))  # idle + iowait; user ... steal
    except (OSError, ValueError):
        pass
    return out


def idle_shares(cores, seconds):
    """The idle share of each core over the next seconds (None where it cannot be read)."""
    a = core_times()
    time.sleep(seconds)
    b = core_times()
    out = {}
    for c in cores:
        if c in a and c in b and b[c][1] > a[c][1]:
            out[c] = (b[c][0] - a[c][0]) / (b[c][1] - a[c][1])
        else:
            out[c] = None
    return out


def choose_cores(request, usable, seconds=1.0):
    """The cores a parsed --cores asks for, and for "quiet" the idle shares they were chosen by."""
    if not isinstance(request, tuple):
        return request, None
    idle = idle_shares(usable, seconds)
    known = sorted((c for c in usable if idle[c] is not None), key=lambda c: -idle[c])
    if not known:
        raise Refusal("--cores quiet: the idle time of the cores cannot be read (/proc/stat)")
    count = request[1]
    chosen = known[:count] if count else [c for c in known if idle[c] >= 0.8] or known[:1]
    return sorted(chosen), {c: idle[c] for c in chosen}


def pin(cores):
    """Pins this process to cores: every run it starts inherits them."""
    try:
        os.sched_setaffinity(0, cores)
    except OSError as e:
        raise Refusal(f"--cores: cannot run on cores {cores_text(cores)}: {e.strerror}")


def load_snapshot(cores=None, seconds=0.5):
    """The machine's 1-minute load average and, with cores, their busy share over seconds."""
    snap = {"loadavg": os.getloadavg()[0], "cores_busy": None}
    if cores:
        idle = [v for v in idle_shares(cores, seconds).values() if v is not None]
        if idle:
            snap["cores_busy"] = 1 - statistics.fmean(idle)
    return snap


def load_text(snap):
    """The load average, and how busy the pinned cores were: "9.7 (the pinned cores 3 % busy)"."""
    text = f"{snap['loadavg']:.1f}"
    if snap.get("cores_busy") is not None:
        text += f" (the pinned cores {100 * snap['cores_busy']:.0f} % busy)"
    return text
