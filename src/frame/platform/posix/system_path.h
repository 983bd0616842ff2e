// SPDX-License-Identifier: MIT
// A path as the system takes it: a backslash is a separator too, so every
// one becomes a slash. A path without backslashes is used as it is.
#pragma once

#include <climits>
#include <cstddef>

namespace q5::platform {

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

}  // namespace q5::platform
