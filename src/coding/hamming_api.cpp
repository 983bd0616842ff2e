// SPDX-License-Identifier: MIT
// The exported Hamming 8/4 functions over hamming.h, and the two exported
// tables.
#include "coding/hamming.h"
#include "coding/hamming_tables.h"
#include "q5util.h"

using q5::coding::kDecodeTable;
using q5::coding::kEncodeTable;

// The exported arrays are initialised element by element from the constexpr
// tables, so they are constant data with no run-time initialisation.
#define Q5_ROW(t, i)                                                                        \
  t[i + 0], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7], t[i + 8], \
      t[i + 9], t[i + 10], t[i + 11], t[i + 12], t[i + 13], t[i + 14], t[i + 15]

extern "C" {

// The vector encoders load these 16 bytes as one lookup table indexed by nibble, so size and order
// must stay as they are.
const unsigned char chHammingEncodeTable[16] = {Q5_ROW(kEncodeTable, 0)};

// The rows must follow in ascending order, since a received code byte is itself the index.
const unsigned char chHammingDecodeTable[256] = {
    Q5_ROW(kDecodeTable, 0x00), Q5_ROW(kDecodeTable, 0x10), Q5_ROW(kDecodeTable, 0x20),
    Q5_ROW(kDecodeTable, 0x30), Q5_ROW(kDecodeTable, 0x40), Q5_ROW(kDecodeTable, 0x50),
    Q5_ROW(kDecodeTable, 0x60), Q5_ROW(kDecodeTable, 0x70), Q5_ROW(kDecodeTable, 0x80),
    Q5_ROW(kDecodeTable, 0x90), Q5_ROW(kDecodeTable, 0xA0), Q5_ROW(kDecodeTable, 0xB0),
    Q5_ROW(kDecodeTable, 0xC0), Q5_ROW(kDecodeTable, 0xD0), Q5_ROW(kDecodeTable, 0xE0),
    Q5_ROW(kDecodeTable, 0xF0),
};

unsigned char HammingEncoder(unsigned char chNibble) { return q5::coding::CodeOfNibble(chNibble); }

// A null pchNibble is allowed and yields the result alone. For an uncorrectable byte *pchNibble
// becomes 0xFF, not a nibble.
unsigned char HammingDecoder(unsigned char chCode, unsigned char* pchNibble) {
  unsigned char nibble = 0;
  const unsigned char result = q5::coding::DecodeCode(chCode, nibble);
  if (pchNibble != nullptr) *pchNibble = nibble;
  return result;
}

int HammingEncodeBuffer(const unsigned char* pData, uint16_t wDataLen, unsigned char* pCode,
                        uint16_t wCodeLen) {
  // The doubling is done in 32 bits: 40000 data bytes need 80000 code bytes, which no wCodeLen can
  // reach, whereas a 16-bit product would wrap to 14464 and could pass. A refused call writes
  // nothing.
  if (pData == nullptr || pCode == nullptr || wDataLen == 0 || wCodeLen == 0 ||
      uint32_t{wCodeLen} < 2 * uint32_t{wDataLen}) {
    return 0;
  }
  q5::coding::EncodeBlock(pData, wDataLen, pCode);
  return 1;
}

int HammingDecodeBuffer(const unsigned char* pCode, uint16_t wCodeLen, unsigned char* pData,
                        uint16_t wDataLen) {
  // The needed size rounds up for a lone last code byte: 5 code bytes need 3 data bytes. In 32
  // bits, 65535 + 1 does not wrap to 0.
  if (pCode == nullptr || pData == nullptr || wCodeLen == 0 || wDataLen == 0 ||
      uint32_t{wDataLen} < (uint32_t{wCodeLen} + 1) / 2) {
    return 0;
  }
  // A 0 here means an uncorrectable byte, and unlike after a refused call, pData may already hold
  // the bytes decoded before it.
  return q5::coding::DecodeBlock(pCode, wCodeLen, pData) ? 1 : 0;
}

}  // extern "C"
