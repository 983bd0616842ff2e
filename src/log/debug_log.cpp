// SPDX-License-Identifier: MIT
// The exported debug-log functions: a log file behind a switch set once, at
// creation. Switched off, the record owns no log.
#include "frame/alloc.h"
#include "log/log_file.h"
#include "q5util.h"

extern "C" {

DbgLog DbgLogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut,
                    uint32_t dwFlags, int32_t bTimeStamp, int32_t bEnabled) {
  auto* dbg = static_cast<DbgLogRecord*>(q5::MemAlloc(sizeof(DbgLogRecord)));
  if (dbg == nullptr) return nullptr;
  dbg->bEnabled = bEnabled;
  dbg->pLog = nullptr;
  if (bEnabled != 0) {
    dbg->pLog = q5::log::CreateLog(szFileName, szAppName, dwTimeOut, dwFlags, bTimeStamp);
    if (dbg->pLog == nullptr) {
      q5::MemFree(dbg);
      return nullptr;
    }
  }
  return dbg;
}

void DbgLogDestroy(DbgLog hDbgLog) {
  if (hDbgLog == nullptr) return;
  if (hDbgLog->pLog != nullptr) q5::log::DestroyLog(hDbgLog->pLog);
  q5::MemFree(hDbgLog);
}

}  // extern "C"
