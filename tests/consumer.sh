#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes q5util in the way another project does and checks that each way
# builds and runs the consumer project (examples/consumer):
#
#   consumer.sh BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE [EMULATOR...]]
#     installs BUILD_DIR into a staging prefix and uses that tree through the
#     CMake package and through pkg-config, for whatever it holds: the shared
#     library, the static one, or both; any libdir (lib, lib/x86_64-linux-gnu).
#   consumer.sh --system SOURCE_DIR WORK_DIR
#     the same against the system's installed packages, without any path.
#   consumer.sh --subproject SOURCE_DIR WORK_DIR
#     add_subdirectory and FetchContent of the source tree.
#
# The compilers are CC and CXX (default cc and c++); a C++ consumer keeps the
# compiler's default language standard. Programs of a Windows build run under
# Wine, those of another cross build under EMULATOR (qemu-user).
set -eu

CC=${CC:-cc}
CXX=${CXX:-c++}
export CC CXX
windows=false
case "$CC" in *mingw32*) windows=true ;; esac
# The binutils of the cross compiler: x86_64-w64-mingw32-gcc-posix -> x86_64-w64-mingw32-
cross_prefix=$(basename "$CC")
cross_prefix=${cross_prefix%gcc*}
emulator=""

fail() {
  echo "consumer: $*" >&2
  exit 1
}

exe() {  # the file name of a program built for the target
  if $windows; then echo "$1.exe"; else echo "$1"; fi
}

run() {  # PROGRAM [LIBRARY_DIR]
  if $windows; then
    if [ -f "$stage/bin/q5util.dll" ]; then cp "$stage/bin/q5util.dll" "$(dirname "$1")/"; fi
    "$source/scripts/wine-run.sh" "$1"
  elif [ -n "${2:-}" ]; then
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH="$2" $emulator "$1"
  else
    # shellcheck disable=SC2086
    $emulator "$1"
  fi
}

uses_no_shared_q5util() {  # PROGRAM: linked statically, needs no libq5util.so / q5util.dll
  if $windows; then
    if "${cross_prefix}objdump" -p "$1" | grep -qi 'DLL Name: q5util.dll'; then
      fail "$1 imports q5util.dll, though linked to the static library"
    fi
  elif readelf -d "$1" | grep -q 'NEEDED.*libq5util'; then
    fail "$1 needs libq5util.so, though linked to the static library"
  fi
}

# The CMake package: BUILD_DIR [CMAKE_ARGUMENT...]; runs both programs.
cmake_consumer() {
  dir=$1
  shift
  set -- -S "$source/examples/consumer" -B "$dir" -G Ninja "$@"
  if [ -n "$toolchain" ]; then set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"; fi
  cmake "$@" >"$dir.log" 2>&1 || { cat "$dir.log"; fail "configuring $dir failed"; }
  cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "building $dir failed"; }
}

# pkg-config: MODULE STATIC(0/1) OUTPUT_DIR [LIBRARY_DIR]; builds and runs
# the C and the C++ program with the module's flags.
pkg_consumer() {
  module=$1 static=$2 out=$3 libdir=${4:-}
  mkdir -p "$out"
  if [ "$static" = 1 ]; then
    flags=$(pkg-config --static --cflags --libs "$module")
    case " $(pkg-config --cflags "$module") " in
      *" -DQ5UTIL_STATIC "*) ;;
      *) fail "$module: Cflags lack -DQ5UTIL_STATIC" ;;
    esac
  else
    flags=$(pkg-config --cflags --libs "$module")
  fi
  includedir=$(pkg-config --variable=includedir "$module")
  [ -f "$includedir/q5util.h" ] || fail "$module: includedir $includedir holds no q5util.h"
  [ -f "$includedir/q5util_version.h" ] || fail "$module: includedir $includedir holds no q5util_version.h"
  pc_libdir=$(pkg-config --variable=libdir "$module")
  ls "$pc_libdir"/libq5util.* >/dev/null 2>&1 || fail "$module: libdir $pc_libdir holds no libq5util"
  if $windows; then
    # A static consumer links MinGW's runtime statically too (the C++
    # runtime that the library needs is then libstdc++.a).
    if [ "$static" = 1 ]; then runtime=-static; else runtime="-static-libgcc -static-libstdc++"; fi
    # shellcheck disable=SC2086
    "$CC" -std=c99 ${runtime%% *} -o "$out/consumer.exe" "$source/examples/consumer/main.c" $flags
    # shellcheck disable=SC2086
    "$CXX" -std=c++20 $runtime -o "$out/consumer_cxx.exe" \
      "$source/examples/consumer/main.cpp" $flags
    # The threads runtime of MinGW's C++ library ships beside the program.
    cp "$("$CXX" -print-file-name=libwinpthread-1.dll)" "$out/"
  else
    # shellcheck disable=SC2086
    "$CC" -std=c99 -o "$out/consumer" "$source/examples/consumer/main.c" $flags
    # shellcheck disable=SC2086
    "$CXX" -std=c++20 -o "$out/consumer_cxx" "$source/examples/consumer/main.cpp" $flags
  fi
  if [ "$static" = 1 ]; then uses_no_shared_q5util "$(exe "$out/consumer")"; fi
  run "$(exe "$out/consumer")" "$libdir"
  run "$(exe "$out/consumer_cxx")" "$libdir"
}

