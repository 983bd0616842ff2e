// SPDX-License-Identifier: MIT
// The library's CRC-16 with its one deviating table entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "q5util.h"

namespace {

// Byte-wise reference: the plain reflected 0xA001 table, with 0x0200 added to
// the sixteen entries 0xF0 to 0xFF.
uint16_t Reference(const std::vector<unsigned char>& data) {
  std::array<uint16_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    uint16_t r = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
    table[v] = static_cast<uint16_t>(v >= 0xF0 ? r ^ 0x0200 : r);
  }
  uint16_t r = 0;
  for (unsigned char b : data) r = static_cast<uint16_t>((r >> 8) ^ table[(r ^ b) & 0xFF]);
  return r;
}

TEST(Crc16, KnownValues) {
  struct Case {
    std::string bytes;
    uint16_t crc;
  };
  const Case cases[] = {
      {"", 0x0000},          {std::string(1, '\0'), 0x0000},
      {"123456789", 0x593C},  {"abc", 0x9738},
      {"A", 0x30C0},         {"\x01\x02\x03\x04", 0x0FA1},
      {"\xF0", 0x4600},      {"\xFF", 0x4240},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get_CRC16_CheckSum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.crc)
        << c.bytes;
  }
}

TEST(Crc16, NullOrEmptyReadsNothing) {
  EXPECT_EQ(Get_CRC16_CheckSum(nullptr, 0), 0);
  EXPECT_EQ(Get_CRC16_CheckSum(nullptr, 100), 0);
}

TEST(Crc16, AgreesWithTheByteWiseReferenceOnRandomBlocks) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> data(rng() % 3000);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    EXPECT_EQ(Get_CRC16_CheckSum(data.data(), static_cast<uint32_t>(data.size())), Reference(data))
        << "round " << round;
  }
}

}  // namespace
