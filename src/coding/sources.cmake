# SPDX-License-Identifier: MIT
list(APPEND Q5_SOURCES
  src/coding/hamming.cpp
  src/coding/hamming_api.cpp
  src/coding/hamming_simd.cpp
  src/coding/crc16.cpp
  src/coding/crc16_api.cpp
  src/coding/pseudo_random.cpp
  src/coding/pseudo_random_api.cpp
  src/coding/pseudo_random_fused.cpp
  src/coding/pseudo_random_log.cpp
  src/coding/bit_string.cpp
  src/coding/bit_string_api.cpp)
