#!/bin/sh
# SPDX-License-Identifier: MIT
# The binary interface of libq5util.so against the baseline of the last
# release in abi/ (libabigail's abidw and abidiff; the library must carry
# debug information):
#
#   scripts/abi.sh check LIBRARY ARCH VERSION
#       compares LIBRARY, built for ARCH (x86_64, aarch64, s390x) as version
#       VERSION, with abi/q5util-<release>-ARCH.abi. No change passes. Only
#       added functions or variables pass with a new minor (or major) version,
#       in a symbol version node that the release did not have, and fail
#       without. Any other change (a removed or changed function or
#       variable, a parameter's type, a field of DbgLogRecord, a table's size)
#       fails unless VERSION has a new major version. abidiff's report is
#       shown for every change.
#   scripts/abi.sh dump LIBRARY OUTPUT [HEADERS]
#       writes the ABI of LIBRARY as seen through the public headers in
#       HEADERS (default include/) to OUTPUT.
#   scripts/abi.sh baseline COMMIT VERSION
#       builds the library of COMMIT (the release of VERSION) with debug
#       information for each architecture and writes abi/q5util-VERSION-ARCH.abi
#       in place of the older baseline.
set -eu
cd "$(dirname "$0")/.."
source=$PWD
abi_dir=$source/abi
archs="x86_64 aarch64 s390x"

usage() {
  sed -n '3,22p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

dump() {
  library=$1
  output=$2
  headers=${3:-$source/include}
  abidw --headers-dir "$headers" --drop-private-types --exported-interfaces-only \
    --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
    --out-file "$output" "$library"
}

major() { echo "$1" | cut -d. -f1; }
minor() { echo "$1" | cut -d. -f2; }

check() {
  library=$1
  arch=$2
  version=$3
  set -- "$abi_dir"/q5util-*-"$arch".abi
  if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    echo "abi: no single baseline abi/q5util-<version>-$arch.abi" >&2
    return 2
  fi
  baseline=$1
  released=${baseline##*/q5util-}
  released=${released%-"$arch".abi}
  report=$(abidiff --no-show-locs "$baseline" "$library") && rc=0 || rc=$?
  if [ $((rc & 3)) -ne 0 ]; then
    echo "$report"
    echo "abi: abidiff failed (exit status $rc)" >&2
    return 2
  fi
  if [ "$rc" -eq 0 ]; then
    echo "abi: $arch: the interface of $released, unchanged"
    return 0
  fi
  echo "$report"
  # Without the added functions and variables, is anything left?
  if abidiff --no-show-locs --no-added-syms "$baseline" "$library" >/dev/null; then
    # Each added name ("[A] '...'    {Name@@NODE}") in a node the release lacks.
    released_nodes=$(sed -n "s/.*<elf-symbol .* version='\([^']*\)'.*/\1/p" "$baseline" | sort -u)
    stale=$(echo "$report" | sed -n 's/^ *\[A\] .*{\([^}]*\)}$/\1/p' | while read -r symbol; do
      node=${symbol#*@@}
      if [ "$node" = "$symbol" ] || echo "$released_nodes" | grep -qx -- "$node"; then echo "$symbol"; fi
    done)
    if [ -n "$stale" ]; then
      echo "abi: FAILED: $arch: added names in a version node of $released (or none):" $stale \
        "- give them a new node in src/exports.txt" >&2
      return 1
    fi
    if [ "$(major "$version")" -gt "$(major "$released")" ] ||
      { [ "$(major "$version")" -eq "$(major "$released")" ] && [ "$(minor "$version")" -gt "$(minor "$released")" ]; }; then
      echo "abi: $arch: additions to the interface of $released, allowed in version $version"
      return 0
    fi
    echo "abi: FAILED: $arch: additions to the interface of $released need a new minor version" \
      "(version $version), with the new symbols in a new version node" >&2
    return 1
  fi
  if [ "$(major "$version")" -gt "$(major "$released")" ]; then
    echo "abi: $arch: incompatible with $released, allowed in the new major version $version"
    return 0
  fi
  echo "abi: FAILED: $arch: changes that break programs built against $released;" \
    "they need a new major version, soname and version node (version $version)" >&2
  return 1
}

# baseline COMMIT VERSION: the release's own sources, library only, with the
# build paths mapped out so that the files do not depend on where this runs.
baseline() {
  commit=$1
  version=$2
  work=$source/build/abi-baseline
  rm -rf "$work"
  mkdir -p "$work/src"
  git archive "$commit" | tar -xf - -C "$work/src"
  for arch in $archs; do
    case $arch in
      x86_64) toolchain="" ;;
      *) toolchain=-DCMAKE_TOOLCHAIN_FILE=$work/src/cmake/$arch-linux-gnu.cmake ;;
    esac
    map="-ffile-prefix-map=$work/src=. -ffile-prefix-map=$work/$arch=."
    cmake -S "$work/src" -B "$work/$arch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $toolchain \
      -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" \
      -DQ5UTIL_BUILD_TESTS=OFF -DQ5UTIL_BUILD_TOOLS=OFF -DQ5UTIL_INSTALL=OFF >"$work/$arch.log" 2>&1
    cmake --build "$work/$arch" --target q5util >>"$work/$arch.log" 2>&1 || { tail -20 "$work/$arch.log"; return 1; }
    rm -f "$abi_dir"/q5util-*-"$arch".abi
    mkdir -p "$abi_dir"
    dump "$work/$arch/libq5util.so.$version" "$abi_dir/q5util-$version-$arch.abi" "$work/src/include"
    echo "abi: wrote abi/q5util-$version-$arch.abi"
  done
}

[ "$#" -ge 1 ] || usage
command=$1
shift
case $command in
  check) [ "$#" -eq 3 ] || usage; check "$@" ;;
  dump) [ "$#" -ge 2 ] || usage; dump "$@" ;;
  baseline) [ "$#" -eq 2 ] || usage; baseline "$@" ;;
  *) usage ;;
esac
