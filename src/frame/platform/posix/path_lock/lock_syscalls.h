/* SPDX-License-Identifier: MIT */
// The system calls of the log lock (lock_dir.cpp, path_lock.cpp), called
// through one table of entries so that tests can replace them one by one and
// reach every failure path. The shipped library's table cannot change.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace q5::platform::lock_sys {

// Entries in a fixed order; each one's type is given below.
enum Index : int {
  kOpen,       // int open(const char* path, int flags, mode_t mode)
  kOpenAt,     // int openat(int dir, const char* name, int flags, mode_t mode)
  kClose,      // int close(int fd)
  kFstat,      // int fstat(int fd, struct stat* info)
  kFstatAt,    // int fstatat(int dir, const char* name, struct stat* info, int flags)
  kMkdir,      // int mkdir(const char* path, mode_t mode)
  kUnlinkAt,   // int unlinkat(int dir, const char* name, int flags)
  kFchmod,     // int fchmod(int fd, mode_t mode)
  kFtruncate,  // int ftruncate(int fd, off_t length)
  kLockRange,  // int fcntl(fd, F_OFD_SETLK, struct flock*) as int(int fd, struct flock*)
  kMmap,       // void* mmap(void*, size_t, int, int, int, off_t)
  kMunmap,     // int munmap(void*, size_t)
  kFutexWait,  // int(std::atomic<uint32_t>*, uint32_t expected, const timespec* deadline)
  kFutexWake,  // int(std::atomic<uint32_t>*, int count)
  kGetpid,     // pid_t getpid()
  kProcessStart,  // int(pid_t pid, std::uint64_t* start): see ProcessStart in lock_syscalls.cpp
  kRename,        // int(const char* from, const char* to): renameat2 with RENAME_NOREPLACE
  kPidNamespace,  // int(std::uint64_t* device, std::uint64_t* inode): see PidNamespace
  kCount
};

using AnyCall = void (*)();

struct Entry {
  const char* name;
  AnyCall current;
  AnyCall system;
};

// The entry's function as the caller uses it.
AnyCall Current(Index index) noexcept;

#ifdef Q5UTIL_TESTING
namespace testing {
// The entry's name, null past the last entry.
const char* Name(int index) noexcept;
// Replaces the entry of that name (null restores the system's function) and
// returns the function it had; null when no entry has that name.
AnyCall Replace(const char* name, AnyCall call) noexcept;
// Puts back every system function.
void RestoreAll() noexcept;
}  // namespace testing
#endif

}  // namespace q5::platform::lock_sys

// Typed calls through the table.
#define Q5_LOCK_SYS(index, type) \
  (reinterpret_cast<type>(::q5::platform::lock_sys::Current(::q5::platform::lock_sys::index)))
#define osOpen Q5_LOCK_SYS(kOpen, int (*)(const char*, int, mode_t))
#define osOpenAt Q5_LOCK_SYS(kOpenAt, int (*)(int, const char*, int, mode_t))
#define osClose Q5_LOCK_SYS(kClose, int (*)(int))
#define osFstat Q5_LOCK_SYS(kFstat, int (*)(int, struct stat*))
#define osFstatAt Q5_LOCK_SYS(kFstatAt, int (*)(int, const char*, struct stat*, int))
#define osMkdir Q5_LOCK_SYS(kMkdir, int (*)(const char*, mode_t))
#define osUnlinkAt Q5_LOCK_SYS(kUnlinkAt, int (*)(int, const char*, int))
#define osFchmod Q5_LOCK_SYS(kFchmod, int (*)(int, mode_t))
#define osFtruncate Q5_LOCK_SYS(kFtruncate, int (*)(int, off_t))
#define osLockRange Q5_LOCK_SYS(kLockRange, int (*)(int, struct flock*))
#define osMmap Q5_LOCK_SYS(kMmap, void* (*)(void*, std::size_t, int, int, int, off_t))
#define osMunmap Q5_LOCK_SYS(kMunmap, int (*)(void*, std::size_t))
#define osFutexWait \
  Q5_LOCK_SYS(kFutexWait, int (*)(std::atomic<std::uint32_t>*, std::uint32_t, const timespec*))
#define osFutexWake Q5_LOCK_SYS(kFutexWake, int (*)(std::atomic<std::uint32_t>*, int))
#define osGetpid Q5_LOCK_SYS(kGetpid, pid_t (*)())
#define osRename Q5_LOCK_SYS(kRename, int (*)(const char*, const char*))
#define osProcessStart Q5_LOCK_SYS(kProcessStart, int (*)(pid_t, std::uint64_t*))
#define osPidNamespace Q5_LOCK_SYS(kPidNamespace, int (*)(std::uint64_t*, std::uint64_t*))
