// SPDX-License-Identifier: MIT
// Rendering of bytes as strings of "0" and "1".
#include "q5util.h"

extern "C" int Byte2BitString(unsigned char chValue, char* szText, uint32_t dwTextLen) {
  if (szText == nullptr || dwTextLen < 8) return 0;
  for (int k = 0; k < 8; ++k) szText[k] = (chValue >> (7 - k)) & 1 ? '1' : '0';
  return 1;
}
