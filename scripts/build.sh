#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library, its tools and examples for Linux and Windows, then runs
# the main job: the tool's demo, which uses every family once (and the C
# example).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== example (Linux) =="
build/linux/examples/q5util_example
echo "== q5util demo (Linux) =="
build/linux/tools/q5util demo
