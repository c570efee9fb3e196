#!/usr/bin/env python3
"""Tests of scripts/bench.py: its pieces, a tiny study on the real programs, and the report of
runs that fail (on stand-in programs that write chosen records).

  python3 tests/scripts/bench_test.py --bin build/release/bin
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
import bench  # noqa: E402  (scripts/bench.py, found through the path set just above)

PNG = b"\x89PNG\r\n\x1a\n"
PLOTS = ("speedup.png", "phases.png", "time_vs_terms.png")


def run_bench(*args):
    return subprocess.run([sys.executable, str(SCRIPT), *args], capture_output=True, text=True)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class Pieces(unittest.TestCase):
    def test_default_workers(self):
        cases = {1: [1], 2: [1, 2], 4: [1, 2, 4], 6: [1, 2, 4, 6], 15: [1, 2, 4, 8, 15], 16: [1, 2, 4, 8, 16]}
        for threads, want in cases.items():
            self.assertEqual(bench.default_workers(threads), want, threads)

    def test_problems(self):
        self.assertEqual(bench.parse_problem(["9", "7", "5000", "5000"]), (9, 7, 5000, 5000, 2147483647))
        self.assertEqual(bench.parse_problem(["4", "3", "5", "5", "1000003"]), (4, 3, 5, 5, 1000003))
        self.assertEqual(bench.problem_text((9, 7, 5000, 5000, 2147483647)), "9 7 5000 5000")
        self.assertEqual(bench.problem_text((4, 3, 5, 5, 1000003)), "4 3 5 5 1000003")
        for bad in (["9", "7", "5000"], ["9", "7", "x", "1"], ["1", "2", "3", "4", "5", "6"]):
            with self.assertRaises(argparse.ArgumentTypeError):
                bench.parse_problem(bad)

    def test_configurations_and_commands(self):
        problems = [(5, 3, 30, 30, 2147483647), (4, 3, 5, 5, 1000003)]
        configs = bench.configurations(problems, [1, 2, 4], list(bench.PROGRAMS))
        self.assertEqual(len(configs), 2 * (1 + 3 + 1))  # liftseq, liftpar at 3 worker counts, flint_lift
        self.assertEqual(bench.command("/b", "liftpar", problems[1], 4, "r.json"),
                         ["/b/liftpar", "--workers", "4", "--json", "r.json", "4", "4", "3", "5", "5", "1000003"])
        self.assertEqual(bench.command("/b", "liftseq", problems[0], 1, "r.json"),
                         ["/b/liftseq", "--json", "r.json", "5", "3", "30", "30", "2147483647"])

    def test_flatten(self):
        self.assertEqual(bench.flatten({"a": 1, "b": {"c": None, "d": {"e": "x"}}, "f": [1, 2]}),
                         {"a": 1, "b.c": None, "b.d.e": "x", "f": "[1, 2]"})

    def test_bad_command_lines(self):
        for args in ([], ["--problem", "9", "7"], ["--problem", "4", "3", "5", "5", "--reps", "0"],
                     ["--problem", "4", "3", "5", "5", "--workers", "0"],
                     ["--problem", "4", "3", "5", "5", "--programs", "liftmpi"]):
            r = run_bench(*args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertIn("error:", r.stderr)


def check_outputs(test, out, runs):
    for name in ("runs.csv", "runs.json", "summary.md") + PLOTS:
        test.assertTrue((out / name).is_file(), name)
    for name in PLOTS:
        data = (out / name).read_bytes()
        test.assertTrue(data.startswith(PNG), name)
        test.assertGreater(len(data), 5000, name)
    rows = read_csv(out / "runs.csv")
    test.assertEqual(len(rows), runs)
    return rows, (out / "summary.md").read_text()


class TinyStudy(unittest.TestCase):
    """Two small problems, workers 1 and 2, one repetition, on the real programs."""

    def test_tiny_study(self):
        programs = [p for p in bench.PROGRAMS if (Path(BIN) / p).exists()]
        self.assertIn("liftseq", programs)
        self.assertIn("liftpar", programs)
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "study"
            r = run_bench("--bin", BIN, "--problem", "5", "3", "30", "30", "--problem", "9", "7", "200", "150",
                          "--workers", "1,2", "--reps", "1", "--out", str(out))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            per_problem = 1 + 2 + (1 if "flint_lift" in programs else 0)
            rows, summary = check_outputs(self, out, 2 * per_problem)
            self.assertIn("run 1 of", r.stderr)  # the progress line
            self.assertIn("elapsed", r.stderr)

            for row in rows:
                self.assertEqual(row["status"], "0", row)
                self.assertEqual(row["check"], "passed", row)
                self.assertEqual(row["schema"], "1")
                self.assertEqual(row["record.program"], row["program"])
                self.assertEqual(row["params.workers"], row["workers"])
                self.assertNotEqual(row["qlift.Time"], "")
                self.assertNotEqual(row["peak_rss_bytes"], "")
                if row["program"] == "liftpar":
                    self.assertEqual(row["params.NumCores"], row["workers"])
            # The same problem in every program: the terms of A agree.
            for problem, terms in (("5 3 30 30", "808"), ("9 7 200 150", "30000")):
                self.assertEqual({r["terms.A"] for r in rows if r["problem"] == problem}, {terms})
            # Every field of the records is a column.
            record = json.loads((out / "records" / "run-0001.json").read_text())
            self.assertTrue(set(bench.flatten(record)) - {"program"} <= set(rows[0]))

            self.assertIn("| 9 7 200 150 | 30000 | liftpar | 2 | 1 |", summary)
            self.assertIn("## Comparison", summary)
            self.assertIn("| 5 3 30 30 | 808 |", summary)
            self.assertIn("- Load average of the machine (1 minute): ", summary)
            self.assertIn("## 5 3 30 30 (#A = 808, s = 5)", summary)
            self.assertIn("None: every run passed its check and ended with status 0.", summary)

            # The report again from runs.json, running nothing.
            for name in PLOTS:
                (out / name).unlink()
            r = run_bench("--report-only", str(out))
            self.assertEqual(r.returncode, 0, r.stderr)
            check_outputs(self, out, 2 * per_problem)


# A stand-in for a program: writes the record its problem's d selects, prints a line, exits.
STAND_IN = textwrap.dedent('''\
    #!{python}
    import json, sys
    args = sys.argv[1:]
    path = args[args.index("--json") + 1]
    nums = [a for a in args if a.lstrip("-").isdigit()]
    prog = sys.argv[0].rsplit("/", 1)[-1]
    d = int(nums[-4]) if prog == "liftpar" else int(nums[1])
    rec = {{"schema": 1, "program": prog, "params": {{"workers": 1}}, "terms": {{"A": 100 * d}},
           "fxg_seconds": 0.5, "check": "passed", "exit_status": 0, "error": None,
           "qlift": {{"result": 2, "end": "done", "s": 3, "Time": float(d), "Eval": 0.5 * d, "Sort": 0.1}},
           "peak_rss_bytes": 2**20 * d, "machine": {{"cpu": "Test CPU", "hardware_threads": 2}}}}
    status = 0
    if d == 9:    # this run fails its check
        rec["check"] = "failed"; rec["qlift"]["Time"] = 1000.0; status = rec["exit_status"] = 1
    if d == 8:    # this run ends before its record
        sys.exit(3)
    if d == 6:    # this run is killed
        import os, signal; os.kill(os.getpid(), signal.SIGKILL)
    if d == 7:    # QLIFT refused
        rec["check"] = "not run"; rec["qlift"] = {{"result": 1, "end": "degrees differ", "Time": None}}
    print("stand-in", prog, *nums)
    open(path, "w").write(json.dumps(rec))
    sys.exit(status)
    ''')


class FailedRuns(unittest.TestCase):
    """Runs that fail are reported in plain words and never averaged in."""

    def test_failures_in_the_summary(self):
        with tempfile.TemporaryDirectory() as tmp:
            bindir = Path(tmp) / "bin"
            bindir.mkdir()
            for prog in ("liftseq", "liftpar"):
                path = bindir / prog
                path.write_text(STAND_IN.format(python=sys.executable))
                path.chmod(path.stat().st_mode | stat.S_IXUSR)
            out = Path(tmp) / "study"
            # d = 2 succeeds (Time 2); d = 9 fails its check; d = 8 writes no record; d = 7 is refused;
            # d = 6 is killed.
            r = run_bench("--bin", str(bindir), "--programs", "liftseq,liftpar", "--workers", "1",
                          "--reps", "2", "--out", str(out), "--problem", "4", "2", "5", "5",
                          "--problem", "4", "9", "5", "5", "--problem", "4", "8", "5", "5",
                          "--problem", "4", "7", "5", "5", "--problem", "4", "6", "5", "5")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rows, summary = check_outputs(self, out, 5 * 2 * 2)
            self.assertIn("| 4 2 5 5 | 200 | liftseq | 1 | 2 | 0.500 (0.500–0.500) | 2.000 (2.000–2.000) |",
                          summary)
            self.assertIn("| 4 9 5 5 | — | liftseq | 1 | 0 (+2 left out) | — | — |", summary)
            self.assertNotIn("1000", summary)  # the failed run's Time is not averaged in
            self.assertIn("the lifted factors differ from f and g (CHECK FAILED), exit status 1", summary)
            self.assertIn("wrote no JSON record (exit status 3)", summary)
            self.assertIn("QLIFT refused the call (degrees differ)", summary)
            self.assertIn("killed by signal 9, without a JSON record", summary)
            self.assertEqual(summary.count("(liftpar 4 9 5 5 workers 1, repetition"), 2)
            left_out = [line for line in summary.splitlines() if line.startswith("- run ")]
            self.assertEqual(len(left_out), 4 * 2 * 2)
            bad = [row for row in rows if row["problem"] == "4 8 5 5"]
            self.assertTrue(all(row["harness_error"] == "wrote no JSON record" and row["status"] == "3"
                                for row in bad))


def main():
    global BIN
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder of liftseq, liftpar and flint_lift")
    args, rest = ap.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
