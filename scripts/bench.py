#!/usr/bin/env python3
"""The benchmark harness of liftseq, liftpar and the FLINT peer flint_lift.

  python3 scripts/bench.py --problem 12 5 1000 1000 --problem 9 7 5000 5000 --out study
      a scaling study: every program on every problem (liftpar at every worker count), in
      shuffled rounds; summary.md, summary.json, runs.csv and three plots in the folder
  python3 scripts/bench.py --compare build/a build/b --problem 12 5 1000 1000
      two builds (build folders, or commits built into build/compare-cache) in paired rounds:
      the ratios B/A of every figure with their range, compare.md, compare.json, compare.png
  python3 scripts/bench.py --replay study/records/run-0007.json
      the run a JSON record describes, again, its figures beside the recorded ones
  python3 scripts/bench.py --report-only study
      the report and the plots again from study/runs.json

docs/harness.md tells the options, the outputs and the keys of summary.json. The code is in
scripts/harness/. Python 3 and matplotlib (Debian's python3-matplotlib): a Python without
matplotlib hands the run on to /usr/bin/python3, where Debian's package puts it.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

DEBIAN_PYTHON = "/usr/bin/python3"


def python_with_matplotlib():
    """Carries on under Debian's Python when this one lacks matplotlib (once: the variable
    BENCH_REEXEC says it was tried)."""
    try:
        import matplotlib  # noqa: F401
        return
    except ImportError:
        pass
    if os.environ.get("BENCH_REEXEC") or not os.access(DEBIAN_PYTHON, os.X_OK):
        return  # the modes that plot say that matplotlib is missing
    os.environ["BENCH_REEXEC"] = sys.executable or "python3"
    script = os.path.abspath(__file__)
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, script] + sys.argv[1:])


if __name__ == "__main__":
    python_with_matplotlib()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from harness.cli import main

    sys.exit(main(sys.argv[1:]))
