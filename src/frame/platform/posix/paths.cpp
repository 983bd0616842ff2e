// SPDX-License-Identifier: MIT
// Existence test, attributes, creation and removal of directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {

static_assert(ENOENT == kErrNotFound && EACCES == kErrAccess);

// A path as the system takes it: a backslash is a separator too, so every
// one becomes a slash. A path without backslashes is used as it is.
class SystemPath {
 public:
  explicit SystemPath(const char* path) noexcept : text_(path) {
    std::size_t n = 0;
    while (path[n] != '\0' && path[n] != '\\') ++n;
    if (path[n] == '\0') return;
    for (std::size_t i = 0; i < n; ++i) buffer_[i] = path[i];
    for (; path[n] != '\0'; ++n) {
      if (n + 1 >= sizeof buffer_) {
        text_ = nullptr;
        return;
      }
      buffer_[n] = path[n] == '\\' ? '/' : path[n];
    }
    buffer_[n] = '\0';
    text_ = buffer_;
  }
  // Null when the path does not fit the system's limit.
  const char* get() const noexcept { return text_; }

 private:
  const char* text_;
  char buffer_[PATH_MAX];
};

}  // namespace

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