# Below C++20, q5util.hpp stops with one clear error. CFLAGS: the
# include flags.
cxx17_stops_clearly() {
  printf '#include <q5util.hpp>\n' >"$work/cxx17.cpp"
  # shellcheck disable=SC2086
  if "$CXX" -std=c++17 -fsyntax-only $1 "$work/cxx17.cpp" >"$work/cxx17.log" 2>&1; then
    fail "q5util.hpp compiled with -std=c++17"
  fi
  errors=$(grep -c 'error:' "$work/cxx17.log" || true)
  if [ "$errors" != 1 ] || ! grep -q 'q5util.hpp needs C++20' "$work/cxx17.log"; then
    cat "$work/cxx17.log"
    fail "q5util.hpp with -std=c++17: $errors errors, expected the one that asks for C++20"
  fi
}

installed_tree() {
  build=$1 source=$2 toolchain=${3:-}
  if [ "$#" -gt 3 ]; then shift 3; emulator="$*"; fi
  stage=$build/consumer-stage
  work=$build/consumer-work
  rm -rf "$stage" "$work"
  mkdir -p "$work"
  cmake --install "$build" --prefix "$stage" >/dev/null

  pc=$(find "$stage" -name q5util.pc)
  [ -n "$pc" ] || fail "no q5util.pc installed"
  pcdir=$(dirname "$pc")
  libdir=$(dirname "$pcdir")
  if $windows; then shared_file=$stage/bin/q5util.dll; else shared_file=$libdir/libq5util.so; fi
  export PKG_CONFIG_LIBDIR="$pcdir"

  if [ -e "$shared_file" ]; then
    cmake_consumer "$work/cmake" -DCMAKE_PREFIX_PATH="$stage"
    run "$(exe "$work/cmake/consumer")" "$libdir"
    run "$(exe "$work/cmake/consumer_cxx")" "$libdir"
    pkg_consumer q5util 0 "$work/pkg" "$libdir"
    if [ -e "$libdir/libq5util.a" ]; then
      # The static library beside the shared one.
      cmake_consumer "$work/cmake-static" -DCMAKE_PREFIX_PATH="$stage" -DQ5UTIL_LINK_STATIC=ON
      uses_no_shared_q5util "$(exe "$work/cmake-static/consumer")"
      run "$(exe "$work/cmake-static/consumer")"
      pkg_consumer q5util-static 1 "$work/pkg-static"
    fi
  else
    [ -e "$libdir/libq5util.a" ] || fail "neither a shared nor a static library installed"
    cmake_consumer "$work/cmake" -DCMAKE_PREFIX_PATH="$stage"
    uses_no_shared_q5util "$(exe "$work/cmake/consumer")"
    run "$(exe "$work/cmake/consumer")"
    run "$(exe "$work/cmake/consumer_cxx")"
    pkg_consumer q5util 1 "$work/pkg"
  fi
  if [ -z "$toolchain" ]; then cxx17_stops_clearly "$(pkg-config --cflags q5util)"; fi
}

system_packages() {
  source=$1 work=$2 toolchain=""
  rm -rf "$work"
  mkdir -p "$work"
  work=$(absolute "$work")
  unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
  cmake_consumer "$work/cmake"
  run "$work/cmake/consumer"
  run "$work/cmake/consumer_cxx"
  cmake_consumer "$work/cmake-static" -DQ5UTIL_LINK_STATIC=ON
  uses_no_shared_q5util "$work/cmake-static/consumer"
  run "$work/cmake-static/consumer"
  pkg_consumer q5util 0 "$work/pkg"
  pkg_consumer q5util-static 1 "$work/pkg-static"
  cxx17_stops_clearly "$(pkg-config --cflags q5util)"
}

subproject() {
  source=$1 work=$2 toolchain=""
  rm -rf "$work"
  mkdir -p "$work"
  work=$(absolute "$work")
  for from in subdirectory fetch; do
    dir=$work/$from
    cmake_consumer "$dir" -DQ5UTIL_FROM=$from -DQ5UTIL_SOURCE="$source"
    run "$dir/consumer"
    run "$dir/consumer_cxx"
    if ctest --test-dir "$dir" -N | grep -q 'Test *#'; then
      fail "$from: q5util added tests to its parent"
    fi
    cmake --install "$dir" --prefix "$dir/installed" >/dev/null
    if [ -n "$(find "$dir/installed" -type f 2>/dev/null)" ]; then
      find "$dir/installed" -type f
      fail "$from: q5util added install rules to its parent"
    fi
  done
}

absolute() { (cd "$1" && pwd); }
case "$1" in
  --system) system_packages "$(absolute "$2")" "$3" ;;
  --subproject) subproject "$(absolute "$2")" "$3" ;;
  *)
    build=$(absolute "$1")
    source=$(absolute "$2")
    shift 2
    installed_tree "$build" "$source" "$@"
    ;;
esac
echo "consumer: ok"
