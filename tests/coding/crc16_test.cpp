// SPDX-License-Identifier: MIT
// The library's CRC-16 with its one deviating table entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "q5util.h"
#include "support/crc16_reference.h"

namespace {

TEST(Crc16, KnownValues) {
  struct Case {
    std::string bytes;
    uint16_t crc;
  };
  // The bytes are held as std::string so that the size, not a null byte, ends the block. The
  // one-byte zero block needs the count constructor, as a plain literal would convert to an empty
  // string. Both give 0, because a zero byte leaves a zero checksum unchanged.
  const Case cases[] = {
      {"", 0x0000},  {std::string(1, '\0'), 0x0000}, {"123456789", 0x593C}, {"abc", 0x9738},
      {"A", 0x30C0}, {"\x01\x02\x03\x04", 0x0FA1},   {"\xF0", 0x4600},      {"\xFF", 0x4240},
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
  const auto table = q5test::Crc16ByteTable();
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 2999. The fixed seed makes a failing round repeatable.
    std::vector<unsigned char> data(rng() % 3000);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    EXPECT_EQ(Get_CRC16_CheckSum(data.data(), static_cast<uint32_t>(data.size())),
              q5test::Crc16Reference(table, data.data(), data.size()))
        << "round " << round;
  }
}

}  // namespace
