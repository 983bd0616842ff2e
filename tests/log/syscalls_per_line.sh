#!/bin/sh
# SPDX-License-Identifier: MIT
# One writer's line enters the kernel twice: statx (is the kept file still
# the one at the path?) and the write. Counted with strace over 2000 lines,
# with and without time stamp; any call made once a line or more besides
# those two fails the test. Skipped (77) without strace or where it cannot
# trace.
# Usage: syscalls_per_line.sh ONE_WRITER_PROGRAM
set -eu
program=$1
command -v strace >/dev/null 2>&1 || { echo "strace not found"; exit 77; }
# Where tracing is not allowed (a container without ptrace), there is
# nothing to count.
strace -f -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
lines=2000
status=0
for stamp in 0 1; do
  strace -f -c -o "$dir/counts" "$program" "$dir/log.log" $lines $stamp
  # The summary's rows: % time, seconds, usecs/call, calls, [errors,] name.
  awk -v lines=$lines -v stamp=$stamp '
    $1 ~ /^[0-9.]+$/ && NF >= 5 {
      name = $NF; calls = $4
      if (name == "total") next
      if (name == "statx" || name == "write") {
        if (calls < lines || calls > lines + 20) { print "stamp " stamp ": " name " " calls " times for " lines " lines"; bad = 1 }
        seen[name] = 1
      } else if (calls >= lines / 2) {
        print "stamp " stamp ": " name " " calls " times for " lines " lines"; bad = 1
      }
    }
    END {
      if (!seen["statx"] || !seen["write"]) { print "stamp " stamp ": no statx or no write counted"; bad = 1 }
      exit bad
    }' "$dir/counts" || { status=1; cat "$dir/counts"; }
  [ "$(wc -l <"$dir/log.log")" -eq $((lines * (stamp + 1))) ] || { echo "stamp $stamp: lines missing"; status=1; }
done
exit $status
