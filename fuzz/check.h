/* SPDX-License-Identifier: MIT */
// The fuzz targets' assertion: names the failed condition, then aborts so
// that libFuzzer saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define Q5_CHECK(condition)                                                              \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
