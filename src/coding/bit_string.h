// SPDX-License-Identifier: MIT
// Rendering of bytes as strings of "0" and "1".
#pragma once

namespace q5::coding {

inline constexpr unsigned kBitsPerByte = 8;

// Writes the 8 bits of value into text[0..7], the highest bit first, as '0'
// and '1'; no terminator.
void ByteToBits(unsigned char value, char* text) noexcept;

}  // namespace q5::coding
