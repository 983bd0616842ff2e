// SPDX-License-Identifier: MIT
// The exported bit-string function over bit_string.h.
#include "coding/bit_string.h"
#include "q5util.h"

extern "C" int Byte2BitString(unsigned char chValue, char* szText, uint32_t dwTextLen) {
  if (szText == nullptr || dwTextLen < q5::coding::kBitsPerByte) return 0;
  q5::coding::ByteToBits(chValue, szText);
  return 1;
}
