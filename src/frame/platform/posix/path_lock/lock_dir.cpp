// SPDX-License-Identifier: MIT
#include "frame/platform/posix/path_lock/lock_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/platform/posix/path_lock/lock_syscalls.h"

namespace q5::platform {
namespace {

// How many names the sequence has.
constexpr int kNames = 16;

#ifdef Q5UTIL_TESTING
const char* gBase = nullptr;
#endif

// Shared memory where the system has it, the temporary directory otherwise:
// the same for every process of the machine.
const char* Base() noexcept {
#ifdef Q5UTIL_TESTING
  if (gBase != nullptr) return gBase;
#endif
  struct stat info {};
  return osFstatAt(AT_FDCWD, "/dev/shm", &info, 0) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm"
                                                                                  : "/tmp";
}

// A directory of the user's own that nobody else may enter. Its mode is
// 0700, or short of it by owner bits that a umask took from a directory just
// made; those are put back.
bool IsOwnPrivateDir(int fd) noexcept {
  struct stat info {};
  if (osFstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 07077) != 0) {
    return false;
  }
  return (info.st_mode & 0700) == 0700 || osFchmod(fd, 0700) == 0;
}

void NameAt(char (&path)[kLockDirPathSize], const char* base, unsigned uid, int k) noexcept {
  if (k == 0) {
    snprintf(path, sizeof path, "%s/q5util-%u", base, uid);
  } else {
    snprintf(path, sizeof path, "%s/q5util-%u.%d", base, uid, k);
  }
}

// Opens `path` when it is the user's private directory: its descriptor; -1
// with errno ENOENT when nothing has that name, another errno when something
// else has it (EEXIST when that is an object of the wrong kind or owner).
int OpenOwnDir(const char* path) noexcept {
  const int fd = osOpen(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR || errno == EACCES) errno = EEXIST;
    return -1;
  }
  if (IsOwnPrivateDir(fd)) return fd;
  osClose(fd);
  errno = EEXIST;
  return -1;
}

// A random 64-bit number for the names that nobody can guess beforehand.
std::uint64_t RandomNumber() noexcept {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(getpid()) ^
            reinterpret_cast<std::uintptr_t>(&value);
  }
  return value;
}

// What the base directory holds of the user's, by the names of its entries:
// spare directories ("q5util-<uid>.x<16 hex digits>"), taken when every name
// of the sequence is held by someone else; and pending ones
// ("q5util-<uid>.p<16 hex digits>"), each made by a process that is about to
// make a directory and moved to its final name once that process has made
// sure that nobody of the user does the same at that moment. Another user
// may put entries of these names there too, but not with the user as owner.
struct Listing {
  char spare[kLockDirPathSize];  // the spare directory of the lowest name, or empty
  int pending;                   // pending directories other than `own`
};

// Lists the base; pending directories older than kStaleSeconds are left over
// by a process that died while making one, and are removed.
constexpr time_t kStaleSeconds = 5;

bool List(const char* base, unsigned uid, const char* own, Listing& out) noexcept {
  out.spare[0] = '\0';
  out.pending = 0;
  const int fd = osOpen(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    osClose(fd);
    return false;
  }
  char prefix[40];
  const int prefixLength = snprintf(prefix, sizeof prefix, "q5util-%u.", uid);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (std::strncmp(name, prefix, static_cast<std::size_t>(prefixLength)) != 0) continue;
    const char kind = name[prefixLength];
    if ((kind != 'x' && kind != 'p') || std::strlen(name + prefixLength + 1) != 16) continue;
    if (own != nullptr && std::strcmp(name, own) == 0) continue;
    struct stat info {};
    if (osFstatAt(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 07077) != 0) {
      continue;
    }
    if (kind == 'x') {
      char path[kLockDirPathSize];
      snprintf(path, sizeof path, "%s/%.48s", base, name);
      if (out.spare[0] == '\0' || std::strcmp(path, out.spare) < 0) {
        std::memcpy(out.spare, path, sizeof path);
      }
    } else if (now.tv_sec - info.st_ctime > kStaleSeconds) {
      osUnlinkAt(fd, name, AT_REMOVEDIR);
    } else {
      ++out.pending;
    }
  }
  closedir(dir);
  return true;
}

