// SPDX-License-Identifier: MIT
// Status codes, their texts and the caller-buffer rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "containers/status_texts.h"
#include "frame/text_buffer.h"
#include "q5util.h"

namespace {

// Taken together the three checks fix the upper half of a code: bits 31 and 30 are 01, bit 29 is 1
// and bits 28 to 16 are 0, so each code listed has the form 0x6000nnnn and only the low 16 bits
// tell one from another.
TEST(StatusCodes, LayoutIsInformationalCustomerFacilityZero) {
  for (uint32_t code : {CHNLIST_NO_ERROR, CHNLIST_MEMORY_ERROR, CHNLIST_INVALID_PARAMETER,
                        FIFO_NO_ERROR, FIFO_INVALID_PARAMETER, FIFO_FULL, FIFO_NOT_ENOUGH_MEMORY,
                        FIFO_EMPTY, FIFO_INVALID_DATA}) {
    EXPECT_EQ(code >> 30, 1u) << std::hex << code;         // severity informational
    EXPECT_EQ((code >> 29) & 1, 1u) << std::hex << code;   // customer flag
    EXPECT_EQ((code >> 16) & 0x1FFF, 0u) << std::hex << code;  // reserved bit, facility
  }
}

// The two modules have separate lookups, so codes with the same wording, such as the two for an
// invalid parameter, are each checked against their own function. EXPECT_STREQ compares
// characters, not addresses.
TEST(StatusCodes, EveryCodeHasItsText) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case chnlist[] = {{CHNLIST_NO_ERROR, "No error"},
                          {CHNLIST_MEMORY_ERROR, "Memory allocation error"},
                          {CHNLIST_INVALID_PARAMETER, "Invalid parameter"}};
  for (const Case& c : chnlist) EXPECT_STREQ(q5::containers::ChnListStatusText(c.code), c.text);
  const Case fifo[] = {{FIFO_NO_ERROR, "No error registered"},
                       {FIFO_INVALID_PARAMETER, "Invalid parameter"},
                       {FIFO_FULL, "Fifo is full. Can not add new item."},
                       {FIFO_NOT_ENOUGH_MEMORY, "Not enough memory"},
                       {FIFO_EMPTY, "Fifo is empty. Can not get new item."},
                       {FIFO_INVALID_DATA, "The data is invalid in the fifo."}};
  for (const Case& c : fifo) EXPECT_STREQ(q5::containers::FifoStatusText(c.code), c.text);
}

// The caller-buffer rule: at most len - 1 characters, then zeros to the end of
// the buffer, nothing written past it, nothing at all for length 0.
TEST(CallerBuffer, CopiesCutsAndZeroFills) {
  struct Case {
    const char* text;
    uint32_t len;
    // Built with an explicit length, because a string made from a plain literal would end at its
    // first zero and the padding would go uncompared.
    std::string expected;  // all `len` bytes
  };
  // The text of 17 characters is cut to 3 at length 4, leaves only the terminator at length 1 and
  // just fits at length 18. The text of 35 characters in 40 bytes leaves five zeros.
  const Case cases[] = {
      {"Invalid parameter", 4, std::string("Inv\0", 4)},
      {"Invalid parameter", 1, std::string("\0", 1)},
      {"Invalid parameter", 18, std::string("Invalid parameter\0", 18)},
      {"Fifo is full. Can not add new item.", 40,
       std::string("Fifo is full. Can not add new item.\0\0\0\0\0", 40)},
      {"", 3, std::string("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // The 'x' filling makes untouched bytes differ from written zeros. Each length must stay below
    // 64, since buffer[c.len] is read as the guard byte.
    std::memset(buffer, 'x', sizeof buffer);
    q5::CopyToCallerBuffer(c.text, buffer, c.len);
    EXPECT_EQ(std::string(buffer, c.len), c.expected) << c.text << " / " << c.len;
    EXPECT_EQ(buffer[c.len], 'x') << "written past the buffer: " << c.len;
  }
}

TEST(CallerBuffer, LengthZeroOrNullBufferIsNotWritten) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  q5::CopyToCallerBuffer("text", buffer, 0);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
  q5::CopyToCallerBuffer("text", nullptr, 10);  // must not crash
}

}  // namespace
