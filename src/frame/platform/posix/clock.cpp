// SPDX-License-Identifier: MIT
// Local time on POSIX.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "frame/platform/platform.h"
#include "frame/platform/posix/local_clock.h"

namespace q5::platform {
namespace {

// TZ as a thread last saw it. A value too long to keep counts as changed on
// every look.
class ZoneName {
 public:
  // Whether TZ is the value seen last; otherwise it becomes that value.
  bool Unchanged() noexcept {
    const char* tz = getenv("TZ");
    if (tz == nullptr) {
      const bool same = known_ && !set_;
      known_ = true;
      set_ = false;
      return same;
    }
    const std::size_t n = std::strlen(tz);
    const bool same = known_ && set_ && n == length_ && std::memcmp(tz, value_, n) == 0;
    if (same) return true;
    known_ = n < sizeof value_;
    set_ = true;
    length_ = n;
    if (known_) std::memcpy(value_, tz, n);
    return false;
  }

  // The next look counts as a change.
  void Forget() noexcept { known_ = false; }

 private:
  bool known_ = false;  // a value was seen, and kept
  bool set_ = false;    // TZ was set
  std::size_t length_ = 0;
  char value_[256] = {};
};

struct SecondCache {
  ZoneName zone;
  time_t second = 0;
  bool valid = false;
  tm local{};
  // ZoneFrom's answer for `aheadSecond`.
  time_t aheadSecond = 0;
  bool aheadValid = false;
  ZoneAhead ahead{};
};

// Per thread: the cache is read and written by its own thread only.
thread_local SecondCache tCache;

// Drops what was made under another TZ, after the C library read it again.
// The C library serializes tzset() by a lock of its own, which tools such as
// ThreadSanitizer do not see; this one keeps this library's calls apart in
// their sight too. A thread that finds it taken leaves the reading to the
// thread inside and looks again at its next line, so nothing ever waits on
// it (a child forked while a thread held it reads TZ no more, and keeps
// the zone it had).
void CheckZone(SecondCache& c) noexcept {
  if (c.zone.Unchanged()) return;
  static std::mutex reading;
  std::unique_lock<std::mutex> hold(reading, std::try_to_lock);
  if (hold.owns_lock()) {
    tzset();
  } else {
    c.zone.Forget();  // look again at the next line
  }
  c.valid = false;
  c.aheadValid = false;
}

LocalTime FromTm(const tm& t, long nanoseconds) noexcept {
  return LocalTime{static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                   static_cast<unsigned>(t.tm_mday),        static_cast<unsigned>(t.tm_hour),
                   static_cast<unsigned>(t.tm_min),         static_cast<unsigned>(t.tm_sec),
                   static_cast<unsigned>(nanoseconds / 1000000)};
}

// The local time's distance from UTC at t, in this process.
std::int32_t UtcOffsetAt(time_t t) noexcept {
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace

LocalTime LocalTimeAt(const timespec& now) noexcept {
  SecondCache& c = tCache;
  CheckZone(c);
  if (!c.valid || c.second != now.tv_sec) {
    c.valid = localtime_r(&now.tv_sec, &c.local) != nullptr;
    c.second = now.tv_sec;
    if (!c.valid) c.local = tm{};
  }
  return FromTm(c.local, now.tv_nsec);
}

LocalTime ShiftedTime(const timespec& now, std::int32_t offset) noexcept {
  using namespace std::chrono;
  const std::int64_t local = static_cast<std::int64_t>(now.tv_sec) + offset;
  const sys_days day = floor<days>(sys_seconds{seconds{local}});
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{sys_seconds{seconds{local}} - day};
  return LocalTime{static_cast<unsigned>(static_cast<int>(date.year())),
                   static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()),
                   static_cast<unsigned>(time.hours().count()),
                   static_cast<unsigned>(time.minutes().count()),
                   static_cast<unsigned>(time.seconds().count()),
                   static_cast<unsigned>(now.tv_nsec / 1000000)};
}

ZoneAhead ZoneFrom(time_t now) noexcept {
  SecondCache& c = tCache;
  CheckZone(c);
  if (c.aheadValid && c.aheadSecond == now) return c.ahead;
  constexpr time_t kAhead = 86400;
  ZoneAhead z{UtcOffsetAt(now), UtcOffsetAt(now + kAhead), INT64_MAX};
  if (z.after != z.before) {
    time_t same = now;
    time_t changed = now + kAhead;
    while (changed - same > 1) {
      const time_t middle = same + (changed - same) / 2;
      (UtcOffsetAt(middle) == z.before ? same : changed) = middle;
    }
    z.change = static_cast<std::int64_t>(changed);
    z.after = UtcOffsetAt(changed);
  }
  c.aheadSecond = now;
  c.aheadValid = true;
  c.ahead = z;
  return z;
}

LocalTime Now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeAt(now);
}

}  // namespace q5::platform
