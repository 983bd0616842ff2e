// SPDX-License-Identifier: MIT
// The Hamming 8/4 code: tables, single bytes and buffers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "q5util.h"

namespace {

// The Hamming 8/4 encoding table as published in ETS 300 706.
constexpr unsigned char kPublished[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                          0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

// Compares the exported table with literals, so the tests below that use kPublished do not depend
// on the library's own table.
TEST(HammingTables, EncodeTableIsThePublishedOne) {
  for (int n = 0; n < 16; ++n) EXPECT_EQ(chHammingEncodeTable[n], kPublished[n]) << n;
}

// Distance four is what makes correction unambiguous: a byte with one wrong bit is 1 away from its
// own code byte and at least 3 from the others. For example, 0x15 ^ 0x02 is 0x17, which has four
// bits set.
TEST(HammingTables, CodeBytesHaveOddParityAndDistanceFour) {
  for (int a = 0; a < 16; ++a) {
    EXPECT_EQ(std::popcount(unsigned{kPublished[a]}) % 2, 1) << a;
    for (int b = a + 1; b < 16; ++b) {
      EXPECT_GE(std::popcount(unsigned(kPublished[a] ^ kPublished[b])), 4) << a << "," << b;
    }
  }
}

// Every received byte, classified by its distance to the published code bytes.
TEST(HammingDecoder, AllByteValues) {
  int clean = 0, corrected = 0, rejected = 0;
  for (int b = 0; b < 256; ++b) {
    // No two bytes differ in more than 8 bits, so starting at 9 lets the first code byte replace
    // the initial -1.
    int nearest = -1, distance = 9;
    for (int n = 0; n < 16; ++n) {
      const int d = std::popcount(unsigned(b ^ kPublished[n]));
      // A tie keeps the lower nibble. That does not matter, since nearest is used only at distance
      // 0 or 1, where just one code byte can be that close.
      if (d < distance) distance = d, nearest = n;
    }
    // 0xAA is neither a nibble nor 0xFF, so a decoder that leaves the output alone fails in each
    // of the three branches.
    unsigned char nibble = 0xAA;
    const unsigned char result = HammingDecoder(static_cast<unsigned char>(b), &nibble);
    if (distance == 0) {
      ++clean;
      EXPECT_EQ(result, HAMMING_NO_ERROR) << b;
      EXPECT_EQ(nibble, nearest) << b;
      EXPECT_EQ(chHammingDecodeTable[b], nearest) << b;
    } else if (distance == 1) {
      ++corrected;
      EXPECT_EQ(result, HAMMING_CORRECTED) << b;
      EXPECT_EQ(nibble, nearest) << b;
      // A corrected entry carries 0x10 on top of the nibble. 0x55 is 0x15 with bit 6 flipped, so
      // its entry is 0x10 for nibble 0.
      EXPECT_EQ(chHammingDecodeTable[b], 0x10 + nearest) << b;
    } else {
      ++rejected;
      EXPECT_EQ(result, HAMMING_UNCORRECTABLE) << b;
      EXPECT_EQ(nibble, 0xFF) << b;
      EXPECT_EQ(chHammingDecodeTable[b], 0xFF) << b;
    }
  }
  EXPECT_EQ(clean, 16);
  // Each of the 16 code bytes has 8 neighbours one bit away, and none is shared: 16 * 8 = 128. The
  // remaining 256 - 16 - 128 = 112 bytes must be rejected.
  EXPECT_EQ(corrected, 128);
  EXPECT_EQ(rejected, 112);
}

TEST(HammingDecoder, NamedBytes) {
  struct Case {
    unsigned char code, result, nibble;
  };
  // 0x00 is one bit from 0x02 (nibble 1) and 0xFF one bit from 0xFD (nibble 14). 0x16 is two bits
  // from both 0x15 and 0x02, so no choice between them would be justified.
  const Case cases[] = {{0x55, HAMMING_CORRECTED, 0},  {0x00, HAMMING_CORRECTED, 1},
                        {0xFF, HAMMING_CORRECTED, 14}, {0x16, HAMMING_UNCORRECTABLE, 0xFF},
                        {0x8C, HAMMING_NO_ERROR, 10}};
  for (const Case& c : cases) {
    unsigned char nibble = 0;
    EXPECT_EQ(HammingDecoder(c.code, &nibble), c.result) << int{c.code};
    EXPECT_EQ(nibble, c.nibble) << int{c.code};
  }
  EXPECT_EQ(HammingDecoder(0x55, nullptr), HAMMING_CORRECTED);  // no write, no crash
}

TEST(HammingEncoder, UsesTheLowNibbleOnly) {
  EXPECT_EQ(HammingEncoder(0x3A), 0x8C);
  EXPECT_EQ(HammingEncoder(0x0A), 0x8C);
  EXPECT_EQ(HammingEncoder(0xF0), 0x15);
}

TEST(HammingBuffers, NamedBlocks) {
  unsigned char code[2];
  // The low nibble goes first: 0x12 gives the code of 2 (0x49), then the code of 1 (0x02).
  ASSERT_EQ(HammingEncodeBuffer((const unsigned char*)"\x12", 1, code, 2), 1);
  EXPECT_EQ(code[0], 0x49);
  EXPECT_EQ(code[1], 0x02);
  ASSERT_EQ(HammingEncodeBuffer((const unsigned char*)"\xA5", 1, code, 2), 1);
  EXPECT_EQ(code[0], 0x73);
  EXPECT_EQ(code[1], 0x8C);

  unsigned char data = 0;
  // 0x03 is 0x02 with bit 0 flipped, so both blocks must decode to the same byte.
  const unsigned char clean[] = {0x49, 0x02}, one_error[] = {0x49, 0x03};
  EXPECT_EQ(HammingDecodeBuffer(clean, 2, &data, 1), 1);
  EXPECT_EQ(data, 0x12);
  data = 0;
  EXPECT_EQ(HammingDecodeBuffer(one_error, 2, &data, 1), 1);
  EXPECT_EQ(data, 0x12);
}

TEST(HammingBuffers, RefusalsWriteNothing) {
  const unsigned char in[4] = {1, 2, 3, 4};
  unsigned char out[16];
  struct Case {
    const char* name;
    const unsigned char* src;
    uint16_t src_len;
    unsigned char* dst;
    uint16_t dst_len;
  };
  // Three bytes need six code bytes, one more than offered. The 32768-byte row states lengths far
  // beyond the real arrays, so the refusal has to come before any access; doubled, that length is
  // 65536, which wraps to 0 in 16 bits.
  const Case encode[] = {{"null data", nullptr, 1, out, 2},     {"null code", in, 1, nullptr, 2},
                         {"zero data length", in, 0, out, 2},   {"zero code length", in, 1, out, 0},
                         {"3 bytes into 5", in, 3, out, 5},     {"32768 bytes", in, 32768, out, 65535}};
  for (const Case& c : encode) {
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(HammingEncodeBuffer(c.src, c.src_len, c.dst, c.dst_len), 0) << c.name;
    for (unsigned char b : out) ASSERT_EQ(b, 0xEE) << c.name;
  }
  const unsigned char codes[3] = {0x15, 0x02, 0x49};
  // Three code bytes need (3 + 1) / 2 = 2 data bytes, so the odd one counts as a whole byte of
  // room.
  const Case decode[] = {{"null code", nullptr, 2, out, 1},   {"null data", codes, 2, nullptr, 1},
                         {"zero code length", codes, 0, out, 1}, {"zero data length", codes, 2, out, 0},
                         {"3 codes into 1", codes, 3, out, 1}};
  for (const Case& c : decode) {
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(HammingDecodeBuffer(c.src, c.src_len, c.dst, c.dst_len), 0) << c.name;
    for (unsigned char b : out) ASSERT_EQ(b, 0xEE) << c.name;
  }
}

TEST(HammingBuffers, ExactLengthsAndUntouchedTail) {
  const unsigned char in[3] = {0x10, 0x32, 0x54};
  unsigned char code[8];
  std::memset(code, 0xEE, sizeof code);
  ASSERT_EQ(HammingEncodeBuffer(in, 3, code, 6), 1);
  EXPECT_EQ(code[6], 0xEE);

  // An odd number of code bytes: the last one fills a low half only.
  const unsigned char odd[3] = {kPublished[2], kPublished[1], kPublished[7]};
  unsigned char out[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(HammingDecodeBuffer(odd, 3, out, 2), 1);
  EXPECT_EQ(out[0], 0x12);
  // 0x2F decodes to 7, and the high half becomes zero instead of keeping the 0xE that was there
  // before.
  EXPECT_EQ(out[1], 0x07);
  EXPECT_EQ(out[2], 0xEE);
}

TEST(HammingBuffers, StopAtAnUncorrectableByteKeepsWhatWasDecoded) {
  unsigned char out[3] = {0xEE, 0xEE, 0xEE};
  const unsigned char second_bad[] = {0x49, 0x16};
  EXPECT_EQ(HammingDecodeBuffer(second_bad, 2, out, 1), 0);
  // The low nibble 2 was stored before the second code byte was rejected, so a result of 0 does
  // not mean the output is unchanged.
  EXPECT_EQ(out[0], 0x02);

  out[0] = out[1] = out[2] = 0xEE;
  const unsigned char later_bad[] = {0x49, 0x02, 0x16, 0x02, 0x49, 0x02};
  EXPECT_EQ(HammingDecodeBuffer(later_bad, 6, out, 3), 0);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xEE);  // the failing pair's byte is not written
  EXPECT_EQ(out[2], 0xEE);
}

TEST(HammingBuffers, RoundTripWithOneErrorPerCodeByteAtTheLimit) {
  std::mt19937 rng(7);
  const uint16_t n = 32767;  // the largest block that fits 65,535 code bytes
  std::vector<unsigned char> data(n), code(65535), back(n);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  ASSERT_EQ(HammingEncodeBuffer(data.data(), n, code.data(), 65535), 1);
  // Flips exactly one bit in each of the 65,534 code bytes in use. The spare last byte of the
  // vector is neither damaged nor passed to the decoder.
  for (size_t i = 0; i < 2u * n; ++i) code[i] ^= static_cast<unsigned char>(1u << (rng() % 8));
  ASSERT_EQ(HammingDecodeBuffer(code.data(), static_cast<uint16_t>(2 * n), back.data(), n), 1);
  EXPECT_EQ(back, data);
}

// Step-by-step reference over the exported tables, for comparing whole
// outputs (and the partial output after a stop) on any block.
int ReferenceDecode(const std::vector<unsigned char>& code, std::vector<unsigned char>& out) {
  for (size_t i = 0; i < code.size(); ++i) {
    const unsigned char e = chHammingDecodeTable[code[i]];
    // The check precedes the write, so a bad byte at an even index leaves its output byte
    // untouched, while one at an odd index leaves the low nibble already stored.
    if (e == 0xFF) return 0;
    if (i % 2 == 0) {
      // Masking drops the 0x10 mark of a corrected entry, and the assignment clears the high half.
      // Codes 0x49, 0x02 give 0x02 here and then 0x12 in the other branch.
      out[i / 2] = e & 0x0F;
    } else {
      out[i / 2] = static_cast<unsigned char>((out[i / 2] & 0x0F) | (e & 0x0F) << 4);
    }
  }
  return 1;
}

// Lengths around the 16- and 32-byte groups, bytes with none, one or two bit
// errors, and uncorrectable bytes at every position of a group.
TEST(HammingBuffers, BlocksOfEveryShapeMatchTheReference) {
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    // The first 100 rounds cover each length from 1 to 100 once; later rounds draw from 1 to 300.
    const size_t n = round < 100 ? static_cast<size_t>(round) + 1 : rng() % 300 + 1;
    std::vector<unsigned char> data(n), code(2 * n);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    ASSERT_EQ(HammingEncodeBuffer(data.data(), static_cast<uint16_t>(n), code.data(),
                                  static_cast<uint16_t>(2 * n)), 1);
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(code[2 * k], kPublished[data[k] & 0x0F]);
      EXPECT_EQ(code[2 * k + 1], kPublished[data[k] >> 4]);
    }
    const int errors_per_byte = round % 3;  // 0, 1 or 2 bit errors in damaged bytes
    const size_t damaged = errors_per_byte == 0 ? 0 : rng() % 4;
    for (size_t d = 0; d < damaged; ++d) {
      // The same position may be drawn twice, so flips can add up or cancel. The expected result
      // is therefore taken from the reference decoder, not from the original data.
      const size_t at = rng() % code.size();
      const auto bit1 = static_cast<unsigned>(rng() % 8);
      auto bit2 = static_cast<unsigned>(rng() % 7);
      // Makes the second bit differ from the first, since equal bits would cancel out. With bit1 =
      // 3, draws 0 to 2 stay and 3 to 6 become 4 to 7.
      if (bit2 >= bit1) ++bit2;
      code[at] ^= static_cast<unsigned char>(1u << bit1);
      if (errors_per_byte == 2) code[at] ^= static_cast<unsigned char>(1u << bit2);
    }
    // Sometimes an odd number of code bytes.
    if (round % 5 == 0 && code.size() > 1) code.pop_back();
    // Both outputs start with the same fill, so bytes beyond a stop must match too. After the
    // odd-length cut, 2n - 1 codes still need n bytes of room.
    std::vector<unsigned char> got(n, 0xEE), want(n, 0xEE);
    const int result = HammingDecodeBuffer(code.data(), static_cast<uint16_t>(code.size()),
                                           got.data(), static_cast<uint16_t>(n));
    ASSERT_EQ(result, ReferenceDecode(code, want)) << "round " << round;
    ASSERT_EQ(got, want) << "round " << round;
  }
}

}  // namespace
