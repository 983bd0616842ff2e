/* SPDX-License-Identifier: MIT */
// The log file: lines appended to one file by the threads and processes that
// share it, taking turns through a named semaphore derived from its path.
#pragma once

#include <cstdint>

#include "frame/platform/platform.h"
#include "q5util.h"

namespace q5::log {
inline constexpr std::size_t kNameSize = 260;  // 259 characters and the terminator
}  // namespace q5::log

// Apart from the file of the line being written, nothing changes between
// creation and destruction; that file is only touched by the holder of the
// path's lock, so threads sharing a handle take turns on it too.
struct LogFileRecord {
  char szAppName[q5::log::kNameSize];   // empty when the caller gave none
  char szFileName[q5::log::kNameSize];  // "debug.log" when the caller gave none
  std::uint32_t dwFlags;                // LOG_TO_FILE, LOG_TO_CONSOLE
  std::int32_t bTimeStamp;              // 1: lines begin with a time stamp
  q5::platform::PathLock* hSemaphore;
  std::uint32_t dwTimeOut;  // milliseconds; 0xFFFFFFFF without limit
  q5::platform::AppendTarget hFile;  // the log file, kept open between lines where allowed
};

namespace q5::log {

// The semaphore name of a stored path: the path followed by "LogSem", cut to
// 259 characters, every backslash replaced by '#'.
void MakeSemaphoreName(const char* fileName, char (&name)[kNameSize]) noexcept;

// A new log, its semaphore joined and, with LOG_TO_FILE, its file made sure
// to exist; null on failure (reported to the event log, except an exhausted
// heap).
LogFileRecord* CreateLog(const char* fileName, const char* appName, std::uint32_t timeOut,
                         std::uint32_t flags, std::int32_t timeStamp) noexcept;
// Drops the semaphore reference, closes a file kept open and frees the
// record; the lock is not given back and the file is left as it is.
void DestroyLog(LogFileRecord* log) noexcept;

// Appends one line: 0 when LOG_TO_FILE is set and the line did not reach the
// file whole (no lock in time, no open file, a failed write, no memory); 1
// otherwise.
int WriteLine(LogFileRecord& log, const char* label, const char* text) noexcept;

}  // namespace q5::log
