// SPDX-License-Identifier: MIT
// The message of the assertion report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "frame/assert_report.h"

namespace {

using q5::kAssertTextSize;

// Formats into a buffer filled with garbage first and checks that every byte
// after the terminator was cleared.
std::string Format(const std::string& condition, std::int32_t line, const std::string& file) {
  char text[kAssertTextSize];
  std::memset(text, 0xA5, sizeof text);
  q5::FormatAssertText(text, condition.c_str(), line, file.c_str());
  const std::size_t length = strnlen(text, sizeof text);
  EXPECT_LT(length, kAssertTextSize) << "not terminated";
  for (std::size_t i = length; i < sizeof text; ++i) {
    EXPECT_EQ(text[i], '\0') << "byte " << i << " not cleared";
  }
  return std::string(text, length);
}

TEST(AssertFormat, MessageLayout) {
  struct Case {
    const char* condition;
    std::int32_t line;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"p != 0", 42, "reader",
       "Condition: ( p != 0 ).\nFile ( reader ),  Line ( 42 ) \n\n Abort Process ?"},
      {"n >= 0", -7, "a.c",
       "Condition: ( n >= 0 ).\nFile ( a.c ),  Line ( -7 ) \n\n Abort Process ?"},
      {"x", INT32_MIN, "f",
       "Condition: ( x ).\nFile ( f ),  Line ( -2147483648 ) \n\n Abort Process ?"},
      {"x", INT32_MAX, "f",
       "Condition: ( x ).\nFile ( f ),  Line ( 2147483647 ) \n\n Abort Process ?"},
      {"", 0, "", "Condition: (  ).\nFile (  ),  Line ( 0 ) \n\n Abort Process ?"},
      // Texts are copied, never read as a format.
      {"s == \"100%\" && %s%n%d", 1, "dir%s/%n.c",
       "Condition: ( s == \"100%\" && %s%n%d ).\nFile ( dir%s/%n.c ),  Line ( 1 ) \n\n Abort "
       "Process ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.condition, c.line, c.file), c.text) << c.condition;
  }
}

TEST(AssertFormat, LongTextsAreCutAt1024Characters) {
  const std::string tail = " ).\nFile ( f ),  Line ( 1 ) \n\n Abort Process ?";
  const std::string head = "Condition: ( ";
  const std::size_t fits = 1024 - head.size() - tail.size();  // condition that just fits

  // Exactly 1024 characters: nothing is lost.
  EXPECT_EQ(Format(std::string(fits, 'c'), 1, "f"), head + std::string(fits, 'c') + tail);
  // One more: the last character, the question mark, goes.
  const std::string over = Format(std::string(fits + 1, 'c'), 1, "f");
  ASSERT_EQ(over.size(), 1024u);
  EXPECT_EQ(over, head + std::string(fits + 1, 'c') + tail.substr(0, tail.size() - 1));

  // Far too long, in the condition or in the file name.
  EXPECT_EQ(Format(std::string(5000, 'c'), 1, "f"), head + std::string(1024 - head.size(), 'c'));
  const std::string file = Format("x", 1, std::string(5000, 'f'));
  const std::string fileHead = "Condition: ( x ).\nFile ( ";
  EXPECT_EQ(file, fileHead + std::string(1024 - fileHead.size(), 'f'));
}

}  // namespace
