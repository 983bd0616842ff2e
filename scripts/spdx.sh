#!/bin/sh
# The licence line "SPDX-License-Identifier: MIT" at the top of every source
# file that git tracks (C and C++, CMake, shell, pkg-config and resource
# templates, manual pages, tool settings):
#   spdx.sh [check]   lists the files without it; fails when there is one
#   spdx.sh add       adds it, in the file's comment syntax, where it lacks
# The line counts when it is among the first three lines.
set -eu
cd "$(dirname "$0")/.."
mode=${1:-check}
tag="SPDX-License-Identifier: MIT"

# The comment syntax of FILE: c, cxx, hash, roff, or nothing (not a source
# file: data, documents, test inputs).
style() {
  case $1 in
    fuzz/corpus/*) ;;
    *.c | *.h | *.h.in) echo c ;;
    *.cpp | *.hpp | *.cc | *.rc | *.rc.in) echo cxx ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.pc.in | *.sh | *.py | *.yml | *.yaml | \
      .clang-format | Doxyfile | */Doxyfile | Doxyfile.in | */Doxyfile.in) echo hash ;;
    *.[1-8] | *.[1-8].in) echo roff ;;
    *)
      if [ "$(head -c 2 "$1")" = "#!" ]; then echo hash; fi
      ;;
  esac
}

line_for() {
  case $1 in
    c) echo "/* $tag */" ;;
    cxx) echo "// $tag" ;;
    hash) echo "# $tag" ;;
    roff) echo ".\\\" $tag" ;;
  esac
}

missing=0
for file in $(git ls-files); do
  [ -f "$file" ] || continue
  kind=$(style "$file")
  [ -n "$kind" ] || continue
  if head -n 3 "$file" | grep -q "$tag"; then continue; fi
  if [ "$mode" = add ]; then
    # After a "#!" line, else first.
    SPDX_LINE=$(line_for "$kind") awk '
      NR == 1 && /^#!/ { print; print ENVIRON["SPDX_LINE"]; next }
      NR == 1 { print ENVIRON["SPDX_LINE"] }
      { print }' "$file" >"$file.spdx"
    cat "$file.spdx" >"$file"  # keeps the file's mode
    rm -f "$file.spdx"
    echo "added: $file"
  else
    echo "no licence line: $file"
    missing=$((missing + 1))
  fi
done
if [ "$mode" != add ] && [ "$missing" -ne 0 ]; then
  echo "$missing file(s) without \"$tag\" in their first three lines; scripts/spdx.sh add adds it" >&2
  exit 1
fi
