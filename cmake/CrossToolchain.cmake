# SPDX-License-Identifier: MIT
# The common part of the cross toolchain files: the including file sets
# CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and Q5_CROSS_PREFIX (the
# compilers' prefix, such as aarch64-linux-gnu-) and Q5_CROSS_ROOT (the
# target's sysroot); Windows programs run under Wine, Linux ones under
# qemu-user with the target's libraries.
set(CMAKE_C_COMPILER ${Q5_CROSS_PREFIX}gcc${Q5_CROSS_SUFFIX})
set(CMAKE_CXX_COMPILER ${Q5_CROSS_PREFIX}g++${Q5_CROSS_SUFFIX})
set(CMAKE_FIND_ROOT_PATH ${Q5_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)  # packages from CMAKE_PREFIX_PATH too
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CMAKE_RC_COMPILER ${Q5_CROSS_PREFIX}windres)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${Q5_CROSS_ROOT})
endif()
