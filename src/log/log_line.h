/* SPDX-License-Identifier: MIT */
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

// The part of a line after its time stamp: application and label columns,
// text and "\r\n". Any of app, label and text may be empty; label and text
// may be null.
struct LineTail {
  const char* app;
  const char* label;
  const char* text;
};

// Number of characters of the tail, "\r\n" included.
std::size_t TailLength(const LineTail& tail) noexcept;
// Writes exactly TailLength(tail) characters to out, without a terminator.
void FormatTail(const LineTail& tail, char* out) noexcept;

}  // namespace q5::log
