#!/bin/sh
# SPDX-License-Identifier: MIT
# Reproducible builds: makes two copies of the sources in directories of
# different names and lengths, builds the Debian packages and the Windows ZIP
# in each (with debug information, under different umasks and time zones,
# one after the other, so at different times) and requires identical files:
# the packages, and the unstripped library, DLL and tools of the build trees.
# cpack itself runs with umask 022, as dpkg-buildpackage and package.sh run
# it: the modes of the members of a .deb come from the umask.
# Where files differ, diffoscope (if installed) says how.
# SOURCE_DATE_EPOCH is taken from the environment when set; otherwise the
# packages carry the release date of CHANGELOG.md. Q5_REPRO_CMAKE_ARGS adds
# arguments to both configurations (-DQ5UTIL_REPRODUCIBLE=OFF shows what the
# path maps are for).
set -eu
cd "$(dirname "$0")/.."
source=$PWD
jobs=${Q5_JOBS:-8}
root=$source/build/repro
rm -rf "$root"
mkdir -p "$root"

# copy DEST: the tracked and the new, not ignored files of this tree.
copy() {
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null
  else
    tar --exclude=./build -cf - .
  fi | tar -xf - -C "$1"
}

# build TREE BUILDDIR: the Debian packages and the Windows ZIP of one copy.
build() {
  tree=$1
  out=$2
  (
    cd "$tree"
    cmake -S . -B "$out/deb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DQ5UTIL_BUILD_STATIC=ON -DQ5UTIL_PACKAGE_DOCS=ON -DQ5UTIL_BUILD_TESTS=OFF ${Q5_REPRO_CMAKE_ARGS:-} &&
      cmake --build "$out/deb" -j "$jobs" &&
      (cd "$out/deb" && umask 022 && cpack -G DEB)
  ) >"$out.deb.log" 2>&1 &
  linux=$!
  (
    cd "$tree"
    cmake -S . -B "$out/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ5UTIL_BUILD_TESTS=OFF ${Q5_REPRO_CMAKE_ARGS:-} &&
      cmake --build "$out/windows" -j "$jobs" &&
      (cd "$out/windows" && umask 022 && cpack -G ZIP)
  ) >"$out.windows.log" 2>&1 &
  windows=$!
  ok=0
  wait $linux || { tail -30 "$out.deb.log"; ok=1; }
  wait $windows || { tail -30 "$out.windows.log"; ok=1; }
  return $ok
}

first=$root/a/q5util
second=$root/second-copy/q5util-sources
copy "$first"
copy "$second"
echo "== reproducible builds: first build in $first =="
(umask 022 && TZ=UTC build "$first" "$first/build") || exit 1
echo "== reproducible builds: second build in $second =="
(umask 002 && TZ=Pacific/Kiritimati build "$second" "$second/out-2") || exit 1

status=0
# The files to compare, relative to each build directory.
files=$(cd "$first/build" && ls deb/*.deb windows/*.zip deb/libq5util.so.* deb/libq5util.a \
  deb/tools/q5util windows/q5util.dll windows/libq5util.dll.a windows/tools/q5util.exe)
for file in $files; do
  if cmp -s "$first/build/$file" "$second/out-2/$file"; then
    echo "same: $file"
  else
    echo "DIFFERENT: $file"
    status=1
    if command -v diffoscope >/dev/null 2>&1; then
      diffoscope --text - "$first/build/$file" "$second/out-2/$file" | head -150 || true
    fi
  fi
done
[ $status -eq 0 ] || echo "repro: FAILED: the two builds differ" >&2
exit $status
