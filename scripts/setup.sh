#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs, with apt-get, whatever the build and the tests need and the
# machine lacks. Safe to run again: installed packages are skipped.
set -eu

packages="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine wine64 binutils-mingw-w64-x86-64 xvfb xdotool
  valgrind clang clang-14 libclang-rt-14-dev doxygen dpkg-dev file lintian groff-base man-db
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32:i386
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user abigail-tools diffoscope-minimal spin strace"
if [ "$#" -gt 0 ]; then packages="$packages $*"; fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  # wine32 (32-bit Windows programs) comes from the i386 architecture.
  case "$missing" in
    *:i386*)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi ;;
  esac
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
