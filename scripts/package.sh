#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds q5util the ways its users and packagers do and checks each result:
# plain Release builds with g++ and clang (the user's flags, no presets),
# add_subdirectory and FetchContent consumers, the static library for Linux
# and for Windows, the Debian packages (lintian, installed into this machine,
# the consumer built against /usr, purged again), the manual page and the
# Windows ZIP. Needs the windows preset built (scripts/test.sh does that
# first). Run as root for the package installation.
set -eu
cd "$(dirname "$0")/.."
# The modes of the files that cpack writes come from the umask; packages are
# made with dpkg-buildpackage's, so that they come out the same everywhere.
umask 022
source=$PWD
jobs=${Q5_JOBS:-8}
status=0

step() { echo "== $* =="; }
failed() {
  echo "package: FAILED: $*" >&2
  status=1
}

# configure DIR [CMAKE_ARGUMENT...] and build it; logs to DIR.log.
configure_and_build() {
  dir=$1
  shift
  rm -rf "$dir"
  if cmake -S . -B "$dir" -G Ninja "$@" >"$dir.log" 2>&1 && cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1; then
    return 0
  fi
  tail -40 "$dir.log"
  return 1
}

mkdir -p build
for compiler in gcc clang; do
  step "plain Release build and tests ($compiler)"
  dir=build/release-$compiler
  if [ "$compiler" = clang ]; then
    set -- -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  else
    set -- -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  fi
  if ! configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release "$@"; then
    failed "Release build ($compiler)"
  elif ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure >"$dir.test.log" 2>&1; then
    grep -E -A6 'Failure|FAILED|\*\*\*' "$dir.test.log" | head -80
    failed "tests of the Release build ($compiler)"
  fi
done

step "add_subdirectory and FetchContent consumers"
sh tests/consumer.sh --subproject . build/subproject || failed "add_subdirectory or FetchContent consumer"

step "static library (BUILD_SHARED_LIBS=OFF)"
if ! configure_and_build build/static -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DQ5UTIL_BUILD_TESTS=OFF -DQ5UTIL_WERROR=ON; then
  failed "static build"
elif ! sh tests/consumer.sh build/static .; then
  failed "consumer of the static library"
elif [ ! -f build/static/consumer-stage/lib/libq5util.a ] || ls build/static/consumer-stage/lib/libq5util.so* >/dev/null 2>&1; then
  failed "BUILD_SHARED_LIBS=OFF did not install libq5util.a alone"
fi

step "static library for Windows (BUILD_SHARED_LIBS=OFF)"
if ! configure_and_build build/windows-static -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DQ5UTIL_BUILD_TESTS=OFF -DQ5UTIL_WERROR=ON; then
  failed "static build for Windows"
elif ! CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
    sh tests/consumer.sh build/windows-static . "$source/cmake/mingw-w64.cmake"; then
  failed "consumer of the static library for Windows"
fi

# The Debian packages: prefix /usr with Debian's multiarch libdir, the static
# library beside the shared one.
step "Debian packages"
deb=build/deb
if ! configure_and_build $deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQ5UTIL_BUILD_STATIC=ON -DQ5UTIL_PACKAGE_DOCS=ON -DQ5UTIL_BUILD_TESTS=OFF -DQ5UTIL_WERROR=ON; then
  failed "package build"
else
  case $(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' $deb/CMakeCache.txt) in
    lib/*-linux-*) ;;
    *) failed "the /usr prefix did not choose a multiarch libdir" ;;
  esac
  # The staged tree of that layout, moved away from /usr.
  sh tests/consumer.sh $deb . || failed "consumer of the multiarch tree"

  step "manual page"
  if ! groff -man -ww -z $deb/q5util.1 >build/manual.log 2>&1 || [ -s build/manual.log ]; then
    cat build/manual.log
    failed "q5util.1 renders with warnings"
  fi

  step "cpack -G DEB and lintian"
  rm -f $deb/*.deb
  if ! (cd $deb && cpack -G DEB >cpack.log 2>&1); then
    cat $deb/cpack.log
    failed "cpack -G DEB"
  else
    for package in libq5util1 libq5util-dev q5util-tools; do
      [ -f $deb/${package}_*.deb ] || failed "no package $package"
    done
    if ! lintian --fail-on error --no-tag-display-limit $deb/*.deb >build/lintian.log 2>&1; then
      cat build/lintian.log
      failed "lintian reports errors"
    fi
    grep -E '^[EW]:' build/lintian.log || true
    # dpkg-shlibdeps gave the dependencies on the C and C++ runtimes.
    dpkg-deb -f $deb/libq5util1_*.deb Depends | grep -q 'libstdc++6' ||
      failed "libq5util1 does not depend on libstdc++6"
    dpkg-deb -f $deb/q5util-tools_*.deb Depends | grep -q 'libq5util1 (= ' ||
      failed "q5util-tools does not depend on libq5util1"

    step "dpkg -i, the consumer against /usr, dpkg -P"
    if [ "$(id -u)" -ne 0 ]; then
      echo "not root: the packages are not installed"
    elif dpkg-query -W libq5util1 >/dev/null 2>&1; then
      failed "libq5util1 is installed on this machine already; not touching it"
    else
      remove() { dpkg -P q5util-tools libq5util-dev libq5util1 >/dev/null; }
      trap remove EXIT
      if ! dpkg -i $deb/*.deb >build/dpkg.log 2>&1; then
        cat build/dpkg.log
        failed "dpkg -i"
      else
        sh tests/consumer.sh --system . $deb/system || failed "consumer of the installed packages"
        /usr/bin/q5util --version | grep -q "^q5util " || failed "q5util --version from /usr/bin"
        [ "$(man -w q5util 2>/dev/null)" = /usr/share/man/man1/q5util.1.gz ] || failed "man q5util finds no page"
      fi
      remove
      trap - EXIT
      for package in libq5util1 libq5util-dev q5util-tools; do
        if dpkg-query -W "$package" >/dev/null 2>&1; then failed "dpkg -P left $package behind"; fi
      done
    fi
  fi
fi

step "Windows ZIP"
win=build/windows
if [ ! -f $win/CPackConfig.cmake ]; then
  failed "no Windows build in $win (scripts/test.sh builds it first)"
else
  rm -f $win/*.zip
  if ! (cd $win && cpack -G ZIP >cpack.log 2>&1); then
    cat $win/cpack.log
    failed "cpack -G ZIP"
  else
    zip=$(ls $win/q5util-*.zip)
    cmake -E tar tf "$zip" | sed 's|^[^/]*/||' | sort >build/zip-contents.txt
    for file in bin/q5util.dll bin/q5util.exe lib/libq5util.dll.a include/q5util.h include/q5util.hpp \
        include/q5util_version.h lib/cmake/q5util/q5utilConfig.cmake lib/cmake/q5util/q5utilTargets.cmake \
        lib/pkgconfig/q5util.pc share/doc/q5util/LICENSE share/doc/q5util/CHANGELOG.md; do
      grep -qx "$file" build/zip-contents.txt || failed "the ZIP lacks $file"
    done
  fi
fi

exit $status
