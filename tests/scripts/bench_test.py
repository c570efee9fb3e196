#!/usr/bin/env python3
"""Tests of scripts/bench.py and its package scripts/harness: the pieces, a tiny study, a
comparison of a build with itself and a replay on the real programs, and the reports of runs
that fail on stand-in programs that write chosen records.

  python3 tests/scripts/bench_test.py --bin build/release/bin [TestClass ...]

No test depends on a time: a comparison of a build with itself is judged by its ratios'
ranges, over enough rounds that a range leaves out 1 by chance about once in 500000 rounds.
liftmpi's rank sweeps run on this machine, and on network-namespace hosts where the machine
allows them (root, and scripts/netns_hosts.sh check); the instances of --seeds on every program.
"""

import argparse
import csv
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
SCRIPT = ROOT / "scripts" / "bench.py"
BIN = None  # set from the command line

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(SCRIPT.parent))
from harness import Refusal, compare, hosts, problems, records, report, running, stats  # noqa: E402

PNG = b"\x89PNG\r\n\x1a\n"
PLOTS = ("speedup.png", "phases.png", "time_vs_terms.png")
NETNS = ROOT / "scripts" / "netns_hosts.sh"
# The keys of every cell of summary.json (docs/harness.md), and of every figure in a cell.
CELL_KEYS = {"program", "problem", "params", "workers", "ranks", "clock", "runs", "left_out", "terms_A", "s",
             "figures", "instances", "speedup", "flint_over_this", "over_one_rank", "liftpar_over_this"}
STUDY_CELL_KEYS = {"speedup", "flint_over_this", "over_one_rank", "liftpar_over_this"}  # not a comparison's
SPREAD_KEYS = {"median", "min", "max", "count"}
SUMMARY_KEYS = {"format", "kind", "date", "command", "cwd", "runs", "reps", "workers", "problems", "load", "cores",
                "seeds", "ranks", "rank_workers", "place", "programs", "cells"}
PROGRAM_KEYS = {"path", "records", "version", "library", "clock", "machine", "build", "differs"}


def run_bench(*args, python=None, env=None):
    return subprocess.run([python or sys.executable, str(SCRIPT), *args], capture_output=True, text=True, env=env)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def built(name):
    return (Path(BIN) / name).is_file()


def run_of(program="liftseq", status=0, record=None, error=None, side=None, rep=1, wall=1.0, **params):
    return {"run": rep, "rep": rep, "side": side, "program": program, "problem": "4 3 5 5", "workers": 1,
            "command": "", "log": "log", "status": status, "wall_seconds": wall, "harness_error": error,
            "record": record}


def good_record(time=1.0, peak=2**20, **extra):
    rec = {"schema": 1, "program": "liftseq", "check": "passed", "exit_status": 0, "error": None,
           "fxg_seconds": 0.5, "qlift": {"result": 2, "end": "done", "Time": time, "Eval": time / 2},
           "peak_rss_bytes": peak}
    rec.update(extra)
    return rec


