// SPDX-License-Identifier: MIT
// Bytes rendered as strings of "0" and "1".
#include <gtest/gtest.h>

#include <string>

#include "q5util.h"

namespace {

TEST(Byte2BitString, WritesEightCharactersMostSignificantFirst) {
  const struct {
    unsigned char value;
    const char* text;
  } cases[] = {{0x80, "10000000"}, {0x01, "00000001"}, {0x00, "00000000"},
               {0xFF, "11111111"}, {0xA5, "10100101"}, {0x3C, "00111100"}};
  for (const auto& c : cases) {
    // Ten characters for an eight-character result: the two trailing marks must survive, so a
    // terminating null after the digits would fail the comparison.
    std::string buffer(10, '#');
    EXPECT_EQ(Byte2BitString(c.value, buffer.data(), 8), 1);
    EXPECT_EQ(buffer, std::string(c.text) + "##") << int{c.value};
  }
}

// Room for seven is refused outright instead of being filled with a shortened text, so all ten
// marks remain.
TEST(Byte2BitString, ShortOrNullTextWritesNothing) {
  std::string buffer(10, '#');
  EXPECT_EQ(Byte2BitString(0xFF, buffer.data(), 7), 0);
  EXPECT_EQ(Byte2BitString(0xFF, buffer.data(), 0), 0);
  EXPECT_EQ(Byte2BitString(0xFF, nullptr, 8), 0);
  EXPECT_EQ(buffer, std::string(10, '#'));
}

}  // namespace
