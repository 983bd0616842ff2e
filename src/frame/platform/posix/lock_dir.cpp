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

// Shared memory where the system has it, the temporary directory otherwise:
// the same for every process of the machine.
const char* Base() noexcept {
  struct stat info {};
  return osFstatAt(AT_FDCWD, "/dev/shm", &info, 0) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm"
                                                                                  : "/tmp";
}

bool IsOwnPrivateDir(const struct stat& info) noexcept {
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

void NameAt(char (&path)[kLockDirPathSize], const char* base, unsigned uid, int k) noexcept {
  if (k == 0) {
    snprintf(path, sizeof path, "%s/q5util-%u", base, uid);
  } else {
    snprintf(path, sizeof path, "%s/q5util-%u.%d", base, uid, k);
  }
}

// Makes the directory at `path` in one step: it is made under a private
// name, given its mode, and then moved to `path` unless that name exists
// (errno EEXIST then).
bool MakeDirAt(const char* base, unsigned uid, const char* path) noexcept {
  char temp[kLockDirPathSize];
  snprintf(temp, sizeof temp, "%s/q5util-%u.new-XXXXXX", base, uid);
  if (osMkdtemp(temp) == nullptr) return false;
  const int fd = osOpen(temp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  bool made = fd >= 0 && osFchmod(fd, 0700) == 0;
  int error = errno;
  if (fd >= 0) osClose(fd);
  if (made && osRenameAt2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
    made = false;
    error = errno;
  }
  if (!made) {
    osRmdir(temp);
    errno = error;
  }
  return made;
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
        struct stat info {};
        const bool known = osFstat(fd, &info) == 0;
        if (known && IsOwnPrivateDir(info)) return fd;
        const int error = errno;
        osClose(fd);
        if (!known) {
          errno = error;
          return -1;
        }
      } else if (errno == ENOENT) {
        if (firstFree < 0) firstFree = k;
      } else if (errno != ELOOP && errno != ENOTDIR && errno != EACCES) {
        // A link, something else than a directory, another user's closed
        // directory: passed over. Anything else is a failure.
        return -1;
      }
    }
    if (firstFree < 0) break;
    NameAt(path, base, uid, firstFree);
    if (!MakeDirAt(base, uid, path) && errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace q5::platform
