// SPDX-License-Identifier: MIT
#include "frame/platform/posix/write_fully.h"

#include <unistd.h>

#include <cerrno>

namespace q5::platform {

// Advances through the buffer by what each write took; a size of 0 succeeds without a call.
bool WriteFully(int fd, const void* data, std::size_t size) noexcept {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    // Nothing was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace q5::platform
