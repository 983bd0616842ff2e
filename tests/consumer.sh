#!/bin/sh
# Installs the built library into a staging prefix, then builds and runs the
# consumer project against it twice: through the CMake package and through
# pkg-config, with the build's compilers; programs run under the build's
# emulator (Wine, qemu-user) when it has one.
# Usage: consumer.sh BUILD_DIR SOURCE_DIR CC CXX [TOOLCHAIN_FILE [EMULATOR...]]
set -eu
build=$1
source=$2
cc=$3
cxx=$4
toolchain=${5:-}
shift 4
if [ "$#" -gt 0 ]; then shift; fi
emulator="$*"
stage=$build/consumer-stage
work=$build/consumer-work
rm -rf "$stage" "$work"
cmake --install "$build" --prefix "$stage" >/dev/null

windows=false
exe=""
if [ -e "$stage/bin/q5util.dll" ]; then windows=true; exe=.exe; fi

run() {
  if $windows; then
    cp "$stage/bin/q5util.dll" "$(dirname "$1")/"
    "$source/scripts/wine-run.sh" "$1"
  else
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH="$stage/lib" $emulator "$1"
  fi
}

# CMake package.
set -- -S "$source/examples/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage"
if [ -n "$toolchain" ]; then set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"; fi
cmake "$@" >/dev/null
cmake --build "$work/cmake" >/dev/null
run "$work/cmake/consumer$exe"
run "$work/cmake/consumer_cxx$exe"

# pkg-config.
mkdir -p "$work/pkg"
export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
flags=$(pkg-config --cflags --libs q5util)
# shellcheck disable=SC2086
"$cc" -std=c99 -o "$work/pkg/consumer$exe" "$source/examples/consumer/main.c" $flags
run "$work/pkg/consumer$exe"
if $windows; then
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -static-libgcc -static-libstdc++ -o "$work/pkg/consumer_cxx.exe" \
    "$source/examples/consumer/main.cpp" $flags
  # The threads runtime of MinGW's C++ library ships beside the program.
  cp "$("$cxx" -print-file-name=libwinpthread-1.dll)" "$work/pkg/"
else
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -o "$work/pkg/consumer_cxx" "$source/examples/consumer/main.cpp" $flags
fi
run "$work/pkg/consumer_cxx$exe"
