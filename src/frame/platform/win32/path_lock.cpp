// SPDX-License-Identifier: MIT
// The lock of a log path on Windows: the system's named semaphore of count
// 1, with a record of its holder beside it, so that a waiter can take over
// the lock of a holder whose process has ended.
//
// The record is one 64-bit word in a small named section (a page of the
// paging file), named from the semaphore's name: 0 when nobody is recorded,
// else the holder's identity, its process id in the low half and the low 32
// bits of its creation time (a FILETIME) in the high half. The creation time
// tells the process from a later one that was given the same id.
//
// Taking: a taken wait of the semaphore, then the taker stores its identity.
// A free lock thus costs one wait and one store into the mapped page.
// Giving back, from any thread or any process of the user: the record is
// cleared first, then the semaphore's count raised. A waiter waits in slices
// (10 ms, doubling up to 100 ms, the last one ending at its deadline); after
// each slice that timed out it reads the record, and when that names a
// process that has ended, it swaps the record from that value to its own
// identity; a successful swap makes it the holder (the count stays 0).
//
// Why no two processes hold the lock at once. Every give-back clears the
// record before it raises the count, and only a holder writes a record, so
// the record is 0 whenever the lock is free, and when a waiter takes the
// lock through the semaphore it finds 0 there until it stores its own
// identity. In that moment a waiter that looks at the record finds nobody
// to take over. A record that names a dead process therefore means that
// this process held the lock when it died and that nobody gave it back
// since: the swap succeeds only against that very value, so of several
// waiters one takes over, and a give-back that cleared the record first
// makes the swap fail (the waiter then takes the freed semaphore). A dead
// process never writes again, so the value cannot come back (no ABA). This
// rests on every give-back following the take it gives back, as LogUnlock
// after LogLock does; a partner that gives back a dead holder's lock after a
// waiter has taken it over gives back the waiter's, as two give-backs would.
//
// What it cannot tell (the lock then stays taken, as without the record,
// until a LogUnlock or until every handle of the path is closed): a holder
// that dies between its taken wait and storing its identity, or between
// clearing the record and raising the count; a holder that is alive to the
// system but cannot be looked at (access denied), or whose process ended
// with exit code STILL_ACTIVE while another process keeps its process
// object. What the system calls do here (OpenProcess failing with
// ERROR_INVALID_PARAMETER for an id of no process, the creation time of
// another process, a terminated process's exit code) was tested under Wine,
// not on Windows itself.
//
// The semaphore is opened before the section and closed after it, so that
// the section lives only while the semaphore does: a new semaphore (free)
// never finds an old record.
#include <windows.h>

#include <cstdio>
#include <new>

#include "frame/alloc.h"
#include "frame/platform/platform.h"

