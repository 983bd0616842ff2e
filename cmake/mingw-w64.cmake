# SPDX-License-Identifier: MIT
# Cross-build for 64-bit Windows with MinGW-w64 (posix threading flavour);
# test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(Q5_CROSS_PREFIX x86_64-w64-mingw32-)
set(Q5_CROSS_SUFFIX -posix)
set(Q5_CROSS_ROOT /usr/x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
