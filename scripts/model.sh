#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the model of the log lock's line queue (model/line_queue.pml) with
# spin: the protocol with the fixes that the model calls for, and then each
# deliberate fault (a mutation) and each fault of the code that the model
# found, which every one of those runs must report. Fails on any error, or on
# a fault that is not reported. Runs the checks on up to MODEL_JOBS cores
# (default 4); work files go to build/model/.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/model
jobs=${MODEL_JOBS:-4}
rm -rf "$work"
mkdir -p "$work"

# The code as it is now, with the mends of the faults that the model found
# in it (model/README.md).
fixes="-DFIX_TAKEBACK -DFIX_COMPLETE -DFIX_SETTLE_RETRY"
calm="-DNO_DEATH -DNO_FOREIGN -DNO_SHORT_WRITE"

# check NAME EXPECT KIND SPIN-FLAGS: one verification run in build/model/NAME.
#   EXPECT  pass, or fail (the run must report an error)
#   KIND    full (exhaustive, states compressed), or bits (bitstate, 2^27 bits)
check() {
  name=$1 expect=$2 kind=$3
  shift 3
  dir=$work/$name
  mkdir -p "$dir"
  (
    cd "$dir"
    cp "$root/model/line_queue.pml" .
    spin -a "$@" line_queue.pml >spin.log 2>&1 || { cat spin.log; exit 2; }
    if [ "$kind" = full ]; then
      gcc -O2 -DSAFETY -DCOLLAPSE -DMEMLIM=3000 -o pan pan.c && ./pan -E -m1000000 -w25 >pan.log 2>&1
    else
      gcc -O2 -DSAFETY -DBITSTATE -o pan pan.c && ./pan -E -m1000000 -w27 -k3 >pan.log 2>&1
    fi
  ) || true
  log=$dir/pan.log
  if [ ! -f "$log" ]; then
    echo "model: $name: did not run" >"$dir/verdict"
    return
  fi
  errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' "$log")
  stats="$(grep -o '[0-9.e+]* states, stored' "$log"), $(grep -o 'elapsed time [0-9.]* seconds' "$log")"
  if grep -q "MEMLIM bound\|max search depth too small" "$log"; then
    echo "model: $name: search incomplete ($stats)" >"$dir/verdict"
  elif [ "$expect" = pass ] && [ "$errors" = 0 ]; then
    echo "model: $name: no error ($stats)" >"$dir/verdict"
    touch "$dir/ok"
  elif [ "$expect" = fail ] && [ -n "$errors" ] && [ "$errors" != 0 ]; then
    echo "model: $name: reported as it must be: $(grep -m1 'pan:1:' "$log" | sed 's/ (at depth.*//') ($stats)" >"$dir/verdict"
    touch "$dir/ok"
  else
    echo "model: $name: expected to $expect, errors: ${errors:-none} ($stats)" >"$dir/verdict"
  fi
}

run() {
  check "$@" &
  while [ "$(jobs -p | wc -l)" -ge "$jobs" ]; do sleep 1; done
}

# The protocol: exhaustive without failures, then with a death of any writer
# at any step, another program's appends and short writes (bitstate).
run calm pass full $fixes $calm
run deaths pass bits $fixes -DNO_FOREIGN -DNO_SHORT_WRITE
run appends pass bits $fixes -DNO_DEATH
run everything pass bits $fixes
# Deliberate faults, each of which the model must catch.
run nudge-keeps-state fail full $fixes $calm -DMUTATION_NUDGE_KEEPS_STATE
run no-word-recheck fail full $fixes $calm -DMUTATION_NO_WORD_RECHECK
run cut-is-whole fail bits $fixes -DNO_FOREIGN -DNO_SHORT_WRITE -DMUTATION_CUT_IS_WHOLE
run no-orphaning fail bits $fixes -DNO_FOREIGN -DNO_SHORT_WRITE -DMUTATION_NO_ORPHANING
# The code as it was, without each mend: the fault is still reported.
run code-takeback fail bits -DFIX_COMPLETE -DFIX_SETTLE_RETRY -DNO_DEATH
run code-complete fail bits -DFIX_TAKEBACK -DFIX_SETTLE_RETRY -DNO_SHORT_WRITE
run code-settle-claim fail bits -DFIX_TAKEBACK -DFIX_COMPLETE -DNO_FOREIGN -DNO_SHORT_WRITE
wait

status=0
for dir in "$work"/*/; do
  cat "$dir/verdict" 2>/dev/null || echo "model: $(basename "$dir"): no verdict"
  [ -f "$dir/ok" ] || status=1
done
exit $status
