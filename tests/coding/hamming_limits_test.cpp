// SPDX-License-Identifier: MIT
// Hamming block coding at the 16-bit limits, in heap blocks of exactly the
// stated length so that AddressSanitizer and valgrind report any access past
// them, with the documented result at each limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "q5util.h"

namespace {

// A heap block of exactly n bytes, filled with `fill`.
std::unique_ptr<unsigned char[]> Block(std::size_t n, unsigned char fill) {
  std::unique_ptr<unsigned char[]> b(new unsigned char[n]);
  for (std::size_t i = 0; i < n; ++i) b[i] = fill;
  return b;
}

TEST(HammingLimits, EncodeAtTheLargestLengths) {
  struct Case {
    uint32_t data_len;
    uint32_t code_len;
    int result;
  };
  const Case cases[] = {
      {32767, 65534, 1},  // the largest block, exact room
      {32767, 65535, 1},  // one byte to spare, left alone
      {32767, 65533, 0},  // one byte short
      {32768, 65535, 0},  // twice 32768 does not fit 16 bits: always refused
      {65535, 65535, 0},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    auto data = Block(c.data_len, 0);
    for (uint32_t i = 0; i < c.data_len; ++i) data[i] = static_cast<unsigned char>(rng());
    auto code = Block(c.code_len, 0xEE);
    ASSERT_EQ(HammingEncodeBuffer(data.get(), static_cast<uint16_t>(c.data_len), code.get(),
                                  static_cast<uint16_t>(c.code_len)),
              c.result)
        << c.data_len << " into " << c.code_len;
    const uint32_t written = c.result ? 2 * c.data_len : 0;
    for (uint32_t i = 0; i < written; i += 2) {
      ASSERT_EQ(code[i], chHammingEncodeTable[data[i / 2] & 0x0F]) << i;
      ASSERT_EQ(code[i + 1], chHammingEncodeTable[data[i / 2] >> 4]) << i;
    }
    for (uint32_t i = written; i < c.code_len; ++i) ASSERT_EQ(code[i], 0xEE) << i;
  }
}

TEST(HammingLimits, DecodeAtTheLargestLengths) {
  struct Case {
    uint32_t code_len;
    uint32_t data_len;
    int result;
  };
  const Case cases[] = {
      {65535, 32768, 1},  // the odd maximum: the last byte holds a low nibble only
      {65535, 65535, 1},  // room to spare, left alone
      {65535, 32767, 0},  // one byte short
      {65534, 32767, 1},
      {65534, 32766, 0},
  };
  for (const Case& c : cases) {
    // Code bytes of nibble 9 (0xC7), every eighth with one bit in error.
    auto code = Block(c.code_len, 0xC7);
    for (uint32_t i = 0; i < c.code_len; i += 8) code[i] ^= 0x10;
    auto data = Block(c.data_len, 0xEE);
    ASSERT_EQ(HammingDecodeBuffer(code.get(), static_cast<uint16_t>(c.code_len), data.get(),
                                  static_cast<uint16_t>(c.data_len)),
              c.result)
        << c.code_len << " into " << c.data_len;
    const uint32_t written = c.result ? (c.code_len + 1) / 2 : 0;
    for (uint32_t i = 0; i < written; ++i) {
      const bool low_only = c.code_len % 2 == 1 && i == written - 1;
      ASSERT_EQ(data[i], low_only ? 0x09 : 0x99) << i;
    }
    for (uint32_t i = written; i < c.data_len; ++i) ASSERT_EQ(data[i], 0xEE) << i;
  }
}

// An uncorrectable byte as the very last of 65,535: everything before it is
// decoded, the result is 0, and nothing past the block is touched.
TEST(HammingLimits, StopAtTheLastOfTheLargestBlock) {
  auto code = Block(65535, 0x15);
  code[65534] = 0x16;
  auto data = Block(32768, 0xEE);
  ASSERT_EQ(HammingDecodeBuffer(code.get(), 65535, data.get(), 32768), 0);
  for (uint32_t i = 0; i < 32767; ++i) ASSERT_EQ(data[i], 0x00) << i;
  EXPECT_EQ(data[32767], 0xEE);
}

}  // namespace
