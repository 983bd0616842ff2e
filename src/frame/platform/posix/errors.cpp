// SPDX-License-Identifier: MIT
#include <cerrno>

#include "frame/platform/platform.h"

namespace q5::platform {

// Gives access to the calling thread's errno and sorts error numbers into three causes.
int LastError() noexcept { return errno; }

void SetLastErrorNumber(int error) noexcept { errno = error; }

ErrorCause CauseOf(int error) noexcept {
  // Stops the build where the kErr constants differ from the errno values tested below.
  static_assert(ENOENT == kErrNotFound && EACCES == kErrAccess && ENOMEM == kErrNoMemory);
  if (error == ENOENT) return ErrorCause::kNotFound;
  if (error == EACCES) return ErrorCause::kAccess;
  return ErrorCause::kOther;
}

}  // namespace q5::platform
