// SPDX-License-Identifier: MIT
// The command-line option scanner over argument vectors and command-line texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "q5util.h"
#include "support/faults.h"
#include "sys/cmdline_options.h"

namespace {

struct Scan {
  unsigned char result;
  std::string value;
  int8_t index;
};

// One call on a vector; szValue starts dirty to show that it is emptied.
Scan CallVector(const char* options, const std::vector<const char*>& args, int8_t index) {
  char value[128];
  std::memset(value, '#', sizeof value);
  const unsigned char r =
      GetCmdLineOpt(options, static_cast<int16_t>(args.size()), args.data(), &index, value);
  return {r, value, index};
}

Scan CallText(const char* options, const std::string& text, int8_t index) {
  char value[128];
  std::memset(value, '#', sizeof value);
  const unsigned char r = GetCmdLineOpt(options, 0, text.c_str(), &index, value);
  return {r, value, index};
}

void ExpectScan(const Scan& got, const Scan& want, const std::string& what) {
  EXPECT_EQ(int{got.result}, int{want.result}) << what;
  EXPECT_EQ(got.value, want.value) << what;
  EXPECT_EQ(int{got.index}, int{want.index}) << what;
}

// Option string f:v: f takes a value, v does not.
TEST(GetCmdLineOpt, OneArgumentWithOptionsFColonV) {
  struct Case {
    const char* arg;
    Scan want;
  };
  const Case cases[] = {
      {"-fname", {'f', "name", 1}},
      {"/fname", {'f', "name", 1}},
      {"-f:name", {'f', ":name", 1}},
      {"-f", {'f', "", 1}},
      {"/v", {'v', "", 1}},
      {"-v", {'v', "", 1}},
      {"-vx", {0xFF, "", 1}},
      {"-V", {'V', "", 1}},    // not an option letter: returned, nothing copied
      {"-Vx", {'V', "", 1}},
      {"-:", {':', "", 1}},    // the colons of the option string are compared too
      {"-", {0, "", 1}},       // a lone switch character is stepped past
      {"/", {0, "", 1}},
      {"file", {0, "", 0}},    // no option: the position stays
      {"--v", {'-', "", 1}},
  };
  for (const Case& c : cases) {
    ExpectScan(CallVector("f:v", {c.arg}, 0), c.want, std::string("vector ") + c.arg);
    ExpectScan(CallText("f:v", c.arg, 0), c.want, std::string("text ") + c.arg);
  }
}

TEST(GetCmdLineOpt, SpacesInsideOneVectorEntry) {
  ExpectScan(CallVector("f:v", {"-v more"}, 0), {'v', "", 1}, "-v followed by a space");
  ExpectScan(CallVector("f:v", {"-f a b"}, 0), {'f', " a b", 1}, "value is the rest of the entry");
  // Only the space separates tokens of a text: a tab belongs to the token.
  ExpectScan(CallText("f:v", "-v\tx", 0), {0xFF, "", 1}, "tab inside a token");
  ExpectScan(CallText("f:v", "  -fa   -v  ", 0), {'f', "a", 1}, "repeated spaces");
}

// Successive calls, as a caller scans until the result is 0.
TEST(GetCmdLineOpt, SuccessiveCalls) {
  struct Case {
    std::vector<const char*> args;
    int8_t start;
    std::vector<Scan> calls;
  };
  const Case cases[] = {
      {{"prog", "-fa", "file", "-v"}, 1, {{'f', "a", 2}, {'v', "", 4}, {0, "", 4}}},
      // The argument after -f is not its value; a later call steps over it.
      {{"-f", "name", "-v"}, 0, {{'f', "", 1}, {'v', "", 3}, {0, "", 3}}},
      // The entry at the start position is examined too.
      {{"-v", "-v"}, 0, {{'v', "", 1}, {'v', "", 2}, {0, "", 2}}},
      {{"-x", "-", "-vv"}, 0, {{'x', "", 1}, {0, "", 2}, {0xFF, "", 3}, {0, "", 3}}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const char* a : c.args) text += std::string(a) + " ";
    int8_t vectorIndex = c.start, textIndex = c.start;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const Scan v = CallVector("f:v", c.args, vectorIndex);
      const Scan t = CallText("f:v", text, textIndex);
      ExpectScan(v, c.calls[i], "vector over '" + text + "' call " + std::to_string(i));
      ExpectScan(t, c.calls[i], "text '" + text + "' call " + std::to_string(i));
      vectorIndex = v.index;
      textIndex = t.index;
    }
  }
}

TEST(GetCmdLineOpt, PositionAtOrBeyondTheCount) {
  const std::vector<const char*> args = {"prog", "-fa", "file", "-v"};
  for (int8_t start : {int8_t{4}, int8_t{5}, int8_t{64}, int8_t{127}}) {
    ExpectScan(CallVector("f:v", args, start), {0, "", start}, "vector " + std::to_string(start));
    ExpectScan(CallText("f:v", "prog -fa file -v", start), {0, "", start},
               "text " + std::to_string(start));
  }
  int8_t index = 4;  // a null value buffer is allowed
  EXPECT_EQ(GetCmdLineOpt("f:v", 4, args.data(), &index, nullptr), 0);
  EXPECT_EQ(index, 4);
}

