// SPDX-License-Identifier: MIT
// Existence test and attributes of a path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform/platform.h"
#include "frame/platform/posix/system_path.h"

namespace q5::platform {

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

}  // namespace q5::platform
