// SPDX-License-Identifier: MIT
#include "frame/platform/posix/lock_dir.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform/posix/lock_syscalls.h"

namespace q5::platform {
namespace {

// How many names the sequence has.
constexpr int kNames = 16;
// Rounds of looking and making: a round ends early only when another process
// of the user made the directory at the same moment.
constexpr int kRounds = 3;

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

}  // namespace

int OpenLockDir(char (&path)[kLockDirPathSize]) noexcept {
  const char* base = Base();
  const auto uid = static_cast<unsigned>(geteuid());
  for (int round = 0; round < kRounds; ++round) {
    int firstFree = -1;
    for (int k = 0; k < kNames; ++k) {
      NameAt(path, base, uid, k);
      const int fd = osOpen(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      if (fd >= 0) {
        if (IsOwnPrivateDir(fd)) return fd;
        osClose(fd);
      } else if (errno == ENOENT) {
        if (firstFree < 0) firstFree = k;
      } else if (errno != ELOOP && errno != ENOTDIR && errno != EACCES) {
        return -1;
      }
      // Otherwise the name is passed over: another user's directory, a link,
      // something else than a directory.
    }
    if (firstFree < 0) break;
    // Made with mode 0700; another process that makes it at the same moment
    // wins, and the next round finds it.
    NameAt(path, base, uid, firstFree);
    if (osMkdir(path, 0700) != 0 && errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetLockBase(const char* dir) noexcept { gBase = dir; }
}  // namespace testing
#endif

}  // namespace q5::platform
