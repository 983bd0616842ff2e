// The text of one log line: time stamp, application and label columns, the
// text, "\r\n".
#pragma once

#include <cstddef>

#include "frame/platform/platform.h"

namespace q5::log {

// "YYYY/MM/DD hh:mm:ss.fff  ": 25 characters for the years 1000 to 9999;
// the buffer holds the stamp of any values.
inline constexpr std::size_t kStampSize = 80;
std::size_t FormatStamp(const platform::LocalTime& time, char (&stamp)[kStampSize]) noexcept;

// The pieces of a line; stamp, app, label and text may each be empty, and
// label and text null.
struct LineParts {
  const char* stamp;
  std::size_t stampLen;
  const char* app;
  const char* label;
  const char* text;
};

// Number of characters of the line, "\r\n" included.
std::size_t LineLength(const LineParts& parts) noexcept;
// Writes exactly LineLength(parts) characters to out, without a terminator.
void FormatLine(const LineParts& parts, char* out) noexcept;

}  // namespace q5::log
