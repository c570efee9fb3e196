#!/bin/sh
# Rewrites the stored reference outputs under tests/data from the programs and from QLIFT as
# they stand now, then runs the tests that compare with them and shows what changed.
#
#   sh scripts/regenerate_references.sh
#
# Only right after an INTENDED change of the output (a new line, a changed format): the stored
# outputs are the record of what the programs print, and rewriting them after an unintended
# change hides exactly the fault they are there to catch. Review `git diff tests/data` line by
# line before committing; the tests named *NaiveCounts* check every count in the new files
# against a naive computation, the rest (messages, formats) only your review checks.
set -eu

cd "$(dirname "$0")/.."

cmake --preset release
cmake --build --preset release

filter='*Stored*'
LIFT_WRITE_REFERENCES=1 build/release/tests/driver_tests --gtest_filter="$filter" --gtest_brief=1
LIFT_WRITE_REFERENCES=1 build/release/tests/lift_seq_tests --gtest_filter="$filter" --gtest_brief=1

build/release/tests/driver_tests --gtest_filter="$filter" --gtest_brief=1
build/release/tests/lift_seq_tests --gtest_filter="$filter" --gtest_brief=1
build/release/tests/lift_par_tests --gtest_filter="$filter" --gtest_brief=1

git status --short tests/data
git diff --stat tests/data
