# SPDX-License-Identifier: MIT
# Command-line options and directory utilities.
list(APPEND Q5_SOURCES
  src/sys/cmdline_options.cpp
  src/sys/cmdline_options_api.cpp
  src/sys/dir_utils.cpp
  src/sys/dir_utils_api.cpp)
