#!/usr/bin/env python3
"""Tests of scripts/bench.py and its package scripts/harness: the pieces, a tiny study, a
comparison of a build with itself and a replay on the real programs, and the reports of runs
that fail on stand-in programs that write chosen records.

  python3 tests/scripts/bench_test.py --bin build/release/bin [TestClass ...]

No test depends on a time: a comparison of a build with itself is judged by its ratios'
ranges, over enough rounds that a range leaves out 1 by chance about once in 500000 rounds.
"""

import argparse
import csv
import json
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
SCRIPT = ROOT / "scripts" / "bench.py"
BIN = None  # set from the command line

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(SCRIPT.parent))
from harness import Refusal, compare, problems, records, report, running, stats  # noqa: E402

PNG = b"\x89PNG\r\n\x1a\n"
PLOTS = ("speedup.png", "phases.png", "time_vs_terms.png")
# The keys of every cell of summary.json (docs/harness.md), and of every figure in a cell.
CELL_KEYS = {"program", "problem", "params", "workers", "clock", "runs", "left_out", "terms_A", "s", "figures",
             "speedup", "flint_over_this"}
SPREAD_KEYS = {"median", "min", "max", "count"}
SUMMARY_KEYS = {"format", "kind", "date", "command", "cwd", "runs", "reps", "workers", "problems", "load", "cores",
                "programs", "cells"}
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
        self.assertEqual(mpi[1:5], ["-np", "3", "--bind-to", "none"])
        self.assertEqual(mpi[mpi.index("/b/liftmpi"):],
                         ["/b/liftmpi", "--workers", "5", "--json", "r.json", "5", "5", "3", "30", "30", "2147483647"])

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
        for args in ([], ["--problem", "9", "7"], ["--problem", "4", "3", "5", "5", "--reps", "0"],
                     ["--problem", "4", "3", "5", "5", "--workers", "0"],
                     ["--problem", "4", "3", "5", "5", "--programs", "liftmpi"],
                     ["--compare", "a", "b", "--bin", "x", "--problem", "4", "3", "5", "5"],
                     ["--replay", "r.json", "--problem", "4", "3", "5", "5"],
                     ["--replay", "r.json", "--compare", "a", "b"]):
            r = run_bench(*args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertIn("error:", r.stderr)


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
    """Every key for every cell: the schema of docs/harness.md."""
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
                self.assertEqual(set(cell), CELL_KEYS - {"speedup", "flint_over_this"} | {"side"})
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
    if "--seed" in opts:
        params["seed"] = int(opts["--seed"])
    rec = {{"schema": 1, "program": prog, "params": params, "terms": {{"A": 100 * d}},
           "fxg_seconds": 0.5, "check": "passed", "exit_status": 0, "error": None, "command": sys.argv,
           "qlift": {{"result": 2, "end": "done", "s": 3, "Time": float(d), "Eval": 0.5 * d, "Sort": 0.1}},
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
            cases = [({"seed": 42}, ["--seed", "42"]), ({}, [])]
            for extra, want in cases:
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
                self.assertRegex(r.stdout, r"QLIFT Time \(s\) +9\.000 +2\.000")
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
