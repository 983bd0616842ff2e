// SPDX-License-Identifier: MIT
// The lock of a log path on Windows: the system's own named semaphore,
// whose handle is the PathLock pointer.
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
HANDLE Handle(PathLock* sem) { return reinterpret_cast<HANDLE>(sem); }
}  // namespace

PathLock* PathLockOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockOpen)) return nullptr;
  return reinterpret_cast<PathLock*>(CreateSemaphoreA(nullptr, 1, 1, name));
}

void PathLockClose(PathLock* sem) noexcept { CloseHandle(Handle(sem)); }

uint32_t PathLockWait(PathLock* sem, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockWait)) return kWaitFailed;
  const DWORD result = WaitForSingleObject(Handle(sem), timeoutMs);
  if (result == WAIT_OBJECT_0) return kWaitTaken;
  if (result == WAIT_TIMEOUT) return kWaitTimeout;
  return kWaitFailed;
}

bool PathLockRelease(PathLock* sem) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockRelease)) return false;
  return ReleaseSemaphore(Handle(sem), 1, nullptr) != FALSE;
}

// The system's semaphore keeps no record: the file itself tells.
LineEnd* PathLockLineEnd(PathLock*) noexcept { return nullptr; }

}  // namespace q5::platform
