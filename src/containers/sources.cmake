# SPDX-License-Identifier: MIT
list(APPEND Q5_SOURCES
  src/containers/status_texts.cpp
  src/containers/chained_list.cpp
  src/containers/chained_list_api.cpp
  src/containers/fifo.cpp
  src/containers/fifo_api.cpp)
