// SPDX-License-Identifier: MIT
#include <windows.h>

#include <new>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
// Runs a recursive lock on a CRITICAL_SECTION built inside the object's own storage_, which must
// offer the 40 bytes and 8-byte alignment asserted here.
static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= 8);

// The launder gives a valid pointer to the object that the constructor's placement new made in
// these bytes.
CRITICAL_SECTION* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
}  // namespace

RecursiveLock::RecursiveLock() noexcept {
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(Section(storage_)); }

void RecursiveLock::Lock() noexcept { EnterCriticalSection(Section(storage_)); }

bool RecursiveLock::TryLock() noexcept { return TryEnterCriticalSection(Section(storage_)) != 0; }

void RecursiveLock::Unlock() noexcept { LeaveCriticalSection(Section(storage_)); }

}  // namespace q5::platform
