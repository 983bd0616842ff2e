// SPDX-License-Identifier: MIT
// The Hamming 8/4 operations: the scalar loops finish what the vector paths
// leave.
#include "coding/hamming.h"

#include "coding/hamming_simd.h"
#include "coding/hamming_tables.h"
#include "q5util.h"

namespace q5::coding {

unsigned char CodeOfNibble(unsigned char nibble) noexcept { return kEncodeTable[nibble & 0x0F]; }

// The entry's high four bits carry the verdict: 0 for an exact code byte, 1 for a corrected one,
// anything else for the marker 0xFF. Code byte 0x03 is one bit from 0x02, the code of nibble 1, so
// its entry 0x11 yields nibble 1 and HAMMING_CORRECTED.
unsigned char DecodeCode(unsigned char code, unsigned char& nibble) noexcept {
  const unsigned char entry = kDecodeTable[code];
  nibble = entry;
  if ((entry >> 4) == 0) return HAMMING_NO_ERROR;
  if ((entry >> 4) == 1) {
    nibble = entry & 0x0F;
    return HAMMING_CORRECTED;
  }
  return HAMMING_UNCORRECTABLE;
}

void EncodeBlock(const unsigned char* data, std::uint32_t dataLen, unsigned char* code) noexcept {
  detail::EncodeBlockOn(BestHammingPath(), data, dataLen, code);
}

bool DecodeBlock(const unsigned char* code, std::uint32_t codeLen, unsigned char* data) noexcept {
  return detail::DecodeBlockOn(BestHammingPath(), code, codeLen, data);
}

namespace detail {

void EncodeBlockOn(Isa isa, const unsigned char* data, std::uint32_t dataLen,
                   unsigned char* code) noexcept {
  // The vector path returns the data bytes it has encoded, 0 on the portable path, and the loop
  // takes over there: for 20 bytes with SSSE3, k starts at 16 and fills code[32] to code[39].
  for (auto k = static_cast<std::uint32_t>(EncodeBlocksVector(isa, data, dataLen, code)); k < dataLen;
       ++k) {
    code[2 * k] = kEncodeTable[data[k] & 0x0F];
    code[2 * k + 1] = kEncodeTable[data[k] >> 4];
  }
}

bool DecodeBlockOn(Isa isa, const unsigned char* code, std::uint32_t codeLen,
                   unsigned char* data) noexcept {
  const std::uint32_t pairs = codeLen / 2u;
  // The count is in code bytes, hence the halving below. A group with an uncorrectable byte is not
  // counted, so the scalar loop decodes it again and writes what precedes the failure.
  const auto vectorDone = static_cast<std::uint32_t>(DecodeBlocksVector(isa, code, codeLen, data));
  for (std::uint32_t k = vectorDone / 2; k < pairs; ++k) {
    const unsigned char low = kDecodeTable[code[2 * k]];
    const unsigned char high = kDecodeTable[code[2 * k + 1]];
    // The low nibble is checked first, so its failure leaves data[k] unwritten by this loop.
    if (low == kUncorrectable) return false;
    if (high == kUncorrectable) {
      data[k] = low & 0x0F;  // the first nibble of the pair stays written
      return false;
    }
    // The masks drop the 0x10 that marks a corrected byte, which would otherwise leak into the
    // other nibble.
    data[k] = static_cast<unsigned char>((low & 0x0F) | (high & 0x0F) << 4);
  }
  // Five code bytes make two pairs, and code[4] goes to data[2] with a zero high nibble, so data
  // needs room for codeLen / 2 rounded up.
  if (codeLen % 2 != 0) {
    const unsigned char last = kDecodeTable[code[codeLen - 1]];
    if (last == kUncorrectable) return false;
    data[pairs] = last & 0x0F;
  }
  return true;
}

}  // namespace detail

}  // namespace q5::coding
