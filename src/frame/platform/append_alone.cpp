// SPDX-License-Identifier: MIT
#include "frame/platform/append_alone.h"

#include <cstring>

namespace q5::platform {

void StampLine(PendingLine& line, const LocalTime& time) noexcept {
  char* start = line.tail;
  if (line.stamped) {
    char stamp[kStampRoom];
    const std::size_t length = line.stamp(time, stamp);
    start -= length;
    std::memcpy(start, stamp, length);
  }
  line.start = start;
  line.length = static_cast<std::size_t>(line.tail - start) + line.tailLength;
}

void StampLineNow(PendingLine& line) noexcept { StampLine(line, line.stamped ? Now() : LocalTime{}); }

LineResult AppendAlone(PathLock* lock, AppendTarget& target, const char* path,
                       std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept {
  const bool locked = PathLockWait(lock, timeoutMs) == kWaitTaken;
  // Without the lock the file is not touched: it belongs to the holder.
  const bool open = locked && toFile && OpenTarget(target, path);
  const int openError = open ? 0 : LastError();
  // The time is read with the lock held and the file open, so that the stamps
  // in a file follow the order of its lines.
  StampLineNow(line);
  LineResult result{LineStatus::kWritten, 0};
  if (toFile && !open) {
    result = {locked ? LineStatus::kOpenFailed : LineStatus::kNotLocked, openError};
  } else if (toFile) {
    const AppendResult appended =
        AppendLine(target, line.start, line.length, PathLockLineEnd(lock));
    if (appended != AppendResult::kWritten) {
      result = {appended == AppendResult::kSeekFailed ? LineStatus::kSeekFailed
                                                      : LineStatus::kWriteFailed,
                LastError()};
    }
    EndLine(target);
  }
  if (locked) PathLockRelease(lock);
  return result;
}

}  // namespace q5::platform
