// SPDX-License-Identifier: MIT
// Rendering of bytes as strings of "0" and "1".
#include "coding/bit_string.h"

namespace q5::coding {

void ByteToBits(unsigned char value, char* text) noexcept {
  for (unsigned k = 0; k < kBitsPerByte; ++k) text[k] = (value >> (7 - k)) & 1 ? '1' : '0';
}

}  // namespace q5::coding
