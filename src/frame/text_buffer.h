/* SPDX-License-Identifier: MIT */
// Copying a text into a caller's buffer, the one rule for every text that the
// library hands back.
#pragma once

#include <cstdint>

namespace q5 {

// Copies at most bufferLen - 1 characters of text into buffer and sets every
// byte after them, up to the end of the buffer, to zero: all bufferLen bytes
// are written and the buffer ends terminated. A null buffer or a length of 0
// is not written.
void CopyToCallerBuffer(const char* text, char* buffer, std::uint32_t bufferLen) noexcept;

}  // namespace q5
