// SPDX-License-Identifier: MIT
// Byte blocks written to a real log file as lines of "0" and "1".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/temp_dir.h"
#include "q5util.h"

namespace {

// The lines of a log file without their "\r\n".
std::vector<std::string> Lines(const std::string& path) {
  // The whole file is read at once, so a line counts as complete only through its terminator, even
  // when the log is still open.
  const std::string content = q5test::ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  // Each search resumes two bytes past the last match: "ab\r\ncd\r\n" gives matches at 2 and 6 and
  // leaves start at 8, the file's size.
  for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(content.substr(start, end - start));
  }
  // Only an unterminated tail leaves start short of the end. An empty file passes and yields no
  // lines.
  EXPECT_EQ(start, content.size()) << "a line without \\r\\n";
  return lines;
}

// The most significant bit of each byte comes first, so 0x35 becomes "00110101".
std::string BitString(const std::vector<unsigned char>& data) {
  std::string s;
  for (unsigned char b : data) {
    for (int bit = 7; bit >= 0; --bit) s += ((b >> bit) & 1) ? '1' : '0';
  }
  return s;
}

// Each test gets an open log in a directory of its own. The log has no application name, so its
// lines hold nothing but the message text. TearDown closes the log before dir_ is destroyed.
class PseudoRandomLogSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "sequence.log";
    log_ = LogCreate(path_.c_str(), nullptr, 5000, LOG_TO_FILE, 0);
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override { LogDestroy(log_); }

  q5test::TempDir dir_;
  std::string path_;
  LogFile log_ = nullptr;
};

TEST_F(PseudoRandomLogSequenceTest, SplitsTheBitStringIntoLinesOfSixty) {
  const struct {
    uint32_t bytes;
    // Eight bytes are 64 bits, a full line and 4 more. Fifteen bytes are exactly 120 bits, which
    // must not produce an empty third line.
    std::vector<size_t> widths;
  } cases[] = {{1, {8}}, {7, {56}}, {8, {60, 4}}, {15, {60, 60}}, {16, {60, 60, 8}}};
  for (const auto& c : cases) {
    // The file is emptied while log_ stays open, so each case reads back only its own lines.
    std::filesystem::resize_file(path_, 0);
    std::vector<unsigned char> data(c.bytes);
    // The factor is odd, so the bytes of a case all differ (0x35, 0xD2, 0x6F, ...) and a swapped
    // or repeated byte shows in the joined string.
    for (uint32_t i = 0; i < c.bytes; ++i) data[i] = static_cast<unsigned char>(0x9D * i + 0x35);
    ASSERT_EQ(PseudoRandomLogSequence(log_, data.data(), c.bytes), PSEUDORANDOM_NO_ERROR);
    const auto lines = Lines(path_);
    ASSERT_EQ(lines.size(), c.widths.size()) << c.bytes << " bytes";
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), c.widths[i]) << c.bytes << " bytes, line " << i;
      joined += lines[i];
    }
    EXPECT_EQ(joined, BitString(data)) << c.bytes << " bytes";
  }
}

TEST_F(PseudoRandomLogSequenceTest, LinesCarryTheApplicationColumnButNoLabel) {
  LogFile withName = LogCreate(path_.c_str(), "seqtool", 5000, LOG_TO_FILE, 0);
  ASSERT_NE(withName, nullptr);
  // Nine bytes are 72 bits: one line of 60 and one of 12.
  const std::vector<unsigned char> data = {0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80, 0xFF, 0x00, 0xC3};
  EXPECT_EQ(PseudoRandomLogSequence(withName, data.data(), 9), PSEUDORANDOM_NO_ERROR);
  LogDestroy(withName);
  const std::string bits = BitString(data);
  // The width of 60 counts bits alone; the 13 characters of the name column come on top of it.
  const std::vector<std::string> expected = {"seqtool      " + bits.substr(0, 60),
                                             "seqtool      " + bits.substr(60)};
  EXPECT_EQ(Lines(path_), expected);
}

TEST_F(PseudoRandomLogSequenceTest, InvalidParametersLogOneLine) {
  const unsigned char byte = 0x5A;
  EXPECT_EQ(PseudoRandomLogSequence(log_, nullptr, 4), PSEUDORANDOM_INVALID_PARAMETER);
  EXPECT_EQ(PseudoRandomLogSequence(log_, &byte, 0), PSEUDORANDOM_INVALID_PARAMETER);
  EXPECT_EQ(PseudoRandomLogSequence(log_, nullptr, 0), PSEUDORANDOM_INVALID_PARAMETER);
  // One line per refused call, also for the third, where both arguments are wrong.
  const std::vector<std::string> expected(3, "PseudoRandomLogSequence invalid param");
  EXPECT_EQ(Lines(path_), expected);
}

TEST_F(PseudoRandomLogSequenceTest, FailedAllocationLogsItsLine) {
  q5test::FaultScope faults;
  // Built before the fault is armed, so that the vector's own allocation is not the one that
  // fails.
  const std::vector<unsigned char> data(100, 0x3C);
  q5::testing::FailNthAllocation(1);  // the work buffer
  EXPECT_EQ(PseudoRandomLogSequence(log_, data.data(), 100), PSEUDORANDOM_NOT_ENOUGH_MEMORY);
  // Disarmed before the strings below need the heap.
  q5::testing::FailNthAllocation(0);
  const std::vector<std::string> expected = {
      "PseudoRandomLogSequence not enough memory to perform operation"};
  EXPECT_EQ(Lines(path_), expected);
}

TEST(PseudoRandomLogSequence, NullLogWritesNothing) {
  q5test::TempDir dir;
  // The working directory belongs to the whole process, so it is put back before dir is destroyed.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // where a default "debug.log" would go
  const std::vector<unsigned char> data(20, 0x81);
  const int valid = PseudoRandomLogSequence(nullptr, data.data(), 20);
  const int invalid = PseudoRandomLogSequence(nullptr, nullptr, 20);
  std::filesystem::current_path(before);
  EXPECT_EQ(valid, PSEUDORANDOM_NO_ERROR);
  EXPECT_EQ(invalid, PSEUDORANDOM_INVALID_PARAMETER);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
