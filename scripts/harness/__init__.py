"""The benchmark harness behind scripts/bench.py: a scaling study of the programs, a comparison
of two builds in paired rounds, and the replay of one run from its JSON record.

  problems  the problems, the programs and their command lines
  records   the programs' JSON records: their schema, why a run is left out, machine and build
  running   starting the runs (rounds, the progress line, the cores, the machine's load)
  stats     the runs grouped per program x problem x workers, their spread, paired ratios
  report    what the study's and the comparison's reports share (CSV, tables, runs left out)
  study     the study's summary.md and summary.json
  compare   the two builds of a comparison, its ratio table and compare.json
  replay    one run again from its record, its figures beside the old ones
  plots     every figure
  cli       the command line
"""

from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent  # the source tree


class Refusal(Exception):
    """A request the harness refuses before it runs anything, with the reason in plain words."""
