/* SPDX-License-Identifier: MIT */
// Local time for log stamps, cheap enough for every line.
//
// Each thread keeps the local time of the last second it turned into one,
// and the value of TZ it was made under: a line in the same second and zone
// needs no conversion (localtime_r takes a process-wide lock in the C
// library). A new second is converted afresh, so that a change of the
// zone's offset (summer time) shows from its first second on; a changed TZ
// makes the C library read the zone again (tzset) before that.
#pragma once

#include <time.h>

#include <cstdint>

#include "frame/platform/platform.h"

namespace q5::platform {

// The local time of a clock reading (CLOCK_REALTIME).
LocalTime LocalTimeAt(const timespec& now) noexcept;

// The time of day and date that a UTC reading shows at `offset` seconds
// east of UTC, with no look at the zone.
LocalTime ShiftedTime(const timespec& now, std::int32_t offset) noexcept;

// The zone from `now` on: its UTC offset now and, should it change within a
// day, when (the first second of the new offset) and to what; `change` is
// INT64_MAX when it does not.
struct ZoneAhead {
  std::int32_t before;
  std::int32_t after;
  std::int64_t change;
};
ZoneAhead ZoneFrom(time_t now) noexcept;

}  // namespace q5::platform
