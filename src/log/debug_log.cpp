// SPDX-License-Identifier: MIT
// The debug log: a log file behind a switch set once, at creation. Switched
// off, the record owns no log.
#include "log/debug_log.h"

#include "frame/alloc.h"
#include "log/log_file.h"

namespace q5::log {

DbgLogRecord* CreateDebugLog(const char* fileName, const char* appName, std::uint32_t timeOut,
                             std::uint32_t flags, std::int32_t timeStamp,
                             std::int32_t enabled) noexcept {
  auto* debugLog = static_cast<DbgLogRecord*>(MemAlloc(sizeof(DbgLogRecord)));
  if (debugLog == nullptr) return nullptr;
  debugLog->bEnabled = enabled;
  debugLog->pLog = nullptr;
  if (enabled != 0) {
    debugLog->pLog = CreateLog(fileName, appName, timeOut, flags, timeStamp);
    if (debugLog->pLog == nullptr) {
      MemFree(debugLog);
      return nullptr;
    }
  }
  return debugLog;
}

void DestroyDebugLog(DbgLogRecord* debugLog) noexcept {
  if (debugLog->pLog != nullptr) DestroyLog(debugLog->pLog);
  MemFree(debugLog);
}

}  // namespace q5::log
