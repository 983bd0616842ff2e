// SPDX-License-Identifier: MIT
// Child process of the Windows lock-holder tests, through the shipped DLL.
//   hold <path>          takes the lock, says "locked", waits to be terminated
//   leave <path>         takes the lock, says "locked", ends without LogUnlock
//   unlock <path>        gives back the lock that another process took
//   log <path> <ms>      logs one line through a new handle with that time-out
// The exit status: 0 done, 1 bad arguments, 2 no lock, 3 the line failed,
// 4 LogUnlock failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "q5util.h"

namespace {

LogFile Locked(const char* path) {
  LogFile log = LogCreate(path, "holder", 0xFFFFFFFFu, LOG_TO_FILE, 0);
  if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return nullptr;
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  return log;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 2 ? argv[1] : "";
  if (std::strcmp(mode, "hold") == 0 && argc == 3) {
    if (Locked(argv[2]) == nullptr) return 2;
    for (;;) Sleep(INFINITE);
  }
  if (std::strcmp(mode, "leave") == 0 && argc == 3) {
    // The process ends with the lock taken and the handle open: the system
    // closes it.
    if (Locked(argv[2]) == nullptr) return 2;
    ExitProcess(0);
  }
  if (std::strcmp(mode, "unlock") == 0 && argc == 3) {
    LogFile log = LogCreate(argv[2], nullptr, 0, 0, 0);
    if (log == nullptr) return 2;
    const int result = LogUnlock(log) != 0 ? 0 : 4;
    LogDestroy(log);
    return result;
  }
  if (std::strcmp(mode, "log") == 0 && argc == 4) {
    LogFile log =
        LogCreate(argv[2], nullptr, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                  LOG_TO_FILE, 0);
    if (log == nullptr) return 2;
    const int result = Log(log, nullptr, "from a new process") == 1 ? 0 : 3;
    LogDestroy(log);
    return result;
  }
  return 1;
}
