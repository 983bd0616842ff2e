# SPDX-License-Identifier: MIT
# Cross-build for 32-bit Windows with MinGW-w64 (posix threading flavour);
# test programs run under Wine (the 32-bit wine32 loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(Q5_CROSS_PREFIX i686-w64-mingw32-)
set(Q5_CROSS_SUFFIX -posix)
set(Q5_CROSS_ROOT /usr/i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
