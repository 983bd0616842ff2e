// SPDX-License-Identifier: MIT
// A walk down a directory chain by descriptors, and the removal of exactly
// the directories that it created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "frame/platform/platform.h"
#include "frame/platform/posix/system_path.h"

namespace q5::platform {
namespace {

#ifdef O_PATH
// Only search permission is needed to hold a directory by a descriptor.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The text that names a component relative to dir: for the first step,
// taken from the current directory, the whole text up to its end.
class StepName {
 public:
  StepName(std::intptr_t dir, const char* path, std::size_t name) noexcept {
    if (dir != AT_FDCWD) {
      text_ = path + name;
      return;
    }
    whole_.emplace(path);
    text_ = whole_->get();
  }
  // Null when the text does not fit the system's limit.
  const char* get() const noexcept { return text_; }

 private:
  std::optional<SystemPath> whole_;
  const char* text_;
};

// What the system says about an entry that could not be opened as a
// directory (following links).
DirChain::Found Classify(int dir, const char* name, int openError) {
  if (openError == ENOENT) return DirChain::Found::kMissing;
  if (openError == EACCES) return DirChain::Found::kDenied;
  if (openError != ENOTDIR) return DirChain::Found::kOther;
  // Not a directory, or a link whose target cannot be reached.
  struct stat info;
  if (::fstatat(dir, name, &info, 0) == 0) return DirChain::Found::kNotDirectory;
  if (errno == ENOENT) return DirChain::Found::kMissing;
  return errno == EACCES ? DirChain::Found::kDenied : DirChain::Found::kOther;
}

}  // namespace

DirChain::DirChain() noexcept : current_(AT_FDCWD) {}

DirChain::~DirChain() {
  for (unsigned i = 0; i < heldCount_; ++i) ::close(static_cast<int>(held_[i]));
  if (current_ != AT_FDCWD && (heldCount_ == 0 || held_[heldCount_ - 1] != current_)) {
    ::close(static_cast<int>(current_));
  }
}

DirChain::Found DirChain::Lookup(char* path, std::size_t name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kTestPath)) {
    const int error = LastError();
    return error == ENOENT ? Found::kMissing : error == EACCES ? Found::kDenied : Found::kOther;
  }
  if (currentFresh_ && !IsDotName(path + name)) return Found::kMissing;

  const StepName step(current_, path, name);
  const char* component = step.get();
  if (component == nullptr) return Found::kOther;
  const int dir = ::openat(static_cast<int>(current_), component, kDirFlags);
  if (dir < 0) return Classify(static_cast<int>(current_), component, errno);
  if (Q5_PLATFORM_FAULT(Call::kPathAttributes)) {
    ::close(dir);
    return Found::kUnreadable;
  }
  // A directory that none of the created ones depends on is let go.
  const bool keep = heldCount_ != 0 && held_[heldCount_ - 1] == current_;
  if (current_ != AT_FDCWD && !keep) ::close(static_cast<int>(current_));
  current_ = dir;
  currentFresh_ = false;
  return Found::kDirectory;
}

int DirChain::Create(char* path, std::size_t name, bool last) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kMakeDir)) return LastError();
  const StepName step(current_, path, name);
  const char* component = step.get();
  if (component == nullptr) return errno = ENAMETOOLONG;
  // Room to record it; a walk within the path limit never runs out of it.
  if (!last && recorded_ == kMaxDepth) return errno = ENAMETOOLONG;
  const int parent = static_cast<int>(current_);
  if (::mkdirat(parent, component, 0777) != 0) return errno;
  ++createdCount_;
  // The last component is never removed again: the walk ends with it.
  if (last) return 0;

  Created& made = created_[recorded_++];
  made.parent = parent;
  made.name = static_cast<std::uint16_t>(name);
  made.end = static_cast<std::uint16_t>(name + std::strlen(path + name));
  made.known = false;
  // The parent stays open for the removal.
  if (parent != AT_FDCWD && (heldCount_ == 0 || held_[heldCount_ - 1] != parent)) {
    held_[heldCount_++] = parent;
  }
  const int self = ::openat(parent, component, kDirFlags | O_NOFOLLOW);
  made.self = self;
  if (self < 0) {
    // It cannot be entered: remember what it is for the removal.
    const int error = errno;
    struct stat info;
    if (::fstatat(parent, component, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      made.id[0] = info.st_dev;
      made.id[1] = info.st_ino;
      made.known = true;
    }
    current_ = AT_FDCWD;  // the walk fails here; nothing more is looked up
    return errno = error;
  }
  held_[heldCount_++] = self;
  current_ = self;
  currentFresh_ = true;
  return 0;
}

void DirChain::RemoveCreated(char* path) noexcept {
  for (unsigned i = recorded_; i-- > 0;) {
    Created& made = created_[i];
    path[made.end] = '\0';
    struct stat info;
    if (made.self >= 0 && ::fstat(static_cast<int>(made.self), &info) == 0) {
      made.id[0] = info.st_dev;
      made.id[1] = info.st_ino;
      made.known = true;
    }
    if (!made.known) continue;
    const StepName step(made.parent, path, made.name);
    const char* component = step.get();
    if (component == nullptr) continue;
    const int parent = static_cast<int>(made.parent);
    // Only while the entry is still the directory that was created.
    if (::fstatat(parent, component, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    // A test may make the entry read as another directory.
    if (Q5_PLATFORM_FAULT(Call::kDirIdentity)) info.st_ino ^= 1;
    if (info.st_dev != made.id[0] || info.st_ino != made.id[1]) continue;
    ::unlinkat(parent, component, AT_REMOVEDIR);
  }
}

}  // namespace q5::platform
