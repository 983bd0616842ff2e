// SPDX-License-Identifier: MIT
// Existence test, attributes, creation and removal of directories.
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {

// The C runtime's error numbers for the causes that callers do not tell apart.
constexpr int kErrExists = 17;   // EEXIST
constexpr int kErrInvalid = 22;  // EINVAL

// The error number the C runtime reports for a system error code.
int ErrorNumber(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kErrNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return kErrAccess;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kErrExists;
    default:
      // Write protection through sharing-buffer exhaustion are denials too.
      if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return kErrAccess;
      return kErrInvalid;
  }
}

}  // namespace

int TestPath(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kTestPath)) return LastError();
  if (::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return 0;
  return ErrorNumber(::GetLastError());
}

uint32_t PathAttributes(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathAttributes)) return kAttrInvalid;
  return ::GetFileAttributesA(path);
}

int MakeDir(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kMakeDir)) return LastError();
  if (::CreateDirectoryA(path, nullptr)) return 0;
  return ErrorNumber(::GetLastError());
}

void RemoveDir(const char* path) noexcept { ::RemoveDirectoryA(path); }

}  // namespace q5::platform
