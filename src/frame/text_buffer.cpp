// SPDX-License-Identifier: MIT
#include "frame/text_buffer.h"

#include <cstring>

namespace q5 {

// Measures the text only as far as the buffer reaches: "abcdef" with bufferLen 4 stops at n 3,
// leaving one zero.
void CopyToCallerBuffer(const char* text, char* buffer, std::uint32_t bufferLen) noexcept {
  if (buffer == nullptr || bufferLen == 0) return;
  std::uint32_t n = 0;
  while (n + 1 < bufferLen && text[n] != '\0') ++n;
  std::memcpy(buffer, text, n);
  std::memset(buffer + n, 0, bufferLen - n);
}

}  // namespace q5