TEST(GetCmdLineOpt, NullValueBufferCopiesNothing) {
  const char* args[] = {"-fvalue"};
  int8_t index = 0;
  EXPECT_EQ(GetCmdLineOpt("f:v", 1, args, &index, nullptr), 'f');
  EXPECT_EQ(index, 1);
}

TEST(GetCmdLineOpt, EmptyAndBlankTexts) {
  for (const char* text : {"", " ", "      "}) {
    ExpectScan(CallText("f:v", text, 0), {0, "", 0}, std::string("'") + text + "'");
  }
}

// The vector ends at a null entry even when the count says more.
TEST(GetCmdLineOpt, VectorEndsAtNullEntry) {
  const char* args[] = {"prog", nullptr, "-v"};
  int8_t index = 0;
  char value[8] = "dirty";
  EXPECT_EQ(GetCmdLineOpt("f:v", 3, args, &index, value), 0);
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(value, "");
}

// A token of more than 63 characters ends the splitting: it and everything
// after it are dropped.
TEST(GetCmdLineOpt, OverlongTokenEndsTheText) {
  struct Case {
    std::size_t thirdLength;
    Scan fromTwo;  // the scan from the third token on
  };
  const Case cases[] = {
      {63, {'c', std::string(61, 'x'), 3}},  // the longest token: a 61-character value
      {64, {0, "", 2}},                      // dropped with the -v behind it
  };
  for (const Case& c : cases) {
    const std::string third = "-c" + std::string(c.thirdLength - 2, 'x');
    const std::string text = "-a -b " + third + " -v";
    ExpectScan(CallText("abc:v", text, 2), c.fromTwo, "third token of " +
                                                          std::to_string(c.thirdLength));
    ExpectScan(CallText("abc:v", text, 0), {'a', "", 1}, "first token");
    ExpectScan(CallText("abc:v", text, 1), {'b', "", 2}, "second token");
  }
}

TEST(GetCmdLineOpt, MoreThanSixtyFourTokens) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += "-a ";
  text += "-z -z";
  ExpectScan(CallText("az", text, 63), {'a', "", 64}, "64th token");
  ExpectScan(CallText("az", text, 64), {0, "", 64}, "65th token dropped");

  std::vector<const char*> args(70, "-a");
  args[64] = "-z";
  ExpectScan(CallVector("az", args, 63), {'a', "", 64}, "64th entry");
  ExpectScan(CallVector("az", args, 64), {0, "", 64}, "65th entry not taken");
}

TEST(GetCmdLineOpt, UsesNoHeap) {
  q5test::FaultScope faults;
  q5::testing::FailNthAllocation(1);
  const std::string text = "prog -fvalue file -v";
  int8_t index = 0;
  char value[64];
  EXPECT_EQ(GetCmdLineOpt("f:v", 0, text.c_str(), &index, value), 'f');
  EXPECT_EQ(q5::testing::AllocationsMade(), 0u);
}

// Token slots with a guard behind them, to show that nothing is written
// beyond the last slot or beyond a slot's 64 bytes.
struct GuardedSlots {
  q5::sys::TokenSlots slots;
  char guard[q5::sys::kSlotSize];
};

TEST(SplitCmdLine, FillsAtMostSixtyFourSlotsOfSixtyFourBytes) {
  struct Case {
    std::size_t tokenLength;
    int tokens;
    int expectedCount;
  };
  const Case cases[] = {
      {63, 70, 64},  // full slots, more tokens than slots: the rest is dropped
      {63, 64, 64},
      {1, 65, 64},
      {64, 3, 0},    // too long from the first token on
      {5, 3, 3},
  };
  for (const Case& c : cases) {
    GuardedSlots s;
    std::memset(&s, '#', sizeof s);
    std::string text;
    for (int i = 0; i < c.tokens; ++i) {
      text += "  " + std::string(c.tokenLength, static_cast<char>('A' + i % 26));
    }
    int count = 0;
    q5::sys::SplitCmdLine(text.c_str(), count, s.slots);
    const std::string what = std::to_string(c.tokens) + " tokens of " +
                             std::to_string(c.tokenLength);
    EXPECT_EQ(count, c.expectedCount) << what;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(s.slots[i]), std::string(c.tokenLength, static_cast<char>('A' + i % 26)))
          << what << " slot " << i;
    }
    EXPECT_EQ(std::string(s.guard, sizeof s.guard), std::string(sizeof s.guard, '#')) << what;
  }
}

TEST(SplitCmdLine, AddsToTheCount) {
  q5::sys::TokenSlots slots;
  int count = 60;
  q5::sys::SplitCmdLine("a b c d e f", count, slots);
  EXPECT_EQ(count, 64);
  EXPECT_STREQ(slots[60], "a");
  EXPECT_STREQ(slots[63], "d");
}

}  // namespace
