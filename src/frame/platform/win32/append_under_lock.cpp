// SPDX-License-Identifier: MIT
// A log line under its path's lock on Windows: each writer writes its own.
#include "frame/platform/append_alone.h"

namespace q5::platform {

LineResult AppendUnderLock(PathLock* lock, AppendTarget& target, const char* path,
                           std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept {
  return AppendAlone(lock, target, path, timeoutMs, toFile, line);
}

}  // namespace q5::platform
