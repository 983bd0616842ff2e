/* SPDX-License-Identifier: MIT */
// The plain way of appending a line under its path's lock, on any system:
// take the lock, open, stamp, append, give back.
#pragma once

#include "frame/platform/platform.h"

namespace q5::platform {

// Puts the stamp of `time` (if the line has one) before the line's tail and
// sets its start and length.
void StampLine(PendingLine& line, const LocalTime& time) noexcept;
// The same with the time now, read only for a stamped line.
void StampLineNow(PendingLine& line) noexcept;

// AppendUnderLock for a writer that writes its line itself.
LineResult AppendAlone(PathLock* lock, AppendTarget& target, const char* path,
                       std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept;

}  // namespace q5::platform
