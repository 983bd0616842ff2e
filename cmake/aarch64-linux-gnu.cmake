# SPDX-License-Identifier: MIT
# Cross-build for aarch64 Linux with Debian's cross compiler; test programs run
# under qemu-user with the target's libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(Q5_CROSS_PREFIX aarch64-linux-gnu-)
set(Q5_CROSS_SUFFIX "")
set(Q5_CROSS_ROOT /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
