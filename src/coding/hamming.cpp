// SPDX-License-Identifier: MIT
// The Hamming 8/4 operations and the two exported tables.
#include "coding/hamming_simd.h"
#include "coding/hamming_tables.h"
#include "q5util.h"

using q5::coding::kDecodeTable;
using q5::coding::kEncodeTable;
using q5::coding::kUncorrectable;

// The exported arrays are initialised element by element from the constexpr
// tables, so they are constant data with no run-time initialisation.
#define Q5_ROW(t, i)                                                                        \
  t[i + 0], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7], t[i + 8], \
      t[i + 9], t[i + 10], t[i + 11], t[i + 12], t[i + 13], t[i + 14], t[i + 15]

extern "C" {

const unsigned char chHammingEncodeTable[16] = {Q5_ROW(kEncodeTable, 0)};

const unsigned char chHammingDecodeTable[256] = {
    Q5_ROW(kDecodeTable, 0x00), Q5_ROW(kDecodeTable, 0x10), Q5_ROW(kDecodeTable, 0x20),
    Q5_ROW(kDecodeTable, 0x30), Q5_ROW(kDecodeTable, 0x40), Q5_ROW(kDecodeTable, 0x50),
    Q5_ROW(kDecodeTable, 0x60), Q5_ROW(kDecodeTable, 0x70), Q5_ROW(kDecodeTable, 0x80),
    Q5_ROW(kDecodeTable, 0x90), Q5_ROW(kDecodeTable, 0xA0), Q5_ROW(kDecodeTable, 0xB0),
    Q5_ROW(kDecodeTable, 0xC0), Q5_ROW(kDecodeTable, 0xD0), Q5_ROW(kDecodeTable, 0xE0),
    Q5_ROW(kDecodeTable, 0xF0),
};

unsigned char HammingEncoder(unsigned char chNibble) { return chHammingEncodeTable[chNibble & 0x0F]; }

unsigned char HammingDecoder(unsigned char chCode, unsigned char* pchNibble) {
  const unsigned char entry = chHammingDecodeTable[chCode];
  unsigned char result = HAMMING_UNCORRECTABLE;
  unsigned char nibble = entry;
  if ((entry >> 4) == 0) {
    result = HAMMING_NO_ERROR;
  } else if ((entry >> 4) == 1) {
    result = HAMMING_CORRECTED;
    nibble = entry & 0x0F;
  }
  if (pchNibble != nullptr) *pchNibble = nibble;
  return result;
}

int HammingEncodeBuffer(const unsigned char* pData, uint16_t wDataLen, unsigned char* pCode,
                        uint16_t wCodeLen) {
  if (pData == nullptr || pCode == nullptr || wDataLen == 0 || wCodeLen == 0 ||
      uint32_t{wCodeLen} < 2 * uint32_t{wDataLen}) {
    return 0;
  }
  for (auto k = static_cast<uint32_t>(q5::coding::EncodeBlocksVector(pData, wDataLen, pCode));
       k < wDataLen; ++k) {
    pCode[2 * k] = chHammingEncodeTable[pData[k] & 0x0F];
    pCode[2 * k + 1] = chHammingEncodeTable[pData[k] >> 4];
  }
  return 1;
}

int HammingDecodeBuffer(const unsigned char* pCode, uint16_t wCodeLen, unsigned char* pData,
                        uint16_t wDataLen) {
  if (pCode == nullptr || pData == nullptr || wCodeLen == 0 || wDataLen == 0 ||
      uint32_t{wDataLen} < (uint32_t{wCodeLen} + 1) / 2) {
    return 0;
  }
  const uint32_t pairs = wCodeLen / 2u;
  const auto vectorDone = static_cast<uint32_t>(q5::coding::DecodeBlocksVector(pCode, wCodeLen, pData));
  for (uint32_t k = vectorDone / 2; k < pairs; ++k) {
    const unsigned char low = chHammingDecodeTable[pCode[2 * k]];
    const unsigned char high = chHammingDecodeTable[pCode[2 * k + 1]];
    if (low == kUncorrectable) return 0;
    if (high == kUncorrectable) {
      pData[k] = low & 0x0F;  // the first nibble of the pair stays written
      return 0;
    }
    pData[k] = static_cast<unsigned char>((low & 0x0F) | (high & 0x0F) << 4);
  }
  if (wCodeLen % 2 != 0) {
    const unsigned char last = chHammingDecodeTable[pCode[wCodeLen - 1]];
    if (last == kUncorrectable) return 0;
    pData[pairs] = last & 0x0F;
  }
  return 1;
}

}  // extern "C"
