// SPDX-License-Identifier: MIT
// The exported log-file and debug-log functions over log_file.h and
// debug_log.h.
#include "log/debug_log.h"
#include "log/log_file.h"
#include "q5util.h"

extern "C" {

// Passes the C entry points on to the C++ log code, the handle being the record pointer itself;
// destroying and writing accept a null handle, while LogLock and LogUnlock read the record at once
// and need a live one.
LogFile LogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut,
                  uint32_t dwFlags, int32_t bTimeStamp) {
  return q5::log::CreateLog(szFileName, szAppName, dwTimeOut, dwFlags, bTimeStamp);
}

void LogDestroy(LogFile hLog) {
  if (hLog != nullptr) q5::log::DestroyLog(hLog);
}

// Waits on the same lock that WriteLine takes for its file, within the log's own time limit, and
// returns the wait's result unchanged.
uint32_t LogLock(LogFile hLog) {
  return q5::platform::PathLockWait(hLog->hSemaphore, hLog->dwTimeOut);
}

int LogUnlock(LogFile hLog) { return q5::platform::PathLockRelease(hLog->hSemaphore) ? 1 : 0; }

int Log(LogFile hLog, const char* szLabel, const char* szText) {
  return hLog != nullptr ? q5::log::WriteLine(*hLog, szLabel, szText) : 0;
}

DbgLog DbgLogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut,
                    uint32_t dwFlags, int32_t bTimeStamp, int32_t bEnabled) {
  return q5::log::CreateDebugLog(szFileName, szAppName, dwTimeOut, dwFlags, bTimeStamp, bEnabled);
}

void DbgLogDestroy(DbgLog hDbgLog) {
  if (hDbgLog != nullptr) q5::log::DestroyDebugLog(hDbgLog);
}

}  // extern "C"
