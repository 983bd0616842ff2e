// SPDX-License-Identifier: MIT
// Existence test and attributes of a path; a walk down a directory chain
// by path texts that removes only the directories it created, checked by
// their file identity.
#include <windows.h>

#include <cstring>

#include "frame/platform/platform.h"

namespace q5::platform {

int TestPath(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kTestPath)) return LastError();
  if (::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return 0;
  return LastError();
}

uint32_t PathAttributes(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathAttributes)) return kAttrInvalid;
  return ::GetFileAttributesA(path);
}

namespace {

// Creates one directory: 0, or the error number.
int MakeDir(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kMakeDir)) return LastError();
  if (::CreateDirectoryA(path, nullptr)) return 0;
  return LastError();
}

// Opens a directory itself (not what a link in its place points to).
HANDLE OpenDir(const char* path, DWORD access) noexcept {
  return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The volume serial number and file index of an open directory.
bool Identity(HANDLE dir, std::uint64_t id[2]) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(dir, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  id[0] = info.dwVolumeSerialNumber;
  id[1] = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

DirChain::Found FoundFor(int error) {
  switch (CauseOf(error)) {
    case ErrorCause::kNotFound:
      return DirChain::Found::kMissing;
    case ErrorCause::kAccess:
      return DirChain::Found::kDenied;
    case ErrorCause::kOther:
      break;
  }
  return DirChain::Found::kOther;
}

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

DirChain::DirChain() noexcept : current_(0) {}

DirChain::~DirChain() = default;

DirChain::Found DirChain::Lookup(char* path, std::size_t name) noexcept {
  if (currentFresh_ && !IsDotName(path + name)) {
    if (!Q5_PLATFORM_FAULT(Call::kTestPath)) return Found::kMissing;
    return FoundFor(LastError());
  }
  if (const int error = TestPath(path); error != 0) return FoundFor(error);
  const uint32_t attributes = PathAttributes(path);
  if (attributes == kAttrInvalid) return Found::kUnreadable;
  if ((attributes & kAttrDirectory) == 0) return Found::kNotDirectory;
  currentFresh_ = false;
  return Found::kDirectory;
}

int DirChain::Create(char* path, std::size_t name, bool last) noexcept {
  if (!last && recorded_ == kMaxDepth) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  if (const int error = MakeDir(path); error != 0) return error;
  ++createdCount_;
  currentFresh_ = true;
  // The last component is never removed again: the walk ends with it.
  if (last) return 0;
  Created& made = created_[recorded_++];
  made.parent = made.self = -1;
  made.name = static_cast<std::uint16_t>(name);
  made.end = static_cast<std::uint16_t>(std::strlen(path));
  const HANDLE dir = OpenDir(path, FILE_READ_ATTRIBUTES);
  made.known = dir != INVALID_HANDLE_VALUE && Identity(dir, made.id);
  if (dir != INVALID_HANDLE_VALUE) ::CloseHandle(dir);
  return 0;
}

void DirChain::RemoveCreated(char* path) noexcept {
  for (unsigned i = recorded_; i-- > 0;) {
    const Created& made = created_[i];
    path[made.end] = '\0';
    if (!made.known) continue;
    const HANDLE dir = OpenDir(path, DELETE | FILE_READ_ATTRIBUTES);
    if (dir == INVALID_HANDLE_VALUE) continue;
    std::uint64_t id[2];
    // Only the directory that was created, deleted through the handle that
    // was checked; the deletion fails for a directory that is not empty.
    const bool read = Identity(dir, id);
    // A test may make the directory read as another one.
    if (read && Q5_PLATFORM_FAULT(Call::kDirIdentity)) id[1] ^= 1;
    if (read && id[0] == made.id[0] && id[1] == made.id[1]) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      ::SetFileInformationByHandle(dir, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(dir);
  }
}

}  // namespace q5::platform