namespace q5::platform {

struct PathLock {
  HANDLE semaphore;
  HANDLE section;
  volatile LONG64* record;  // the mapped word
  LONG64 identity;          // this process's record, made at open
};

namespace {

constexpr DWORD kFirstCheckMs = 10;
constexpr DWORD kLastCheckMs = 100;
constexpr char kRecordPrefix[] = "q5util-holder-";

// FNV-1a over 128 bits, in two 64-bit halves (no 128-bit type on 32-bit
// targets): distinct names never meet in practice.
void RecordName(const char* text, char (&out)[sizeof kRecordPrefix + 32]) {
  std::uint64_t hi = 0x6c62272e07bb0142ull;
  std::uint64_t lo = 0x62b821756295c58dull;
  for (const char* p = text; *p != '\0'; ++p) {
    lo ^= static_cast<unsigned char>(*p);
    // Times the prime 2^88 + 0x13B, modulo 2^128.
    constexpr std::uint64_t kLow = 0x13B;
    const std::uint64_t low0 = (lo & 0xFFFFFFFFu) * kLow;
    const std::uint64_t low1 = (lo >> 32) * kLow + (low0 >> 32);
    const std::uint64_t newLo = (low1 << 32) | (low0 & 0xFFFFFFFFu);
    hi = hi * kLow + (low1 >> 32) + (lo << 24);
    lo = newLo;
  }
  std::snprintf(out, sizeof out, "%s%016llx%016llx", kRecordPrefix,
                static_cast<unsigned long long>(hi), static_cast<unsigned long long>(lo));
}

LONG64 Identity(DWORD pid, std::uint32_t created) {
  return static_cast<LONG64>((static_cast<std::uint64_t>(created) << 32) | pid);
}

LONG64 Load(volatile LONG64* word) { return InterlockedCompareExchange64(word, 0, 0); }

// True when the process that the record names has ended: no process has its
// id, or it has ended, or the one that has it was created at another time. A
// creation time of 0 is unknown: the id alone decides then. A process that
// cannot be looked at counts as alive.
bool HolderGone(LONG64 holder) {
  const auto pid = static_cast<DWORD>(holder);
  const auto created = static_cast<std::uint32_t>(static_cast<std::uint64_t>(holder) >> 32);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool gone = false;
  FILETIME creation{}, exit{}, kernel{}, user{};
  DWORD code = 0;
  if (created != 0 && GetProcessTimes(process, &creation, &exit, &kernel, &user) != FALSE &&
      creation.dwLowDateTime != created) {
    gone = true;
  } else if (GetExitCodeProcess(process, &code) != FALSE && code != STILL_ACTIVE) {
    gone = true;
  }
  CloseHandle(process);
  return gone;
}

// Takes the lock over when the record names a process that has ended.
bool TakeOver(PathLock& s) {
  const LONG64 holder = Load(s.record);
  if (holder == 0 || holder == s.identity || !HolderGone(holder)) return false;
  return InterlockedCompareExchange64(s.record, s.identity, holder) == holder;
}

uint32_t Taken(PathLock& s) {
  InterlockedExchange64(s.record, s.identity);
  return kWaitTaken;
}

void Free(PathLock* s) {
  const DWORD error = GetLastError();
  if (s->record != nullptr) UnmapViewOfFile(const_cast<LONG64*>(s->record));
  if (s->section != nullptr) CloseHandle(s->section);
  if (s->semaphore != nullptr) CloseHandle(s->semaphore);
  s->~PathLock();
  MemFree(s);
  SetLastError(error);
}

}  // namespace

PathLock* PathLockOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockOpen)) return nullptr;
  auto* s = static_cast<PathLock*>(MemAlloc(sizeof(PathLock)));
  if (s == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  new (s) PathLock{};
  s->semaphore = CreateSemaphoreA(nullptr, 1, 1, name);
  if (s->semaphore == nullptr) {
    Free(s);
    return nullptr;
  }
  char recordName[sizeof kRecordPrefix + 32];
  RecordName(name, recordName);
  s->section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64),
                                  recordName);
  if (s->section != nullptr) {
    s->record = static_cast<volatile LONG64*>(
        MapViewOfFile(s->section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
  }
  if (s->record == nullptr) {
    Free(s);
    return nullptr;
  }
  FILETIME creation{}, exit{}, kernel{}, user{};
  const std::uint32_t created =
      GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user) != FALSE
          ? creation.dwLowDateTime
          : 0;
  s->identity = Identity(GetCurrentProcessId(), created);
  return s;
}

void PathLockClose(PathLock* s) noexcept { Free(s); }

uint32_t PathLockWait(PathLock* s, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockWait)) return kWaitFailed;
  const bool forever = timeoutMs == kWaitForever;
  DWORD slice = forever || timeoutMs > kFirstCheckMs ? kFirstCheckMs : timeoutMs;
  DWORD result = WaitForSingleObject(s->semaphore, slice);
  if (result == WAIT_OBJECT_0) return Taken(*s);
  if (result != WAIT_TIMEOUT) return kWaitFailed;
  if (timeoutMs == 0) return kWaitTimeout;  // without a time-out the holder is not looked at
  // The clock is read from here on only: the first slice is counted as
  // waited in full.
  const ULONGLONG deadline = GetTickCount64() + (forever ? 0 : timeoutMs - slice);
  for (;;) {
    if (TakeOver(*s)) return kWaitTaken;
    const ULONGLONG now = GetTickCount64();
    if (!forever && now >= deadline) return kWaitTimeout;
    if (slice < kLastCheckMs) slice = slice * 2 < kLastCheckMs ? slice * 2 : kLastCheckMs;
    DWORD wait = slice;
    if (!forever && deadline - now < wait) wait = static_cast<DWORD>(deadline - now);
    result = WaitForSingleObject(s->semaphore, wait);
    if (result == WAIT_OBJECT_0) return Taken(*s);
    if (result != WAIT_TIMEOUT) return kWaitFailed;
  }
}

bool PathLockRelease(PathLock* s) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockRelease)) return false;
  // Cleared first: a give-back that stops between the two leaves the lock
  // taken by nobody that a waiter could take it over from, never two holders.
  // When the count is already 1 the record was already 0.
  InterlockedExchange64(s->record, 0);
  return ReleaseSemaphore(s->semaphore, 1, nullptr) != FALSE;
}

// The system's semaphore keeps no record of the file: the file itself tells.
LineEnd* PathLockLineEnd(PathLock*) noexcept { return nullptr; }

#ifdef Q5UTIL_TESTING
namespace testing {
void PlantHolder(PathLock* s, int pid, std::uint64_t start) noexcept {
  WaitForSingleObject(s->semaphore, 0);  // taken, by the planter if it was free
  InterlockedExchange64(s->record,
                        Identity(static_cast<DWORD>(pid), static_cast<std::uint32_t>(start)));
}
}  // namespace testing
#endif

}  // namespace q5::platform
