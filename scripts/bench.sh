#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the benchmarks in release mode and runs them; extra arguments go to
# the benchmark program (e.g. --benchmark_filter=Fifo).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh libboost-dev libzvbi-dev libglib2.0-dev libspdlog-dev libconcurrentqueue-dev libtbb-dev
cmake --preset bench >/dev/null
cmake --build --preset bench
exec build/bench/bench/q5util_bench "$@"
