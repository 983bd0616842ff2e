// SPDX-License-Identifier: MIT
#include "log/log_file.h"

#include <cstring>
#include <new>

#include "frame/alloc.h"
#include "log/log_line.h"
#include "log/log_report.h"

namespace q5::log {
namespace {
// Copies at most 259 characters and terminates; null gives an empty text.
void StoreName(const char* text, char (&out)[kNameSize]) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < kNameSize - 1 && text[n] != '\0') ++n;
    std::memcpy(out, text, n);
  }
  out[n] = '\0';
}

// Room for a time stamp and the 2047 characters that lines usually keep
// within; a longer line is built on the heap.
constexpr std::size_t kLineBufferSize = kStampSize + 2048;

static_assert(kStampSize == platform::kStampRoom);

std::size_t WriteStamp(const platform::LocalTime& time, char* out) {
  char stamp[kStampSize];
  const std::size_t length = FormatStamp(time, stamp);
  std::memcpy(out, stamp, length);
  return length;
}
}  // namespace

void MakeSemaphoreName(const char* fileName, char (&name)[kNameSize]) noexcept {
  static constexpr char kSuffix[] = "LogSem";
  std::size_t n = 0;
  for (; n < kNameSize - 1 && fileName[n] != '\0'; ++n) name[n] = fileName[n];
  for (std::size_t i = 0; n < kNameSize - 1 && kSuffix[i] != '\0'; ++i, ++n) name[n] = kSuffix[i];
  name[n] = '\0';
  for (char* p = name; *p != '\0'; ++p) {
    if (*p == '\\') *p = '#';
  }
}

LogFileRecord* CreateLog(const char* fileName, const char* appName, std::uint32_t timeOut,
                         std::uint32_t flags, std::int32_t timeStamp) noexcept {
  auto* log = static_cast<LogFileRecord*>(MemAlloc(sizeof(LogFileRecord)));
  if (log == nullptr) return nullptr;
  StoreName(appName, log->szAppName);
  StoreName(fileName != nullptr && fileName[0] != '\0' ? fileName : "debug.log", log->szFileName);
  log->dwFlags = flags;
  log->bTimeStamp = timeStamp;
  log->dwTimeOut = timeOut;
  new (&log->hFile) platform::AppendTarget{};

  char semaphoreName[kNameSize];
  MakeSemaphoreName(log->szFileName, semaphoreName);
  log->hSemaphore = platform::PathLockOpen(semaphoreName);
  if (log->hSemaphore == nullptr) {
    ReportSemaphoreFailure(semaphoreName);
    MemFree(log);
    return nullptr;
  }
  if ((flags & LOG_TO_FILE) != 0 && !platform::PathExists(log->szFileName) &&
      !platform::CreateFileIfAbsent(log->szFileName)) {
    ReportCreateFailure(*log);
    DestroyLog(log);
    return nullptr;
  }
  return log;
}

void DestroyLog(LogFileRecord* log) noexcept {
  platform::CloseTarget(log->hFile);
  platform::PathLockClose(log->hSemaphore);
  MemFree(log);
}

int WriteLine(LogFileRecord& log, const char* label, const char* text) noexcept {
  const bool toFile = (log.dwFlags & LOG_TO_FILE) != 0;
  const bool toConsole = (log.dwFlags & LOG_TO_CONSOLE) != 0;

  // Everything but the time stamp is built before the lock is taken, behind
  // room for the stamp, so that the lock is held no longer than needed.
  const LineTail tail{log.szAppName, label, text};
  const std::size_t tailLength = TailLength(tail);
  char buffer[kLineBufferSize];
  char* line = buffer;
  if (tailLength > sizeof buffer - kStampSize) {
    line = static_cast<char*>(MemAlloc(kStampSize + tailLength));
    if (line == nullptr) {
      // Too long for the buffer and no memory to build it: the line is
      // written nowhere, a line meant for the file is reported, and the
      // caller is told.
      if (toFile) ReportWriteFailure(log, platform::kErrNoMemory);
      return 0;
    }
  }
  FormatTail(tail, line + kStampSize);

  platform::PendingLine pending{line + kStampSize, tailLength, log.bTimeStamp == 1, WriteStamp,
                                nullptr, 0};
  const platform::LineResult result = platform::AppendUnderLock(
      log.hSemaphore, log.hFile, log.szFileName, log.dwTimeOut, toFile, pending);
  switch (result.status) {
    case platform::LineStatus::kWritten:
      break;
    case platform::LineStatus::kNotLocked:
    case platform::LineStatus::kOpenFailed:
      ReportOpenFailure(log);
      break;
    case platform::LineStatus::kSeekFailed:
      ReportSeekFailure(log, result.error);
      break;
    case platform::LineStatus::kWriteFailed:
      ReportWriteFailure(log, result.error);
      break;
  }
  // The console copy comes after the lock is given back: a stalled or closed
  // standard output never holds up the other writers.
  if (toConsole) platform::WriteStdout(pending.start, pending.length);
  if (line != buffer) MemFree(line);
  return toFile && result.status != platform::LineStatus::kWritten ? 0 : 1;
}

}  // namespace q5::log
