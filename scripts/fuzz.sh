#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz) and runs each for a bounded time,
# all at once, starting from the seed corpus in fuzz/corpus/<target>/. New
# inputs go to build/fuzz/corpus/<target>/ (kept between runs), crashes to
# build/fuzz/crashes/. Prints the executions per target; fails when a target
# finds a fault.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 20 s, every target)
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-20}"
if [ "$#" -gt 0 ]; then shift; fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build="$PWD/build/fuzz"  # absolute: a target may change its directory
targets="$*"
if [ -z "$targets" ]; then targets=$(cat "$build/fuzz-targets.txt"); fi

mkdir -p "$build/crashes" "$build/logs"
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  # -timeout: one input running longer than that is reported as a hang.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" \
    "$build/corpus/$t" "$PWD/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  echo $! >"$build/logs/$t.pid"
done

status=0
for t in $targets; do
  if wait "$(cat "$build/logs/$t.pid")"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
    corpus=$(ls "$build/corpus/$t" | wc -l)
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, corpus $corpus inputs"
  else
    echo "fuzz $t: FAILED (log: $build/logs/$t.log)"
    grep -v '^ *#[0-9]' "$build/logs/$t.log" | tail -40
    status=1
  fi
done
exit $status
