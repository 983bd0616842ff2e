// SPDX-License-Identifier: MIT
#include "frame/platform/posix/path_lock/lock_syscalls.h"

#include <dirent.h>
#include <linux/futex.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <signal.h>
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

// True when a thread of process `pid` other than its first one lives: the
// first thread of a process reads as ended ('Z') once it has ended while
// the others run on.
bool OtherThreadLives(pid_t pid) {
  char path[40];
  snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != pid) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// When the live process `pid` (0: the caller) started, in clock ticks since
// the machine booted (/proc/<pid>/stat, field 22): 0, or -1 with errno ESRCH
// when no process has that id or it has ended and only waits to be reaped,
// or with another errno when that cannot be told (no /proc, say).
int ProcessStart(pid_t pid, std::uint64_t* start) {
  // Through a descriptor of /proc and a name relative to it, also for the
  // caller itself: an emulator (qemu-user) answers the paths /proc/self/...
  // and /proc/<own id>/... with texts of its own, whose start time differs
  // from the one that every other process reads.
  const pid_t id = pid == 0 ? ::getpid() : pid;
  char name[32];
  snprintf(name, sizeof name, "%d/stat", static_cast<int>(id));
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    errno = ENOSYS;
    return -1;
  }
  const int fd = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
  ::close(proc);
  if (fd < 0) {
    // No entry: gone, if the system says so too.
    if (errno == ENOENT && pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH) return -1;
    if (errno == ENOENT) errno = ENOSYS;
    return -1;
  }
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (n <= 0) {
    // The entry of a process that ended while it was read reads as empty.
    errno = n == 0 ? ESRCH : error;
    return -1;
  }
  text[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from the last ')'.
  const char* p = std::strrchr(text, ')');
  if (p == nullptr || p[1] != ' ') {
    errno = EIO;
    return -1;
  }
  p += 2;
  if (pid != 0 && (*p == 'X' || (*p == 'Z' && !OtherThreadLives(pid)))) {
    errno = ESRCH;
    return -1;
  }
  // Field 3 is the state; field 22 the start time.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (p == nullptr) {
      errno = EIO;
      return -1;
    }
    ++p;
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(p, &end, 10);
  if (end == p) {
    errno = EIO;
    return -1;
  }
  *start = value;
  return 0;
}

// The process-id namespace of the caller (the device and inode of
// /proc/self/ns/pid): 0, or -1 with errno set when /proc shows none, or
// shows the processes of another namespace (EXDEV): mounted for an
// ancestor namespace, its ids are not the ones that getpid() gives.
int PidNamespace(std::uint64_t* device, std::uint64_t* inode) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    errno = ENOSYS;
    return -1;
  }
  char self[24];
  const ssize_t n = ::readlinkat(proc, "self", self, sizeof self - 1);
  if (n <= 0) {
    const int error = n < 0 ? errno : EIO;
    ::close(proc);
    errno = error;
    return -1;
  }
  self[n] = '\0';
  char* end = nullptr;
  const long id = std::strtol(self, &end, 10);
  if (*end != '\0' || id != static_cast<long>(::getpid())) {
    ::close(proc);
    errno = EXDEV;
    return -1;
  }
  struct stat info {};
  const int result = ::fstatat(proc, "self/ns/pid", &info, 0);
  const int error = errno;
  ::close(proc);
  if (result != 0) {
    errno = error;
    return -1;
  }
  *device = static_cast<std::uint64_t>(info.st_dev);
  *inode = static_cast<std::uint64_t>(info.st_ino);
  return 0;
}

// Moves `from` to `to` unless something has that name.
int RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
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
    Q5_ENTRY("process_start", &ProcessStart),
    Q5_ENTRY("rename", &RenameNoReplace),
    Q5_ENTRY("pid_namespace", &PidNamespace),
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
