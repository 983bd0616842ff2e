// SPDX-License-Identifier: MIT
// The span and string overloads of the Hamming code and the checksum.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "q5util.hpp"

namespace {

// std::byte does not convert from int implicitly, so the cast is made here once for the lists of
// numbers in the tests.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(CxxCrc16, SpansAndStringsGiveTheLibrarysChecksum) {
  EXPECT_EQ(q5::crc16("123456789"), 0x593C);
  EXPECT_EQ(q5::crc16(std::string_view()), 0x0000);
  EXPECT_EQ(q5::crc16(Bytes({0xF0})), 0x4600);
  // The length is given so that the zero and the "b" behind it belong to the string. The overload
  // must pass on all 3 bytes to match the C call.
  const std::string with_zero("a\0b", 3);
  EXPECT_EQ(q5::crc16(with_zero), Get_CRC16_CheckSum(with_zero.data(), 3));
}

TEST(CxxHamming, NibblesAndTables) {
  // Only the low nibble is encoded: 0x3A gives the code of 0xA, the same 0x8C that ends the
  // encoded buffer in the next test.
  EXPECT_EQ(q5::hamming_encode(static_cast<unsigned char>(0x3A)), 0x8C);
  const auto clean = q5::hamming_decode(static_cast<unsigned char>(0x49));
  EXPECT_EQ(clean.result, q5::hamming_result::no_error);
  EXPECT_EQ(clean.nibble, 2);
  // 0x55 differs in one bit from 0x15, the code of 0, and is repaired. 0x16 differs from it in two
  // bits and is given up; its nibble 0xFF lies outside 0 to 15 and cannot pass for data.
  const auto fixed = q5::hamming_decode(static_cast<unsigned char>(0x55));
  EXPECT_EQ(fixed.result, q5::hamming_result::corrected);
  EXPECT_EQ(fixed.nibble, 0);
  const auto lost = q5::hamming_decode(static_cast<unsigned char>(0x16));
  EXPECT_EQ(lost.result, q5::hamming_result::uncorrectable);
  EXPECT_EQ(lost.nibble, 0xFF);
  EXPECT_EQ(q5::hamming_encode_table()[15], 0xEA);
  EXPECT_EQ(q5::hamming_decode_table()[0x15], 0x00);
}

TEST(CxxHamming, BuffersRoundTripAndRefuseWhatDoesNotFit) {
  std::array<std::byte, 4> code{};
  ASSERT_TRUE(q5::hamming_encode(Bytes({0x12, 0xA5}), code));
  // Each byte becomes two codes, low nibble first: 0x12 gives 0x49 for 2 and then 0x02 for 1.
  EXPECT_EQ(std::vector<std::byte>(code.begin(), code.end()), Bytes({0x49, 0x02, 0x73, 0x8C}));
  code[1] ^= std::byte{0x01};
  std::array<std::byte, 2> data{};
  ASSERT_TRUE(q5::hamming_decode(code, data));
  EXPECT_EQ(std::vector<std::byte>(data.begin(), data.end()), Bytes({0x12, 0xA5}));

  std::array<std::byte, 3> small{};
  EXPECT_FALSE(q5::hamming_encode("ab", small));
  EXPECT_FALSE(q5::hamming_decode(Bytes({0x49, 0x16}), data));
  // Lengths the C call's 16 bits cannot carry are refused, not cut.
  std::vector<std::byte> big(32768), big_code(65536);
  EXPECT_FALSE(q5::hamming_encode(big, big_code));
  std::vector<std::byte> long_code(65536, std::byte{0x15}), out(32768);
  EXPECT_FALSE(q5::hamming_decode(long_code, out));
  // The largest block that fits goes through.
  std::vector<std::byte> most(32767, std::byte{0x5A}), most_code(65534), back(32767);
  ASSERT_TRUE(q5::hamming_encode(most, most_code));
  ASSERT_TRUE(q5::hamming_decode(most_code, back));
  EXPECT_EQ(back, most);
}

}  // namespace
