// SPDX-License-Identifier: MIT
// The time stamp, written without printf, against the format it stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log/log_line.h"

namespace {

TEST(LogStamp, AsItsFormat) {
  const q5::platform::LocalTime cases[] = {
      {2024, 1, 2, 3, 4, 5, 6},
      {1999, 12, 31, 23, 59, 59, 999},
      {2000, 10, 10, 10, 10, 10, 10},
      {999, 0, 0, 0, 0, 0, 0},
      {30827, 99, 100, 123, 7, 60, 1000},
      {4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u},
  };
  for (const auto& t : cases) {
    char expected[100];
    std::snprintf(expected, sizeof expected, "%02u/%02u/%02u %02u:%02u:%02u.%03u  ", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    char stamp[q5::log::kStampSize];
    const std::size_t n = q5::log::FormatStamp(t, stamp);
    EXPECT_EQ(std::string(stamp, n), expected);
  }
}

}  // namespace
