// SPDX-License-Identifier: MIT
// The named semaphore of count 1 on Windows: the system's own named
// semaphore, whose handle is the NamedSemaphore pointer.
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
HANDLE Handle(NamedSemaphore* sem) { return reinterpret_cast<HANDLE>(sem); }
}  // namespace

NamedSemaphore* SemaphoreOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreOpen)) return nullptr;
  return reinterpret_cast<NamedSemaphore*>(CreateSemaphoreA(nullptr, 1, 1, name));
}

void SemaphoreClose(NamedSemaphore* sem) noexcept { CloseHandle(Handle(sem)); }

uint32_t SemaphoreWait(NamedSemaphore* sem, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreWait)) return kWaitFailed;
  const DWORD result = WaitForSingleObject(Handle(sem), timeoutMs);
  if (result == WAIT_OBJECT_0) return kWaitTaken;
  if (result == WAIT_TIMEOUT) return kWaitTimeout;
  return kWaitFailed;
}

bool SemaphoreRelease(NamedSemaphore* sem) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreRelease)) return false;
  return ReleaseSemaphore(Handle(sem), 1, nullptr) != FALSE;
}

// The system's semaphore keeps no record: the file itself tells.
LineEnd* SemaphoreLineEnd(NamedSemaphore*) noexcept { return nullptr; }

}  // namespace q5::platform
