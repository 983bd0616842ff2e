#!/bin/sh
# Installs the built library into a staging prefix, then builds and runs the
# consumer project against it twice: through the CMake package and through
# pkg-config.  Usage: consumer.sh BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE]
set -eu
build=$1
source=$2
toolchain=${3:-}
stage=$build/consumer-stage
work=$build/consumer-work
rm -rf "$stage" "$work"
cmake --install "$build" --prefix "$stage" >/dev/null

run() {
  if [ -n "$toolchain" ]; then
    cp "$stage/bin/q5util.dll" "$(dirname "$1")/"
    "$source/scripts/wine-run.sh" "$1"
  else
    LD_LIBRARY_PATH="$stage/lib" "$1"
  fi
}

# CMake package.
set -- -S "$source/examples/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage"
if [ -n "$toolchain" ]; then set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"; fi
cmake "$@" >/dev/null
cmake --build "$work/cmake" >/dev/null
run "$work/cmake/consumer$( [ -n "$toolchain" ] && echo .exe)"
run "$work/cmake/consumer_cxx$( [ -n "$toolchain" ] && echo .exe)"

# pkg-config.
mkdir -p "$work/pkg"
export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
flags=$(pkg-config --cflags --libs q5util)
if [ -n "$toolchain" ]; then
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-gcc-posix -std=c99 -o "$work/pkg/consumer.exe" "$source/examples/consumer/main.c" $flags
  run "$work/pkg/consumer.exe"
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-g++-posix -std=c++20 -static-libgcc -static-libstdc++ -o "$work/pkg/consumer_cxx.exe" \
    "$source/examples/consumer/main.cpp" $flags
  # The threads runtime of MinGW's C++ library ships beside the program.
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)" "$work/pkg/"
  run "$work/pkg/consumer_cxx.exe"
else
  # shellcheck disable=SC2086
  cc -std=c99 -o "$work/pkg/consumer" "$source/examples/consumer/main.c" $flags
  run "$work/pkg/consumer"
  # shellcheck disable=SC2086
  c++ -std=c++20 -o "$work/pkg/consumer_cxx" "$source/examples/consumer/main.cpp" $flags
  run "$work/pkg/consumer_cxx"
fi
