# SPDX-License-Identifier: MIT
# Cross-build for s390x Linux with Debian's cross compiler; test programs run
# under qemu-user with the target's libraries from /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(Q5_CROSS_PREFIX s390x-linux-gnu-)
set(Q5_CROSS_SUFFIX "")
set(Q5_CROSS_ROOT /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/CrossToolchain.cmake)
