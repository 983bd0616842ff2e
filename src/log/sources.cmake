# SPDX-License-Identifier: MIT
# The log file and the debug log.
list(APPEND Q5_SOURCES
  src/log/log_line.cpp
  src/log/log_report.cpp
  src/log/log_file.cpp
  src/log/log_api.cpp
  src/log/debug_log.cpp)