class Pieces(unittest.TestCase):
    def test_default_workers(self):
        cases = {1: [1], 2: [1, 2], 4: [1, 2, 4], 6: [1, 2, 4, 6], 15: [1, 2, 4, 8, 15], 16: [1, 2, 4, 8, 16]}
        for threads, want in cases.items():
            self.assertEqual(problems.default_workers(threads), want, threads)

    def test_problems(self):
        self.assertEqual(problems.parse_problem(["9", "7", "5000", "5000"]), (9, 7, 5000, 5000, 2147483647))
        self.assertEqual(problems.parse_problem(["4", "3", "5", "5", "1000003"]), (4, 3, 5, 5, 1000003))
        self.assertEqual(problems.problem_text((9, 7, 5000, 5000, 2147483647)), "9 7 5000 5000")
        self.assertEqual(problems.problem_text((4, 3, 5, 5, 1000003)), "4 3 5 5 1000003")
        self.assertEqual(problems.problem_title("9 7 5000 5000"), "n = 9, d = 7, #f = #g = 5000")
        self.assertEqual(problems.problem_title("4 3 5 6 1000003"), "n = 4, d = 3, #f = 5, #g = 6, p = 1000003")
        for bad in (["9", "7", "5000"], ["9", "7", "x", "1"], ["1", "2", "3", "4", "5", "6"]):
            with self.assertRaises(argparse.ArgumentTypeError):
                problems.parse_problem(bad)

    def test_configurations_and_commands(self):
        probs = [(5, 3, 30, 30, 2147483647), (4, 3, 5, 5, 1000003)]
        configs = problems.configurations(probs, [1, 2, 4], list(problems.STUDY_PROGRAMS))
        self.assertEqual(len(configs), 2 * (1 + 3 + 1))  # liftseq, liftpar at 3 worker counts, flint_lift
        self.assertEqual({c[3] for c in configs}, {None})
        # liftmpi at each number of ranks, with the workers a rank that the function gives.
        mpi = problems.configurations(probs[:1], [1], ["liftpar", "liftmpi"], [1, 2, 4], lambda r: 12 // r)
        self.assertEqual(mpi, [("liftpar", probs[0], 1, None), ("liftmpi", probs[0], 12, 1),
                               ("liftmpi", probs[0], 6, 2), ("liftmpi", probs[0], 3, 4)])
        cases = [
            (("liftpar", probs[1], 4), {},
             ["/b/liftpar", "--workers", "4", "--json", "r.json", "4", "4", "3", "5", "5", "1000003"]),
            (("liftseq", probs[0], 1), {}, ["/b/liftseq", "--json", "r.json", "5", "3", "30", "30", "2147483647"]),
            (("liftseq", probs[0], 1), {"seed": 7},
             ["/b/liftseq", "--seed", "7", "--json", "r.json", "5", "3", "30", "30", "2147483647"]),
            (("liftpar", probs[0], 2), {"seed": 0, "numcores": 8},
             ["/b/liftpar", "--workers", "2", "--seed", "0", "--json", "r.json", "8", "5", "3", "30", "30",
              "2147483647"]),
        ]
        for (prog, problem, w), kw, want in cases:
            self.assertEqual(problems.command("/b", prog, problem, w, "r.json", **kw), want, (prog, kw))
        mpi = problems.command("/b", "liftmpi", probs[0], 5, "r.json", numcores=5, ranks=3)
        self.assertEqual(mpi[1:9], ["-np", "3", "--bind-to", "none", "--oversubscribe", "--mca", "btl", "self,vader"])
        self.assertEqual(mpi[mpi.index("/b/liftmpi"):],
                         ["/b/liftmpi", "--workers", "5", "--json", "r.json", "5", "5", "3", "30", "30", "2147483647"])
        self.assertEqual(mpi[mpi.index("self,vader") + 1:mpi.index("/b/liftmpi")],
                         ["--allow-run-as-root"] if os.geteuid() == 0 else [])
        # One rank per host of a hostfile: the first R hosts, over TCP on the interface given.
        with tempfile.TemporaryDirectory() as tmp:
            hostfile = Path(tmp) / "hosts"
            hostfile.write_text("# the cluster\nnode1 slots=4\n\n  node2   # the second\nnode3 slots=1\n")
            place = hosts.Hostfile(hostfile, "/m/mpirun", "eth0", Path(tmp) / "out")
            self.assertEqual(place.hosts, ["node1", "node2", "node3"])
            argv = problems.command("/b", "liftmpi", probs[0], 2, "r.json", ranks=2, place=place)
            first = argv.index("--hostfile") + 1
            self.assertEqual(Path(argv[first]).read_text(), "node1 slots=4\nnode2\n")
            self.assertEqual([a for a in argv[first + 1:] if a != "--allow-run-as-root"][:14],
                             ["--map-by", "ppr:1:node", "--bind-to", "none", "--mca", "btl", "self,tcp", "--mca",
                              "btl_tcp_if_include", "eth0", "--mca", "oob_tcp_if_include", "eth0", "/b/liftmpi"])
            self.assertEqual(place.default_workers(2, 15), 15)  # unprobed: this machine's
            place.processors = [16, 8]
            self.assertEqual(place.default_workers(2, 15), 8)  # the smallest host's
            self.assertEqual(hosts.OneMachine("m").default_workers(4, 15), 3)
            self.assertEqual(hosts.OneMachine("m").default_workers(4, 1), 1)
            (Path(tmp) / "empty").write_text("# nothing\n\n")
            with self.assertRaisesRegex(Refusal, "names no host"):
                hosts.Hostfile(Path(tmp) / "empty", "m", None, tmp)
            with self.assertRaisesRegex(Refusal, "cannot read it"):
                hosts.Hostfile(Path(tmp) / "none", "m", None, tmp)

    def test_orders(self):
        configs = problems.configurations([(4, 3, 5, 5, 7)], [1, 2], ["liftseq", "liftpar"])
        order = running.paired_order(configs, 4, running.shuffled(3))
        self.assertEqual(len(order), 4 * 3 * 2)
        for i in range(0, len(order), 2):  # each configuration on both sides, one after the other
            (ra, a), (rb, b) = order[i], order[i + 1]
            self.assertEqual((ra, a.program, a.problem, a.workers), (rb, b.program, b.problem, b.workers))
            self.assertEqual({a.side, b.side}, {"A", "B"})
        study = running.study_order(configs, 2, running.shuffled(3))
        self.assertEqual(sorted((j.program, j.workers) for r, j in study if r == 1), sorted((c[0], c[2])
                                                                                            for c in configs))

    def test_an_interrupted_run_leaves_nothing_running(self):
        """An interruption that lands right after the run's timer has started (SIGTERM raises
        KeyboardInterrupt there as anywhere): the run's group is ended and no thread is left that
        would hold the harness's exit for the time limit."""
        start = threading.Timer.start

        def start_then_interrupt(timer):
            start(timer)
            raise KeyboardInterrupt("SIGTERM")

        with tempfile.TemporaryDirectory() as tmp:
            threading.Timer.start = start_then_interrupt
            try:
                with self.assertRaises(KeyboardInterrupt):
                    running.execute(["sleep", "600.0371"], Path(tmp) / "r.json", Path(tmp) / "log", 1800)
            finally:
                threading.Timer.start = start
        left = [t for t in threading.enumerate() if t is not threading.main_thread() and not t.daemon and t.is_alive()]
        self.assertEqual(left, [])
        self.assertEqual(subprocess.run(["pgrep", "-f", "^sleep 600.0371$"], capture_output=True).returncode, 1)

    def test_flatten(self):
        self.assertEqual(report.flatten({"a": 1, "b": {"c": None, "d": {"e": "x"}}, "f": [1, 2]}),
                         {"a": 1, "b.c": None, "b.d.e": "x", "f": "[1, 2]"})

    def test_cores(self):
        self.assertEqual(running.cores_text([0, 1, 2, 3, 8, 10, 11]), "0-3,8,10-11")
        self.assertEqual(running.parse_cores("0-2,5", list(range(8))), [0, 1, 2, 5])
        self.assertEqual(running.parse_cores("quiet", list(range(8))), ("quiet", None))
        self.assertEqual(running.parse_cores("quiet:3", list(range(8))), ("quiet", 3))
        for bad in ("9", "a-b", "quiet:0", "quiet:9", "quiet:x", "3-1"):
            with self.assertRaises(Refusal, msg=bad):
                running.parse_cores(bad, list(range(8)))
        chosen, idle = running.choose_cores(("quiet", 1), problems.usable_cores(), seconds=0.05)
        self.assertEqual(len(chosen), 1)
        self.assertIn(chosen[0], problems.usable_cores())

    def test_spread_and_ratios(self):
        self.assertEqual(stats.spread([3.0, 1.0, 2.0]), {"median": 2.0, "min": 1.0, "max": 3.0, "count": 3})
        self.assertEqual(stats.spread([]), {"median": None, "min": None, "max": None, "count": 0})
        self.assertTrue(stats.ratio_spread([0.9, 1.0, 1.2])["covers_1"])
        self.assertTrue(stats.ratio_spread([1.0])["covers_1"])
        self.assertFalse(stats.ratio_spread([0.8, 0.9])["covers_1"])
        self.assertIsNone(stats.ratio_spread([])["covers_1"])
        # Rounds 1 and 2 pair; round 3's B failed, so it does not count; B's Time is 2x and 3x A's.
        runs = [run_of(side="A", rep=1, record=good_record(1.0), wall=2.0),
                run_of(side="B", rep=1, record=good_record(2.0), wall=3.0),
                run_of(side="B", rep=2, record=good_record(3.0)), run_of(side="A", rep=2, record=good_record(1.0)),
                run_of(side="A", rep=3, record=good_record(1.0)),
                run_of(side="B", rep=3, status=1, record=good_record(9.0, check="failed"))]
        r = stats.paired_ratios(runs)[("liftseq", "4 3 5 5", 1)]
        self.assertEqual((r["pairs"], r["rounds"]), (2, 3))
        self.assertEqual(sorted(r["ratios"]["Time"]), [2.0, 3.0])
        self.assertEqual(sorted(r["ratios"]["Eval"]), [2.0, 3.0])
        self.assertEqual(sorted(r["ratios"]["wall"]), [1.0, 1.5])
        self.assertEqual(r["ratios"]["peak_rss_bytes"], [1.0, 1.0])
        self.assertEqual(r["ratios"]["Hen2"], [])  # not in the records

    def test_instances(self):
        # Instance medians 2 and 5 (seed 3 has no value); the ranges over repetitions 2 and 5.
        s = stats.instance_spread({1: [1.0, 3.0], 2: [4.0, 9.0, 5.0], 3: []})
        self.assertEqual(s, {"median": 3.5, "min": 2.0, "max": 5.0, "count": 2, "within": 3.5})
        self.assertIsNone(stats.instance_spread({1: [1.0], 2: [2.0]})["within"])  # one repetition each
        g = stats.Group("liftseq", "4 3 5 5", 1)
        for seed, t in ((1, 1.0), (1, 3.0), (2, 4.0), (2, 9.0), (2, 5.0)):
            run = run_of(record=good_record(t, terms={"A": 10 * seed}))
            run["seed"] = seed
            g.runs.append(run)
        self.assertEqual(g.seeds(), [1, 2])
        self.assertEqual(g.median("Time"), 3.5)  # every instance weighs the same, not 4.0 over the runs
        self.assertEqual(g.terms_of_instances("A"), {1: 10, 2: 20})
        # liftmpi's ranks' peaks: the largest and all of them.
        run = run_of(record=good_record(rank_peak_rss_bytes=[300, None, 500, 200]))
        self.assertEqual(stats.run_value(run, "rank_peak_rss_bytes_max"), 500)
        self.assertEqual(stats.run_value(run, "rank_peak_rss_bytes_sum"), 1000)
        self.assertIsNone(stats.run_value(run_of(record=good_record()), "rank_peak_rss_bytes_max"))

    def test_failures_in_plain_words(self):
        cases = [
            (run_of(record=good_record()), None),
            (run_of(status=-9), "killed by signal 9, without a JSON record"),
            (run_of(status=3, error="wrote no JSON record"), "wrote no JSON record (exit status 3)"),
            (run_of(status=-9, error="stopped after the time limit of 5 s"), "stopped after the time limit of 5 s"),
            (run_of(record=good_record(schema=2)),
             "its JSON record has schema 2, and this harness reads schema 1 only"),
            (run_of(record={"program": "liftseq"}), "its JSON record has no schema number"),
            (run_of(status=1, record=good_record(check="failed")),
             "the lifted factors differ from f and g (CHECK FAILED), exit status 1"),
            (run_of(status=1, record=good_record(error="The number of variables n=17 is out of range: at most 16.")),
             "refused before it started: The number of variables n=17 is out of range: at most 16. (exit status 1)"),
            (run_of(record=good_record(check="not run", qlift={"result": None})),
             "QLIFT did not run (it lifts n >= 4 variables)"),
            (run_of(record=good_record(check="not run", qlift={"result": 0, "end": "lifting failed"})),
             "QLIFT failed (lifting failed)"),
        ]
        for run, want in cases:
            self.assertEqual(records.failure(run), want)

    def test_machine_and_build(self):
        old = {"cpu": "AMD EPYC", "hardware_threads": 15}
        self.assertEqual(records.machine_text(old), "AMD EPYC, 15 hardware threads")
        new = {"cpu": "AMD EPYC", "hardware_threads": 15, "vendor": "AuthenticAMD", "family": 26, "model": 2,
               "stepping": 1, "model_name": "AMD EPYC 9B45", "flags": {"avx2": True, "avx512f": True,
                                                                     "avx512ifma": False},
               "engine_target": "AVX3", "host": "h1"}
        self.assertEqual(records.machine_text(new), "AMD EPYC 9B45, AuthenticAMD family 26 model 2 stepping 1, "
                         "AVX2 AVX-512F, evaluation engine AVX3, 15 hardware threads, host h1")
        self.assertEqual(records.build_text(None), "not recorded")
        build = {"compiler": "GCC 12.2.0", "build_type": "Release", "flags": "-O3", "tbb": "2021.8.0",
                 "highway": "1.0.3", "mpi": None, "flint": "FLINT 2.9.0"}
        self.assertEqual(records.build_text(build), "GCC 12.2.0, Release, flags -O3, oneTBB 2021.8.0, "
                         "Highway 1.0.3, FLINT 2.9.0, no MPI")
        # Keys one record lacks are no difference; keys both have and that differ are.
        self.assertEqual(records.differences({"machine": old}, {"machine": new}), [])
        self.assertEqual(records.differences({"machine": new, "build": build, "version": "a1"},
                                             {"machine": new | {"host": "h2"}, "build": build | {"mpi": "Open MPI"},
                                              "version": "b2"}),
                         ["version a1 then, b2 now", 'machine host "h1" then, "h2" now',
                          'build mpi null then, "Open MPI" now'])

    def test_sides(self):
        with tempfile.TemporaryDirectory() as tmp:
            empty = Path(tmp) / "empty"
            empty.mkdir()
            with self.assertRaisesRegex(Refusal, "holds no bin/liftseq or bin/liftpar"):
                compare.classify(str(empty), ROOT)
            with self.assertRaisesRegex(Refusal, "there is no build folder .*/no/such, and .* names no commit"):
                compare.classify(str(Path(tmp) / "no" / "such"), ROOT)
            (empty / "bin").mkdir()
            (empty / "bin" / "liftseq").write_text("")
            self.assertEqual(compare.classify(str(empty), ROOT), ("build folder", empty / "bin"))
        if (ROOT / ".git").exists():
            kind, sha = compare.classify("HEAD", ROOT)
            self.assertEqual(kind, "commit")
            self.assertRegex(sha, "^[0-9a-f]{40}$")

    def test_bad_command_lines(self):
        p = ["--problem", "4", "3", "5", "5"]
        for args in ([], ["--problem", "9", "7"], p + ["--reps", "0"], p + ["--workers", "0"],
                     p + ["--programs", "kettle"],
                     ["--compare", "a", "b", "--bin", "x"] + p,
                     ["--replay", "r.json"] + p,
                     ["--replay", "r.json", "--compare", "a", "b"],
                     p + ["--ranks", "0"], p + ["--rank-workers", "0"], p + ["--seeds", "0"],
                     p + ["--namespaces", "0"], p + ["--namespaces", "17"], p + ["--namespaces", "2", "--delay", "-1"]):
            r = run_bench(*args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertIn("error:", r.stderr)
        # The refusals of the sweep's options in plain words, before anything runs.
        cases = [(p + ["--programs", "liftseq,liftpar", "--ranks", "1", "2"],
                  "--programs names no liftmpi: add it (--programs liftmpi runs it beside liftpar and flint_lift)"),
                 (p + ["--programs", "liftseq", "--namespaces", "2"], "--programs names no liftmpi"),
                 (p + ["--hosts", "h", "--namespaces", "2"], "--hosts and --namespaces exclude each other"),
                 (p + ["--delay", "2"], "--delay delays the links of namespace hosts: give --namespaces K"),
                 (p + ["--mpi-interface", "eth0"], "--mpi-interface names the interface of the hosts of --hosts"),
                 (["--compare", "a", "b", "--seeds", "2"] + p, "--seeds belongs to a study"),
                 (["--compare", "a", "b", "--ranks", "2"] + p, "--ranks belongs to a study"),
                 (["--replay", "r.json", "--namespaces", "2"], "--namespaces belongs to a study")]
        for args, words in cases:
            r = run_bench(*args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertIn(words, r.stderr, args)


def check_outputs(test, out, runs):
    for name in ("runs.csv", "runs.json", "summary.md", "summary.json") + PLOTS:
        test.assertTrue((out / name).is_file(), name)
    for name in PLOTS:
        data = (out / name).read_bytes()
        test.assertTrue(data.startswith(PNG), name)
        test.assertGreater(len(data), 5000, name)
    rows = read_csv(out / "runs.csv")
    test.assertEqual(len(rows), runs)
    return rows, (out / "summary.md").read_text(), json.loads((out / "summary.json").read_text())


def check_summary_json(test, summary, cells):
    """Every key for every cell: the schema of docs/harness.md; the spread over instances where the
    study had them."""
    test.assertEqual(set(summary), SUMMARY_KEYS)
    test.assertEqual(summary["format"], 1)
    test.assertEqual(len(summary["cells"]), cells)
    for prog, desc in summary["programs"].items():
        test.assertEqual(set(desc), PROGRAM_KEYS, prog)
    for cell in summary["cells"]:
        test.assertEqual(set(cell), CELL_KEYS, cell["program"])
        test.assertEqual(set(cell["figures"]), set(stats.CELL_FIGURES))
        test.assertEqual(set(cell["params"]), {"n", "d", "nf", "ng", "p"})
        for name, figure in cell["figures"].items():
            test.assertEqual(set(figure), SPREAD_KEYS, name)
            if figure["count"]:
                test.assertLessEqual(figure["min"], figure["median"])
                test.assertLessEqual(figure["median"], figure["max"])
        for left in cell["left_out"]:
            test.assertEqual(set(left), {"run", "rep", "reason", "log"})
        test.assertEqual(cell["instances"] is None, summary["seeds"] is None or not cell["runs"])
        if cell["instances"] is not None:
            test.assertEqual(set(cell["instances"]), {"seeds", "terms", "figures"})
            test.assertEqual(set(cell["instances"]["figures"]), set(stats.CELL_FIGURES))
            for figure in cell["instances"]["figures"].values():
                test.assertEqual(set(figure), SPREAD_KEYS | {"within"})
        test.assertEqual(cell["ranks"] is None, cell["program"] != "liftmpi")


class TinyStudy(unittest.TestCase):
    """Two small problems, workers 1 and 2, one repetition, on the real programs; a replay of one
    of its records."""

    def test_tiny_study_and_replay(self):
        programs = [p for p in problems.STUDY_PROGRAMS if built(p)]
        self.assertIn("liftseq", programs)
        self.assertIn("liftpar", programs)
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "study"
            r = run_bench("--bin", BIN, "--problem", "5", "3", "30", "30", "--problem", "9", "7", "200", "150",
                          "--workers", "1,2", "--reps", "1", "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            per_problem = 1 + 2 + (1 if "flint_lift" in programs else 0)
            rows, summary, sj = check_outputs(self, out, 2 * per_problem)
            self.assertIn("run 1 of", r.stderr)  # the progress line
            self.assertIn("elapsed", r.stderr)
            self.assertIn("at the start", r.stderr)

            for row in rows:
                self.assertEqual(row["status"], "0", row)
                self.assertEqual(row["check"], "passed", row)
                self.assertNotIn("--seed", row["command"])  # the default instance: no seed passed
                self.assertEqual((row["seed"], row.get("params.seed", ""), row["ranks"]), ("", "", ""))
                self.assertEqual(row["schema"], "1")
                self.assertEqual(row["record.program"], row["program"])
                self.assertEqual(row["params.workers"], row["workers"])
                self.assertNotEqual(row["qlift.Time"], "")
                self.assertNotEqual(row["peak_rss_bytes"], "")
                self.assertNotEqual(row["rusage.max_rss_bytes"], "")
                if row["program"] == "liftpar":
                    self.assertEqual(row["params.NumCores"], row["workers"])
            # The same problem in every program: the terms of A agree.
            for problem, terms in (("5 3 30 30", "808"), ("9 7 200 150", "30000")):
                self.assertEqual({r["terms.A"] for r in rows if r["problem"] == problem}, {terms})
            # Every field of the records is a column.
            record = json.loads((out / "records" / "run-0001.json").read_text())
            self.assertTrue(set(report.flatten(record)) - {"program"} <= set(rows[0]))

            self.assertIn("| 9 7 200 150 | 30000 | liftpar | 2 | 1 |", summary)
            self.assertIn("## Comparison", summary)
            self.assertIn("## Programs", summary)
            self.assertIn("| 5 3 30 30 | 808 |", summary)
            self.assertIn("- Load of the machine (1-minute load average): ", summary)
            self.assertIn("## 5 3 30 30 (n = 5, d = 3, #f = #g = 30, #A = 808, s = 5)", summary)
            self.assertIn("None: every run passed its check and ended with status 0.", summary)
            self.assertRegex(summary, r"\n- Command( \(run in [^)]*\))?: `python3 \S*scripts/bench.py --bin ")

            check_summary_json(self, sj, 2 * per_problem)
            for cell in sj["cells"]:
                self.assertEqual((cell["runs"], cell["left_out"]), (1, []))
                self.assertEqual(cell["figures"]["Time"]["count"], 1)
                self.assertEqual(cell["figures"]["Wait"]["count"], 0)
                self.assertEqual(cell["clock"], "wall" if cell["program"] == "liftpar" else "cpu")
            self.assertEqual({c["terms_A"] for c in sj["cells"] if c["problem"] == "5 3 30 30"}, {808})
            self.assertEqual(set(sj["programs"]), set(programs))

            # The report again from runs.json, running nothing.
            for name in PLOTS + ("summary.json",):
                (out / name).unlink()
            r = run_bench("--report-only", str(out))
            self.assertEqual(r.returncode, 0, r.stderr)
            check_outputs(self, out, 2 * per_problem)

            # A record of the study run again: the same program and parameters.
            run = next(json.loads(Path(p).read_text()) for p in sorted((out / "records").glob("*.json"))
                       if json.loads(Path(p).read_text())["program"] == "liftpar"
                       and json.loads(Path(p).read_text())["params"]["workers"] == 2)
            source = next(p for p in sorted((out / "records").glob("*.json")) if json.loads(p.read_text()) == run)
            r = run_bench("--replay", str(source), "--bin", BIN, "--out", str(Path(tmp) / "replay"))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            again = json.loads((Path(tmp) / "replay" / "replay-1.json").read_text())
            self.assertEqual(again["params"], run["params"])
            self.assertEqual(again["terms"], run["terms"])
            self.assertIn("liftpar 9 7 200 150, workers 2, NumCores 2, the default instance (no seed)", r.stdout)
            self.assertIn("QLIFT Time (s)", r.stdout)
            self.assertIn("recorded", r.stdout)
            self.assertIn("the same machine and build as recorded", r.stdout)


class CompareItself(unittest.TestCase):
    """A build against itself: every ratio's range covers 1."""

    def test_build_against_itself(self):
        build = str(Path(BIN).parent)
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "cmp"
            # 20 rounds: a range misses 1 by chance when all 20 ratios fall on one side, 2 / 2^20.
            r = run_bench("--compare", build, build, "--problem", "5", "3", "30", "30", "--workers", "1",
                          "--reps", "20", "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            for name in ("compare.md", "compare.json", "compare.png", "runs.csv", "runs.json"):
                self.assertTrue((out / name).is_file(), name)
            self.assertTrue((out / "compare.png").read_bytes().startswith(PNG))
            cj = json.loads((out / "compare.json").read_text())
            self.assertEqual(cj["kind"], "compare")
            self.assertEqual(len(cj["ratios"]), 2)  # liftseq, liftpar at 1 worker
            for row in cj["ratios"]:
                self.assertEqual((row["pairs"], row["rounds"]), (20, 20))
                self.assertEqual(set(row["figures"]), set(stats.RATIO_FIGURES))
                for name in ("Time", "fxg", "wall", "peak_rss_bytes"):
                    self.assertEqual(row["figures"][name]["count"], 20, name)
                for name, s in row["figures"].items():
                    if s["count"]:
                        self.assertTrue(s["covers_1"], (row["program"], name, s))
            self.assertEqual(len(cj["cells"]), 4)
            for cell in cj["cells"]:
                self.assertEqual(set(cell), CELL_KEYS - STUDY_CELL_KEYS | {"side"})
            md = (out / "compare.md").read_text()
            self.assertIn("## 5 3 30 30 (n = 5, d = 3, #f = #g = 30, #A = 808)", md)
            self.assertIn("| liftseq | 1 | 20 of 20 |", md)
            self.assertIn("≈", md)
            self.assertIn(f"- A: `{build}`: build folder", md)
            rows = read_csv(out / "runs.csv")
            self.assertEqual(len(rows), 80)
            self.assertEqual(sorted({r["side"] for r in rows}), ["A", "B"])

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = str(Path(tmp) / "no-build")
            r = run_bench("--compare", missing, str(Path(BIN).parent), "--problem", "5", "3", "30", "30")
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"bench: --compare: there is no build folder {missing}, and {missing} names no commit",
                          r.stderr)
            r = run_bench("--compare", str(Path(BIN).parent), tmp, "--problem", "5", "3", "30", "30")
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"the folder {tmp} holds no bin/liftseq or bin/liftpar", r.stderr)
            r = run_bench("--bin", missing, "--problem", "5", "3", "30", "30")
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"bench: there is no folder {missing}: build the programs first", r.stderr)


# A stand-in for a program: writes the record its problem's d selects, with its command line
# and the cores it may run on, prints a line, exits. A file "fail" beside it fails every check.
STAND_IN = textwrap.dedent('''\
    #!{python}
    import json, os, sys
    args = sys.argv[1:]
    opts = {{args[i]: args[i + 1] for i in range(len(args) - 1) if args[i].startswith("--")}}
    path = opts["--json"]
    nums = [int(a) for i, a in enumerate(args) if a.lstrip("-").isdigit() and not args[i - 1].startswith("--")]
    prog = os.path.basename(sys.argv[0])
    cores = nums.pop(0) if prog == "liftpar" else 1
    n, d, nf, ng, p = nums
    params = {{"n": n, "d": d, "nf": nf, "ng": ng, "p": p, "NumCores": cores,
               "workers": int(opts.get("--workers", 1))}}
    seed = int(opts.get("--seed", 0))
    if "--seed" in opts:
        params["seed"] = seed
    # Another instance for another seed: its #A and Time move with it.
    rec = {{"schema": 1, "program": prog, "params": params, "terms": {{"A": 100 * d + seed}},
           "fxg_seconds": 0.5, "check": "passed", "exit_status": 0, "error": None, "command": sys.argv,
           "qlift": {{"result": 2, "end": "done", "s": 3, "Time": float(d + 10 * seed), "Eval": 0.5 * d,
                     "Sort": 0.1}},
           "peak_rss_bytes": 2**20 * d, "cores": sorted(os.sched_getaffinity(0)),
           "machine": {{"cpu": "Test CPU", "hardware_threads": 2}}}}
    status = 0
    if d == 9 or os.path.exists(os.path.join(os.path.dirname(sys.argv[0]), "fail")):
        rec["check"] = "failed"; rec["qlift"]["Time"] = 1000.0; status = rec["exit_status"] = 1
    if d == 8:    # this run ends before its record
        sys.exit(3)
    if d == 6:    # this run is killed
        import signal; os.kill(os.getpid(), signal.SIGKILL)
    if d == 5:    # this run outlasts the time limit
        import time; time.sleep(120)
    if d == 7:    # QLIFT refused
        rec["check"] = "not run"; rec["qlift"] = {{"result": 1, "end": "degrees differ", "Time": None}}
    print("stand-in", prog, *nums)
    open(path, "w").write(json.dumps(rec))
    sys.exit(status)
    ''')


def stand_ins(folder):
    """liftseq and liftpar stand-ins in folder/bin; the folder."""
    bindir = folder / "bin"
    bindir.mkdir(parents=True)
    for prog in ("liftseq", "liftpar"):
        path = bindir / prog
        path.write_text(STAND_IN.format(python=sys.executable))
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return folder


class StandIns(unittest.TestCase):
    """Runs that fail are reported in plain words and never averaged in; a replay passes the seed
    a record has and no other; --cores pins the runs."""

    def test_failures_in_the_summary(self):
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            out = Path(tmp) / "study"
            # d = 2 succeeds (Time 2); d = 9 fails its check; d = 8 writes no record; d = 7 is refused;
            # d = 6 is killed.
            r = run_bench("--bin", str(bindir), "--programs", "liftseq,liftpar", "--workers", "1",
                          "--reps", "2", "--out", str(out), "--problem", "4", "2", "5", "5",
                          "--problem", "4", "9", "5", "5", "--problem", "4", "8", "5", "5",
                          "--problem", "4", "7", "5", "5", "--problem", "4", "6", "5", "5")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rows, summary, sj = check_outputs(self, out, 5 * 2 * 2)
            self.assertIn("| 4 2 5 5 | 200 | liftseq | 1 | 2 | 0.500 (0.500–0.500) | 2.000 (2.000–2.000) |",
                          summary)
            self.assertIn("| 4 9 5 5 | — | liftseq | 1 | 0 (+2 left out) | — | — |", summary)
            self.assertNotIn("1000", summary)  # the failed run's Time is not averaged in
            self.assertIn("the lifted factors differ from f and g (CHECK FAILED), exit status 1", summary)
            self.assertIn("wrote no JSON record (exit status 3)", summary)
            self.assertIn("QLIFT refused the call (degrees differ)", summary)
            self.assertIn("killed by signal 9, without a JSON record", summary)
            self.assertIn("| liftseq | `", summary)  # the program's row under Programs
            self.assertIn("Test CPU, 2 hardware threads", summary)
            self.assertEqual(summary.count("(liftpar 4 9 5 5 workers 1, repetition"), 2)
            left_out = [line for line in summary.splitlines() if line.startswith("- run ")]
            self.assertEqual(len(left_out), 4 * 2 * 2)
            bad = [row for row in rows if row["problem"] == "4 8 5 5"]
            self.assertTrue(all(row["harness_error"] == "wrote no JSON record" and row["status"] == "3"
                                for row in bad))
            check_summary_json(self, sj, 5 * 2)
            cell = next(c for c in sj["cells"] if c["problem"] == "4 9 5 5" and c["program"] == "liftseq")
            self.assertEqual(cell["runs"], 0)
            self.assertEqual([c["reason"] for c in cell["left_out"]],
                             ["the lifted factors differ from f and g (CHECK FAILED), exit status 1"] * 2)
            self.assertEqual(cell["figures"]["Time"], {"median": None, "min": None, "max": None, "count": 0})
            good = next(c for c in sj["cells"] if c["problem"] == "4 2 5 5" and c["program"] == "liftseq")
            self.assertEqual(good["figures"]["Time"], {"median": 2.0, "min": 2.0, "max": 2.0, "count": 2})
            self.assertEqual(good["figures"]["peak_rss_bytes"]["median"], 2 * 2**20)

    def test_seeds_spread(self):
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            out = Path(tmp) / "study"
            # Seed S gives Time 2 + 10 S and #A 200 + S, the same at every repetition.
            r = run_bench("--bin", str(bindir), "--programs", "liftseq", "--reps", "2", "--seeds", "3", "--out",
                          str(out), "--problem", "4", "2", "5", "5")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rows, summary, sj = check_outputs(self, out, 3 * 2)
            self.assertEqual(sorted(row["seed"] for row in rows), ["1", "1", "2", "2", "3", "3"])
            for row in rows:
                self.assertIn(f"--seed {row['seed']} ", row["command"])
            # The median of the instances' medians (22), their range (12-32), none within an instance.
            self.assertIn("| 4 2 5 5 | 201–203 | liftseq | 1 | 6 | 0.500 (0.500–0.500) | 22.000 (12.000–32.000) | "
                          "0.000 |", summary)
            self.assertIn("6 runs, 2 repetitions of 3 instances (--seed 1 ... 3)", summary)
            for seed in (1, 2, 3):
                self.assertIn(f"| 4 2 5 5 | {seed} | — | — | {200 + seed} | 3 | yes |", summary)
            check_summary_json(self, sj, 1)
            inst = sj["cells"][0]["instances"]
            self.assertEqual(inst["seeds"], [1, 2, 3])
            self.assertEqual(inst["terms"]["2"], {"f": None, "g": None, "A": 202})
            self.assertEqual(inst["figures"]["Time"], {"median": 22.0, "min": 12.0, "max": 32.0, "count": 3,
                                                       "within": 0.0})
            self.assertEqual(sj["cells"][0]["figures"]["Time"]["count"], 6)  # over every run, as without seeds
            self.assertEqual(sj["seeds"], 3)

    def test_time_limit(self):
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            out = Path(tmp) / "study"
            r = run_bench("--bin", str(bindir), "--programs", "liftseq", "--reps", "1", "--out", str(out),
                          "--problem", "4", "5", "5", "5", "--timeout", "1")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            summary = (out / "summary.md").read_text()
            self.assertIn("(liftseq 4 5 5 5, repetition 1): stopped after the time limit of 1 s; log", summary)

    def test_compare_with_a_failing_side(self):
        with tempfile.TemporaryDirectory() as tmp:
            a, b = stand_ins(Path(tmp) / "a"), stand_ins(Path(tmp) / "b")
            (b / "bin" / "fail").write_text("")
            out = Path(tmp) / "cmp"
            r = run_bench("--compare", str(a), str(b), "--problem", "4", "2", "5", "5", "--workers", "1",
                          "--reps", "2", "--out", str(out))
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)  # no round had two good runs
            md = (out / "compare.md").read_text()
            self.assertIn("| liftseq | 1 | 0 of 2 | — |", md)
            self.assertIn("(B: liftseq 4 2 5 5, repetition 1): the lifted factors differ from f and g", md)
            self.assertTrue((out / "compare.png").read_bytes().startswith(PNG))

    def test_replay(self):
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            # The stand-in's Time: d = 2, plus 10 a unit of the seed.
            cases = [({"seed": 42}, ["--seed", "42"], r"422\.0"), ({}, [], r"2\.000")]
            for extra, want, now in cases:
                rec = {"schema": 1, "program": "liftpar", "params": {"n": 4, "d": 2, "nf": 5, "ng": 5, "p": 101,
                                                                   "NumCores": 3, "workers": 2} | extra,
                       "terms": {"A": 200}, "qlift": {"Time": 9.0}, "check": "passed",
                       "machine": {"cpu": "Other CPU", "hardware_threads": 2}}
                path = Path(tmp) / "rec.json"
                path.write_text(json.dumps(rec))
                r = run_bench("--replay", str(path), "--bin", str(bindir), "--out", str(Path(tmp) / "replay"))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                again = json.loads((Path(tmp) / "replay" / "replay-1.json").read_text())
                self.assertEqual(again["params"], rec["params"])
                self.assertEqual(again["command"][1:], ["--workers", "2"] + want + [
                    "--json", str(Path(tmp) / "replay" / "replay-1.json"), "3", "4", "2", "5", "5", "101"])
                self.assertIn("the machine or the build differs: machine cpu \"Other CPU\" then, \"Test CPU\" now",
                              r.stdout)
                self.assertRegex(r.stdout, r"QLIFT Time \(s\) +9\.000 +" + now)
            # Refused in plain words: an unknown schema, no record, a record without parameters, a
            # program not built; a run that fails now is reported and ends with status 1.
            for rec, words in (({"schema": 2, "program": "liftseq"}, "has schema 2, and this harness reads schema 1"),
                               (None, "there is no record"),
                               ({"schema": 1, "program": "liftseq", "params": {"n": 4}},
                                "lacks the parameters d, nf, ng, p"),
                               ({"schema": 1, "program": "kettle", "params": {}}, "of the program 'kettle'")):
                path = Path(tmp) / "bad.json"
                if path.exists():
                    path.unlink()
                if rec is not None:
                    path.write_text(json.dumps(rec))
                r = run_bench("--replay", str(path), "--bin", str(bindir))
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(words, r.stderr)
            rec = {"schema": 1, "program": "liftseq", "params": {"n": 4, "d": 9, "nf": 5, "ng": 5, "p": 101}}
            path.write_text(json.dumps(rec))
            r = run_bench("--replay", str(path), "--bin", str(Path(tmp)))
            self.assertEqual(r.returncode, 2)
            self.assertIn("liftseq is not built", r.stderr)
            r = run_bench("--replay", str(path), "--bin", str(bindir), "--out", str(Path(tmp) / "replay"))
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn("run 1 now: the lifted factors differ from f and g (CHECK FAILED), exit status 1", r.stdout)

    def test_cores(self):
        core = problems.usable_cores()[-1]
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            out = Path(tmp) / "study"
            r = run_bench("--bin", str(bindir), "--programs", "liftseq,liftpar", "--reps", "1", "--out", str(out),
                          "--problem", "4", "2", "5", "5", "--cores", str(core))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn(f"bench: the runs are pinned to cores {core}", r.stderr)
            rows = read_csv(out / "runs.csv")
            self.assertEqual(len(rows), 2)  # workers: one, as many as the cores given
            self.assertEqual({row["cores"] for row in rows}, {f"[{core}]"})
            summary = (out / "summary.md").read_text()
            self.assertIn(f"- Every run was pinned to cores {core}", summary)
            self.assertIn("(the pinned cores ", summary)
            r = run_bench("--bin", str(bindir), "--problem", "4", "2", "5", "5", "--cores", "100000")
            self.assertEqual(r.returncode, 2)
            self.assertIn("core 100000 is not one this process may run on", r.stderr)


def records_of(out):
    """Every record of a study by run number."""
    return {int(p.stem.split("-")[1]): json.loads(p.read_text()) for p in (out / "records").glob("run-*.json")}


def check_rank_sweep(test, out, ranks, place_kind):
    """A study with liftmpi at `ranks`: every run good, liftmpi's records of each number of ranks,
    its rows in summary.md and summary.json, and ranks.png."""
    rows, summary, sj = check_outputs(test, out, len(read_csv(out / "runs.csv")))
    test.assertTrue((out / "ranks.png").read_bytes().startswith(PNG))
    test.assertGreater((out / "ranks.png").stat().st_size, 5000)
    for row in rows:
        test.assertEqual((row["status"], row["check"]), ("0", "passed"), row)
    mpi = [row for row in rows if row["program"] == "liftmpi"]
    test.assertEqual(sorted({int(row["ranks"]) for row in mpi}), ranks)
    for row in mpi:
        test.assertEqual(row["record.ranks"], row["ranks"])  # the record's own number of ranks
        test.assertEqual(len(json.loads(row["rank_peak_rss_bytes"])), int(row["ranks"]))
        test.assertEqual(row["params.workers"], row["workers"])
        test.assertEqual(row["params.NumCores"], row["workers"])
        test.assertIn("--bind-to none", row["command"])
    # liftmpi beside liftpar (and FLINT where built), on the same instance.
    test.assertIn("liftpar", {row["program"] for row in rows})
    for problem in {row["problem"] for row in rows}:
        test.assertEqual(len({row["terms.A"] for row in rows if row["problem"] == problem}), 1, problem)
    test.assertIn("## Ranks", summary)
    for r in ranks:
        test.assertRegex(summary, rf"\n\| 5 3 30 30 \| 808 \| {r} \| \d+ \| 1 \| ")
    check_summary_json(test, sj, len({(r["program"], r["workers"], r["ranks"]) for r in rows}))
    test.assertEqual(sj["ranks"], ranks)
    test.assertEqual(sj["place"]["kind"], place_kind)
    cells = [c for c in sj["cells"] if c["program"] == "liftmpi"]
    test.assertEqual([c["ranks"] for c in cells], ranks)
    for c in cells:
        test.assertEqual(c["figures"]["Wait"]["count"], 1)
        test.assertEqual(c["figures"]["rank_peak_rss_bytes_max"]["count"], 1)
        test.assertLessEqual(c["figures"]["rank_peak_rss_bytes_max"]["median"],
                             c["figures"]["rank_peak_rss_bytes_sum"]["median"])
    test.assertEqual(cells[0]["over_one_rank"], 1.0)
    return rows, summary, sj


class Ranks(unittest.TestCase):
    """liftmpi at 1 and 2 ranks of this machine (shared memory) and on this machine as the one host
    of a hostfile (TCP), beside liftpar and FLINT; the refusals in plain words."""

    def setUp(self):
        if not built("liftmpi"):
            self.skipTest("liftmpi is not built (CMake found no MPI)")
        if shutil.which("mpirun") is None:
            self.skipTest("no mpirun on the PATH")

    def test_ranks_of_this_machine(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "study"
            r = run_bench("--bin", BIN, "--programs", "liftmpi", "--ranks", "1", "2", "--workers", "1",
                          "--reps", "1", "--problem", "5", "3", "30", "30", "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("bench: liftmpi's ranks: ranks of this machine over shared memory", r.stderr)
            rows, summary, _ = check_rank_sweep(self, out, [1, 2], "one machine")
            self.assertEqual({row["program"] for row in rows} - {"flint_lift"}, {"liftpar", "liftmpi"})
            threads = len(problems.usable_cores())
            for row in rows:
                if row["program"] == "liftmpi":
                    self.assertIn("--mca btl self,vader", row["command"])
                    self.assertEqual(int(row["workers"]), max(1, threads // int(row["ranks"])))
            self.assertIn("- liftmpi: ranks of this machine over shared memory", summary)

    def test_one_host_of_a_hostfile(self):
        with tempfile.TemporaryDirectory() as tmp:
            hostfile = Path(tmp) / "hosts"
            hostfile.write_text("localhost slots=1  # this machine\n")
            out = Path(tmp) / "study"
            r = run_bench("--bin", BIN, "--programs", "liftmpi", "--hosts", str(hostfile), "--mpi-interface", "lo",
                          "--rank-workers", "2", "--workers", "1", "--reps", "1", "--problem", "5", "3", "30", "30",
                          "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rows, _, sj = check_rank_sweep(self, out, [1], "hostfile")
            mpi = [row for row in rows if row["program"] == "liftmpi"]
            self.assertEqual([row["workers"] for row in mpi], ["2"])
            self.assertIn("--map-by ppr:1:node --bind-to none --mca btl self,tcp --mca btl_tcp_if_include lo",
                          mpi[0]["command"])
            self.assertEqual(sj["place"]["hosts"], ["localhost"])
            self.assertEqual(len(sj["place"]["processors"]), 1)
            # More ranks than hosts: refused before anything runs.
            r = run_bench("--bin", BIN, "--programs", "liftmpi", "--hosts", str(hostfile), "--ranks", "1", "2",
                          "--problem", "5", "3", "30", "30", "--out", str(Path(tmp) / "none"))
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"bench: --ranks 2: the hostfile {hostfile} names 1 host, and each rank takes a host of "
                          f"its own", r.stderr)
            self.assertFalse((Path(tmp) / "none").exists())


class RankRefusals(unittest.TestCase):
    """No mpirun, --namespaces without root, liftmpi not built: refused in plain words before any
    run, on stand-ins."""

    def bench_as(self, folder, *args, env=None, user=None):
        argv = [sys.executable, str(SCRIPT), "--bin", str(folder / "bin"), "--problem", "4", "2", "5", "5",
                "--out", str(folder / "study"), *args]
        if user is not None:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + argv
        return subprocess.run(argv, capture_output=True, text=True, env=env)

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = stand_ins(Path(tmp) / "build")
            r = self.bench_as(folder, "--programs", "liftmpi")
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"bench: {folder / 'bin' / 'liftmpi'} is not built: CMake builds it where it finds MPI",
                          r.stderr)
            (folder / "bin" / "liftmpi").write_text("")
            (folder / "bin" / "liftmpi").chmod(0o755)
            empty = Path(tmp) / "empty-path"
            empty.mkdir()
            r = self.bench_as(folder, "--programs", "liftmpi", "--ranks", "2", env=os.environ | {"PATH": str(empty)})
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("bench: liftmpi runs under mpirun, and there is no mpirun on the PATH: install Open MPI "
                          "(apt-get install openmpi-bin)", r.stderr)
            self.assertFalse((folder / "study").exists())
            if shutil.which("mpirun") is None:
                return
            # --namespaces as a user other than root: as nobody where this is root.
            user = None
            if os.geteuid() == 0:
                if shutil.which("setpriv") is None:
                    self.skipTest("no setpriv to run the harness as another user than root")
                user = 65534
                for p in (Path(tmp), folder, folder / "bin"):
                    p.chmod(0o755)
                readable = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test",
                                           "-r", str(SCRIPT)]).returncode == 0
                if not readable:
                    self.skipTest(f"the user nobody cannot read {SCRIPT}")
            config = Path(tmp) / "mpl"
            config.mkdir(mode=0o777)
            config.chmod(0o777)
            r = self.bench_as(folder, "--programs", "liftmpi", "--namespaces", "2", user=user,
                              env=os.environ | {"MPLCONFIGDIR": str(config), "HOME": str(config)})
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertRegex(r.stderr, r"bench: --namespaces makes network namespaces, which only root can, and "
                             r"this is user \S+: run the study as root, or give the hosts of a real cluster with "
                             r"--hosts FILE")
            self.assertFalse((folder / "study").exists())


def namespaces_here(delay=None):
    """Why namespace hosts cannot be made here (None: they can)."""
    if os.geteuid() != 0:
        return "network namespaces are made as root"
    if not built("liftmpi") or shutil.which("mpirun") is None:
        return "liftmpi is not built, or there is no mpirun"
    p = subprocess.run([str(NETNS), "check"] + (["--delay", str(delay)] if delay else []), capture_output=True,
                       text=True)
    return None if p.returncode == 0 else f"netns_hosts.sh check: {p.stdout.strip() or p.stderr.strip()}"


def set_state(name):
    """The state folder of a set of namespace hosts, and its identity (None when it is gone)."""
    path = Path("/run/liftmpi-netns") / name
    try:
        st = path.stat()
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_ctime_ns)


def study_on_namespaces(args, signal_at=None):
    """bench.py with args (a study on namespace hosts) until it ends, or until the progress line
    signal_at starts and then SIGTERM: its status, standard error, and the set's name and identity
    while it ran."""
    p = subprocess.Popen([sys.executable, str(SCRIPT), *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    watchdog = threading.Timer(300, p.kill)  # a study that does not end is killed: the test fails
    watchdog.start()
    try:
        name, state, lines = None, None, []
        for line in p.stderr:
            lines.append(line)
            if "network-namespace hosts of this machine" in line and name is None:
                name = line.split("set ")[1].split(")")[0]
                state = set_state(name)
            if signal_at and line.startswith(signal_at):
                p.send_signal(signal.SIGTERM)
                signal_at = None
        status = p.wait()
    finally:
        watchdog.cancel()
        p.stderr.close()
    return status, "".join(lines), name, state


class Namespaces(unittest.TestCase):
    """liftmpi at 1 and 2 ranks on two network-namespace hosts (TCP); the hosts removed at the end
    and when the study is ended by a signal."""

    def setUp(self):
        why = namespaces_here()
        if why:
            self.skipTest(why)

    def test_rank_sweep(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "study"
            status, err, name, state = study_on_namespaces(
                ["--bin", BIN, "--programs", "liftmpi", "--namespaces", "2", "--rank-workers", "1", "--workers", "1",
                 "--reps", "1", "--problem", "5", "3", "30", "30", "--out", str(out)])
            self.assertEqual(status, 0, err)
            self.assertIsNotNone(state, err)  # the set was up during the runs
            self.assertNotEqual(set_state(name), state, err)  # and is gone (a set of its name now is another)
            rows, summary, sj = check_rank_sweep(self, out, [1, 2], "namespaces")
            self.assertEqual(sj["place"]["hosts"], [f"{name}h1", f"{name}h2"])
            for row in rows:
                if row["program"] == "liftmpi":
                    self.assertIn(f"netns_hosts.sh enter {name}h1 mpirun", row["command"])
                    self.assertIn("--mca btl self,tcp", row["command"])
                    self.assertEqual(row["machine.host"], f"{name}h1")  # rank 0 on the first host
            self.assertIn("network-namespace hosts of this machine", summary)

    def test_ended_by_a_signal(self):
        delay = "1" if namespaces_here(1) is None else "0"
        with tempfile.TemporaryDirectory() as tmp:
            status, err, name, state = study_on_namespaces(
                ["--bin", BIN, "--programs", "liftmpi", "--namespaces", "2", "--delay", delay, "--rank-workers", "1",
                 "--workers", "1", "--reps", "20", "--problem", "9", "7", "200", "150", "--out", str(Path(tmp))],
                signal_at="run 2 of")
            self.assertIsNotNone(state, err)
            self.assertEqual(status, 128 + signal.SIGTERM, err)
            self.assertIn("bench: interrupted by SIGTERM: the run under way was ended, and the namespace hosts were "
                          "removed", err)
            self.assertNotEqual(set_state(name), state, err)


class Seeds(unittest.TestCase):
    """--seeds 2 on every program that is built: two instances of the same numbers, the same in
    every program."""

    def test_two_instances(self):
        programs = [p for p in ("liftseq", "liftpar", "flint_lift", "liftmpi") if built(p)]
        if "liftmpi" in programs and shutil.which("mpirun") is None:
            programs.remove("liftmpi")
        extra = ["--ranks", "1"] if "liftmpi" in programs else []
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "study"
            r = run_bench("--bin", BIN, "--programs", ",".join(programs), *extra, "--seeds", "2", "--workers", "1",
                          "--reps", "2", "--problem", "5", "3", "30", "30", "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rows, summary, sj = check_outputs(self, out, len(programs) * 2 * 2)
            recs = records_of(out)
            by_seed = {}
            for row in rows:
                rec = recs[int(row["run"])]
                self.assertEqual(rec["check"], "passed", row)
                self.assertEqual(rec["params"]["seed"], int(row["seed"]))
                self.assertEqual({k: rec["params"][k] for k in ("n", "d", "nf", "ng", "p")},
                                 {"n": 5, "d": 3, "nf": 30, "ng": 30, "p": 2147483647})
                by_seed.setdefault(rec["params"]["seed"], set()).add((rec["terms"]["f"], rec["terms"]["g"],
                                                                      rec["terms"]["A"]))
            self.assertEqual(sorted(by_seed), [1, 2])
            for seed, terms in by_seed.items():
                self.assertEqual(len(terms), 1, (seed, terms))  # every program drew the same instance
            self.assertNotEqual(by_seed[1], by_seed[2])  # two instances
            self.assertEqual(summary.count(" | yes |"), 2)
            self.assertIn("Time within an instance", summary)
            check_summary_json(self, sj, len(programs))
            for cell in sj["cells"]:
                self.assertEqual(cell["instances"]["seeds"], [1, 2])
                self.assertEqual(cell["instances"]["figures"]["Time"]["count"], 2)
                self.assertIsNotNone(cell["instances"]["figures"]["Time"]["within"])
                self.assertEqual({cell["instances"]["terms"][str(s)]["A"] for s in (1, 2)},
                                 {next(iter(by_seed[s]))[2] for s in (1, 2)})


class Python(unittest.TestCase):
    """A Python without matplotlib hands the run on to /usr/bin/python3."""

    def test_runs_on_under_debian_python(self):
        debian = "/usr/bin/python3"
        has = subprocess.run([debian, "-c", "import matplotlib"], capture_output=True).returncode == 0 \
            if os.access(debian, os.X_OK) else False
        if not has:
            self.skipTest("/usr/bin/python3 has no matplotlib")
        with tempfile.TemporaryDirectory() as tmp:
            bindir = stand_ins(Path(tmp) / "build") / "bin"
            out = Path(tmp) / "study"
            # -S: no site packages, so no matplotlib in the first interpreter.
            env = {k: v for k, v in os.environ.items() if k != "BENCH_REEXEC"}
            r = subprocess.run([debian, "-S", str(SCRIPT), "--bin", str(bindir), "--programs", "liftseq",
                                "--reps", "1", "--out", str(out), "--problem", "4", "2", "5", "5"],
                               capture_output=True, text=True, env=env)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertTrue((out / "speedup.png").read_bytes().startswith(PNG))
            self.assertFalse(any((ROOT / "scripts").rglob("__pycache__")))
            # Without a Python that has it, the study says so before it runs.
            env["BENCH_REEXEC"] = "tried"
            r = subprocess.run([debian, "-S", str(SCRIPT), "--bin", str(bindir), "--programs", "liftseq",
                                "--out", str(out), "--problem", "4", "2", "5", "5"], capture_output=True, text=True,
                               env=env)
            self.assertEqual(r.returncode, 2)
            self.assertIn("matplotlib is missing from tried and /usr/bin/python3", r.stderr)
            self.assertIn("apt-get install python3-matplotlib", r.stderr)


def main():
    global BIN
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder of liftseq, liftpar and flint_lift")
    args, rest = ap.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
