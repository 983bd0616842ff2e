// SPDX-License-Identifier: MIT
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {

// Carries the calling thread's last error in and out as an int, and sorts such codes into not
// found, access or other. CauseOf tries the listed codes first, then a range.
int LastError() noexcept { return static_cast<int>(::GetLastError()); }

void SetLastErrorNumber(int error) noexcept { ::SetLastError(static_cast<DWORD>(error)); }

ErrorCause CauseOf(int error) noexcept {
  // Ties the shared kErr constants to the system's values: a mismatch stops the build.
  static_assert(ERROR_FILE_NOT_FOUND == kErrNotFound && ERROR_ACCESS_DENIED == kErrAccess &&
                ERROR_NOT_ENOUGH_MEMORY == kErrNoMemory);
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorCause::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return ErrorCause::kAccess;
    default:
      // Write protection through sharing-buffer exhaustion are denials too.
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) {
        // ERROR_SHARING_VIOLATION (32) comes here, for example, as it lies between 19 and 36.
        return ErrorCause::kAccess;
      }
      // ERROR_NOT_ENOUGH_MEMORY (8) ends here: it is unlisted and below the range.
      return ErrorCause::kOther;
  }
}

}  // namespace q5::platform
