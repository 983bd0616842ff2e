// SPDX-License-Identifier: MIT
// The time stamp, written without printf, against the format it stands for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// A zone five and a half hours east of UTC while it lives, so that a stamp
// in UTC would show; on Windows the system's zone.
class EastOfUtc {
 public:
  EastOfUtc() {
#ifndef _WIN32
    const char* saved = std::getenv("TZ");
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
    setenv("TZ", "XYZ-5:30", 1);
    tzset();
#endif
  }
  ~EastOfUtc() {
#ifndef _WIN32
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  EastOfUtc(const EastOfUtc&) = delete;
  EastOfUtc& operator=(const EastOfUtc&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(LogStamp, IsTheLocalTimeOfTheCall) {
  const EastOfUtc zone;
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
}

// The console copy of a line that did not get the lock (held through
// another handle past the time-out) is stamped with the local time of the
// call all the same: of a handle that has not written to the file yet, and
// of one that has, whose line waits for the holder until it gives up.
TEST(LogStamp, ConsoleCopyOfALineWithoutTheLockIsStampedNow) {
  const EastOfUtc zone;
  q5test::EventReceiver events;
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "a handle that has written" : "a new handle");
    q5test::TempDir dir;
    const std::string path = dir / "held.log";
    LogFile log = LogCreate(path.c_str(), "app", 50, LOG_TO_FILE | LOG_TO_CONSOLE, 1);
    LogFile holder = LogCreate(path.c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(holder, nullptr);
    q5test::StdoutCapture console;
    if (written) {
      ASSERT_EQ(Log(log, nullptr, "first"), 1);
    }
    const std::string fileBefore = q5test::ReadFile(path);
    // Held by another thread, which gives the lock back once the line is
    // done, or at the latest after a while.
    std::promise<bool> taken;
    std::promise<void> done;
    auto held = std::async(std::launch::async, [&] {
      taken.set_value(LogLock(holder) == LOG_LOCK_TAKEN);
      done.get_future().wait_for(std::chrono::seconds(10));
      return LogUnlock(holder) != 0;
    });
    ASSERT_TRUE(taken.get_future().get());
    const std::string before = LocalNow();
    EXPECT_EQ(Log(log, "label", "not locked"), 0);
    const std::string after = LocalNow();
    done.set_value();
    EXPECT_TRUE(held.get());
    const std::string out = console.Take();
    LogDestroy(holder);
    LogDestroy(log);

    const std::string tail = "app          label        not locked\r\n";
    // The copy of the first line, when there is one, is the file's.
    ASSERT_GE(out.size(), fileBefore.size());
    EXPECT_EQ(out.substr(0, fileBefore.size()), fileBefore);
    const std::string copy = out.substr(fileBefore.size());
    ASSERT_EQ(copy.size(), 25 + tail.size()) << copy;
    EXPECT_EQ(copy.substr(23, 2), "  ");
    EXPECT_EQ(copy.substr(25), tail);
    const std::string stamp = copy.substr(0, 23);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(q5test::ReadFile(path), fileBefore);
    EXPECT_EQ(events.Take(), std::vector<std::string>{"Could not open log file: " + path +
                                                      " from application name: app"});
  }
}

#ifndef _WIN32
// TZ while it lives, then TZ as it was (with tzset() both times).
class ZoneSetting {
 public:
  ZoneSetting() {
    const char* saved = std::getenv("TZ");
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
  }
  ~ZoneSetting() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneSetting(const ZoneSetting&) = delete;
  ZoneSetting& operator=(const ZoneSetting&) = delete;
  // Sets TZ; with `announce` the program also calls tzset(), as the C
  // library asks of a program that changes TZ.
  static void Set(const std::string& zone, bool announce) {
    setenv("TZ", zone.c_str(), 1);
    if (announce) tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// A stamp's date and time (without its spaces) of the UTC moment `utc` at
// `offset` seconds east of UTC, computed without the C library's zones.
std::string StampAt(double utc, long offset) {
  const double shifted = utc + static_cast<double>(offset);
  const auto whole = static_cast<time_t>(std::floor(shifted));
  const auto ms = static_cast<int>((shifted - static_cast<double>(whole)) * 1000);
  tm t{};
  gmtime_r(&whole, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
  return text;
}

// Logs one stamped line and checks that its stamp is the time of the call
// at `offset` seconds east of UTC.
void ExpectStampAtOffset(LogFile log, const std::string& path, const char* text, long offset) {
  const std::string before = StampAt(q5test::RealNow(), offset);
  ASSERT_EQ(Log(log, nullptr, text), 1);
  const std::string after = StampAt(q5test::RealNow(), offset);
  const std::string tail = std::string(text) + "\r\n";
  const std::string file = q5test::ReadFile(path);
  ASSERT_GE(file.size(), 25 + tail.size());
  ASSERT_EQ(file.substr(file.size() - tail.size()), tail) << file;
  const std::string stamp = file.substr(file.size() - tail.size() - 25, 23);
  EXPECT_LE(before, stamp) << text << " at UTC" << std::showpos << static_cast<double>(offset) / 3600 << " h";
  EXPECT_LE(stamp, after) << text << " at UTC" << std::showpos << static_cast<double>(offset) / 3600 << " h";
}

// Sleeps until just after the next second begins.
void SleepToNextSecond() {
  const double now = q5test::RealNow();
  std::this_thread::sleep_for(std::chrono::duration<double>(std::ceil(now) - now + 0.005));
}

// Two lines of one handle within one second, TZ changed between them: the
// second line's stamp shows the new zone, whether or not the program told
// the C library (tzset).
TEST(LogStamp, FollowsAChangeOfTzAtOnce) {
  const ZoneSetting restore;
  for (const bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "TZ set and tzset() called" : "TZ set alone");
    q5test::TempDir dir;
    const std::string path = dir / "zone.log";
    ZoneSetting::Set("XYZ-5:30", true);
    LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 1);
    ASSERT_NE(log, nullptr);
    SleepToNextSecond();
    ExpectStampAtOffset(log, path, "east", 5 * 3600 + 1800);
    ZoneSetting::Set("ABC+4", announce);
    ExpectStampAtOffset(log, path, "west", -4 * 3600);
    ZoneSetting::Set("XYZ-5:30", announce);
    ExpectStampAtOffset(log, path, "east again", 5 * 3600 + 1800);
    LogDestroy(log);
  }
}

// Summer time begins between two lines of one handle: the first line after
// the change shows the new offset.
TEST(LogStamp, FollowsSummerTimeFromItsFirstSecond) {
  const ZoneSetting restore;
  q5test::TempDir dir;
  const std::string path = dir / "summer.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 1);
  ASSERT_NE(log, nullptr);
  SleepToNextSecond();
  const auto change = static_cast<time_t>(std::ceil(q5test::RealNow()));
  ZoneSetting::Set(q5test::ZoneChangingAt(change), true);
  ExpectStampAtOffset(log, path, "winter", 3600);
  ExpectStampAtOffset(log, path, "still winter", 3600);
  ASSERT_LT(q5test::RealNow(), static_cast<double>(change)) << "too slow to log before the change";
  std::this_thread::sleep_for(
      std::chrono::duration<double>(static_cast<double>(change) - q5test::RealNow() + 0.002));
  ExpectStampAtOffset(log, path, "summer", 7200);
  LogDestroy(log);
}
#endif

}  // namespace