// Removes a pending directory of the caller's own; a failure is tried once
// more, since a pending directory left behind holds up the user's other
// processes until it is stale.
void RemovePending(const char* path) noexcept {
  if (osUnlinkAt(AT_FDCWD, path, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    osUnlinkAt(AT_FDCWD, path, AT_REMOVEDIR);
  }
}

// Pauses for a random time below a millisecond, so that processes that met
// while making a directory part.
void Backoff() noexcept {
  const timespec pause{0, static_cast<long>(RandomNumber() % 1000000)};
  nanosleep(&pause, nullptr);
}

// Looks for the user's directory: the first of the sequence that is the
// user's own, or else a spare one, so that a name of the sequence that
// another user frees later is not taken while a spare directory exists. Its
// descriptor; -1 with errno ENOENT when there is none (and `firstFree` the
// first name of the sequence that nobody holds, or -1), another errno when
// the search failed.
int FindOwnDir(char (&path)[kLockDirPathSize], const char* base, unsigned uid, const char* own,
               int& firstFree, int& pending) noexcept {
  firstFree = -1;
  for (int k = 0; k < kNames; ++k) {
    NameAt(path, base, uid, k);
    const int fd = OpenOwnDir(path);
    if (fd >= 0) return fd;
    if (errno == ENOENT) {
      if (firstFree < 0) firstFree = k;
    } else if (errno != EEXIST) {
      return -1;
    }
  }
  Listing listing{};
  if (!List(base, uid, own, listing)) return -1;
  pending = listing.pending;
  if (listing.spare[0] != '\0') {
    std::memcpy(path, listing.spare, sizeof path);
    return OpenOwnDir(path);
  }
  errno = ENOENT;
  return -1;
}

}  // namespace

int OpenLockDir(char (&path)[kLockDirPathSize]) noexcept {
  const char* base = Base();
  const auto uid = static_cast<unsigned>(geteuid());
  timespec begin{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  for (;;) {
    int firstFree = -1;
    int pending = 0;
    int fd = FindOwnDir(path, base, uid, nullptr, firstFree, pending);
    if (fd >= 0 || errno != ENOENT) return fd;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - begin.tv_sec > kStaleSeconds + 1) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (pending > 0) {
      // Another process of the user is making one: it is looked for again.
      Backoff();
      continue;
    }
    // A pending directory first, then a second look, which finds a
    // directory made meanwhile and any other process of the user about to
    // make one; two that meet there both step back. Only then is it moved to
    // its name, which fails when that name was taken meanwhile.
    char pendingName[48];
    char pendingPath[kLockDirPathSize];
    snprintf(pendingName, sizeof pendingName, "q5util-%u.p%016llx", uid,
             static_cast<unsigned long long>(RandomNumber()));
    snprintf(pendingPath, sizeof pendingPath, "%s/%s", base, pendingName);
    if (osMkdir(pendingPath, 0700) != 0) return -1;
    fd = FindOwnDir(path, base, uid, pendingName, firstFree, pending);
    if (fd >= 0 || errno != ENOENT) {
      RemovePending(pendingPath);
      return fd;
    }
    if (pending > 0) {
      RemovePending(pendingPath);
      Backoff();
      continue;
    }
    if (firstFree >= 0) {
      NameAt(path, base, uid, firstFree);
    } else {
      snprintf(path, sizeof path, "%s/q5util-%u.x%016llx", base, uid,
               static_cast<unsigned long long>(RandomNumber()));
    }
    if (osRename(pendingPath, path) != 0) {
      const int error = errno;
      RemovePending(pendingPath);
      // A name taken meanwhile is looked at again; so is a pending
      // directory that was removed meanwhile as stale.
      if (error != EEXIST && error != ENOENT && error != ENOTEMPTY) {
        errno = error;
        return -1;
      }
    }
    // The next round finds the directory as every other process does.
  }
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetLockBase(const char* dir) noexcept { gBase = dir; }
}  // namespace testing
#endif

}  // namespace q5::platform
