#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the API reference from the public headers into build/docs/html.
# Fails on any warning: an undocumented export, parameter or result value.
set -eu
cd "$(dirname "$0")/.."
command -v doxygen >/dev/null 2>&1 || scripts/setup.sh
out="$PWD/build/docs"
mkdir -p "$out"
cd docs
Q5_DOCS_OUT="$out" doxygen Doxyfile
echo "docs: $out/html/index.html"
