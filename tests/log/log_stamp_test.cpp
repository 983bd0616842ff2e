// SPDX-License-Identifier: MIT
// The time stamp, written without printf, against the format it stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "log/log_line.h"
#include "log/log_support.h"
#include "q5util.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// The local date and time now, as a stamp writes it (without its spaces).
std::string LocalNow() {
  char text[64];
#ifdef _WIN32
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
#else
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000);
#endif
  return text;
}

TEST(LogStamp, IsTheLocalTimeOfTheCall) {
#ifndef _WIN32
  // A zone five and a half hours east of UTC, so that UTC does not pass.
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved != nullptr ? saved : "";
  setenv("TZ", "XYZ-5:30", 1);
  tzset();
#endif
  q5test::TempDir dir;
  const std::string path = dir / "stamp.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 1);
  ASSERT_NE(log, nullptr);
  const std::string before = LocalNow();
  EXPECT_EQ(Log(log, nullptr, "now"), 1);
  const std::string after = LocalNow();
  LogDestroy(log);
  const std::string stamp = q5test::ReadFile(path).substr(0, 23);
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
#ifndef _WIN32
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

}  // namespace
