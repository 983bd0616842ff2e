// SPDX-License-Identifier: MIT
// Existence test, attributes, creation and removal of directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform/platform.h"
#include "frame/platform/posix/system_path.h"

namespace q5::platform {

static_assert(ENOENT == kErrNotFound && EACCES == kErrAccess);

int TestPath(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kTestPath)) return LastError();
  const SystemPath p(path);
  if (p.get() == nullptr) return errno = ENAMETOOLONG;
  return ::access(p.get(), F_OK) == 0 ? 0 : errno;
}

uint32_t PathAttributes(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathAttributes)) return kAttrInvalid;
  const SystemPath p(path);
  struct stat info;
  if (p.get() == nullptr) {
    errno = ENAMETOOLONG;
    return kAttrInvalid;
  }
  if (::stat(p.get(), &info) != 0) return kAttrInvalid;
  // Read-only means that nobody may write, whoever asks.
  uint32_t attributes = (info.st_mode & 0222) == 0 ? kAttrReadOnly : 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttrDirectory;
  return attributes;
}

int MakeDir(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kMakeDir)) return LastError();
  const SystemPath p(path);
  if (p.get() == nullptr) return errno = ENAMETOOLONG;
  return ::mkdir(p.get(), 0777) == 0 ? 0 : errno;
}

void RemoveDir(const char* path) noexcept {
  const SystemPath p(path);
  if (p.get() != nullptr) ::rmdir(p.get());
}

}  // namespace q5::platform
