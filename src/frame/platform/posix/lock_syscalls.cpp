// SPDX-License-Identifier: MIT
#include "frame/platform/posix/lock_syscalls.h"

#include <linux/futex.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace q5::platform::lock_sys {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}
int LockRange(int fd, struct flock* range) { return ::fcntl(fd, F_OFD_SETLK, range); }

// Waits while the word holds `expected`, until the absolute CLOCK_MONOTONIC
// deadline (null: without limit).
int FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline) {
  return static_cast<int>(::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word),
                                    FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                                    FUTEX_BITSET_MATCH_ANY));
}
int FutexWake(std::atomic<std::uint32_t>* word, int count) {
  return static_cast<int>(
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, count));
}

template <typename F>
constexpr AnyCall Any(F f) {
  return reinterpret_cast<AnyCall>(f);
}

#define Q5_ENTRY(name, f) \
  { name, Any(f), Any(f) }

#ifdef Q5UTIL_TESTING
Entry gTable[] = {
#else
const Entry gTable[] = {
#endif
    Q5_ENTRY("open", &OpenFile),
    Q5_ENTRY("openat", &OpenAt),
    Q5_ENTRY("close", &::close),
    Q5_ENTRY("fstat", &::fstat),
    Q5_ENTRY("fstatat", &::fstatat),
    Q5_ENTRY("mkdir", &::mkdir),
    Q5_ENTRY("unlinkat", &::unlinkat),
    Q5_ENTRY("fchmod", &::fchmod),
    Q5_ENTRY("ftruncate", &::ftruncate),
    Q5_ENTRY("fcntl", &LockRange),
    Q5_ENTRY("mmap", &::mmap),
    Q5_ENTRY("munmap", &::munmap),
    Q5_ENTRY("futex_wait", &FutexWait),
    Q5_ENTRY("futex_wake", &FutexWake),
    Q5_ENTRY("getpid", &::getpid),
};
static_assert(sizeof gTable / sizeof gTable[0] == kCount);

#undef Q5_ENTRY
}  // namespace

AnyCall Current(Index index) noexcept { return gTable[index].current; }

#ifdef Q5UTIL_TESTING
namespace testing {
const char* Name(int index) noexcept { return index >= 0 && index < kCount ? gTable[index].name : nullptr; }

AnyCall Replace(const char* name, AnyCall call) noexcept {
  for (Entry& e : gTable) {
    if (std::strcmp(e.name, name) == 0) {
      const AnyCall previous = e.current;
      e.current = call != nullptr ? call : e.system;
      return previous;
    }
  }
  return nullptr;
}

void RestoreAll() noexcept {
  for (Entry& e : gTable) e.current = e.system;
}
}  // namespace testing
#endif

}  // namespace q5::platform::lock_sys
