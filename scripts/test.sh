#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every test: the licence line of every source file; Linux with g++
# and with clang, Linux with AddressSanitizer and UBSan, Linux with
# ThreadSanitizer, Linux under valgrind memcheck, the 64-bit and the 32-bit
# Windows builds under Wine, the ARM64 and the big-endian s390x Linux builds
# under qemu-user (every Linux build with debug information checks its
# binary interface against abi/); the builds and packages of
# scripts/package.sh; two builds of the packages compared byte for byte
# (scripts/repro.sh); the benchmarks in smoke mode and a short run of every
# fuzz target (FUZZ_SECONDS each, default 20) and the checks of the line
# queue's model (scripts/model.sh); first it builds the API reference, which
# fails on any warning.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

# The emulated Linux suites need nothing of the rest: they run alongside it,
# each with its output in build/<preset>.log, shown when they are done.
emulated="linux-aarch64 linux-s390x"
mkdir -p build
for preset in $emulated; do
  (
    cmake --preset "$preset" >/dev/null &&
      cmake --build --preset "$preset" -j 3 &&
      ctest --preset "$preset" -j 3
  ) >"build/$preset.log" 2>&1 &
  echo $! >"build/$preset.pid"
done

# A private Wine prefix, made once before the tests start in parallel.
export Q5_WINEPREFIX="${Q5_WINEPREFIX:-$PWD/build/wine-prefix}"
scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true

status=0
echo "== licence lines =="
if ! scripts/spdx.sh check; then status=1; fi
# The API reference: any undocumented export, parameter or result fails it.
echo "== docs =="
if ! scripts/docs.sh; then status=1; fi
for preset in linux linux-clang linux-asan linux-tsan linux-valgrind windows windows-x86; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if ! ctest --preset "$preset"; then status=1; fi
done
# Release builds as users make them, the static library, the Debian
# packages and the Windows ZIP.
if ! scripts/package.sh; then status=1; fi
# Two builds of the packages from copies in different places compared.
if ! scripts/repro.sh; then status=1; fi
# The benchmarks in smoke mode, so that they build and run on every change.
echo "== bench (smoke) =="
if ! scripts/bench.sh --benchmark_min_time=0.001 >build/bench-smoke.log 2>&1; then
  cat build/bench-smoke.log
  status=1
else
  sed -n '/^Ratios:/,$p' build/bench-smoke.log
fi
echo "== fuzz =="
if ! scripts/fuzz.sh "${FUZZ_SECONDS:-20}"; then status=1; fi
# The model of the log lock's line queue, checked with spin.
echo "== model =="
if ! scripts/model.sh; then status=1; fi
for preset in $emulated; do
  echo "== $preset (qemu-user) =="
  if ! wait "$(cat "build/$preset.pid")"; then status=1; fi
  cat "build/$preset.log"
done
exit $status
