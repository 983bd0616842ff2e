// SPDX-License-Identifier: MIT
// The lines that Log writes: time stamp, columns, text, "\r\n", in the file
// and on standard output.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "log/log_support.h"
#include "q5util.h"

namespace {

using q5test::ReadFile;
using q5test::SplitLines;

// Checks the exact bytes that Log emits, both in a file and on standard output. Most file checks
// go through LineOf, which creates a log, writes one line, destroys the log and reads the file
// back; the console checks hold a StdoutCapture around the Log calls instead. The fixture's
// temporary directory holds the files, and its event receiver lets a test assert that logging
// reported nothing.
class LogFormat : public ::testing::Test {
 protected:
  // Writes one line through a new log and returns the file's content.
  std::string LineOf(const char* app, int32_t stamp, const char* label, const char* text) {
    const std::string path = dir_ / "format.log";
    // Calls within one test share this path, so the earlier file is removed and the result holds
    // just the new line.
    std::remove(path.c_str());
    LogFile log = LogCreate(path.c_str(), app, 1000, LOG_TO_FILE, stamp);
    EXPECT_NE(log, nullptr);
    EXPECT_EQ(Log(log, label, text), 1);
    LogDestroy(log);
    return ReadFile(path);
  }

  q5test::TempDir dir_;
  q5test::EventReceiver events_;
};

TEST_F(LogFormat, FieldsAndColumns) {
  struct Case {
    const char* app;
    const char* label;
    const char* text;
    const char* line;
  };
  // A column is padded to 12 characters plus one space, so "app" is followed by ten spaces. A null
  // or empty app takes no column at all, and neither does a null or empty label.
  const Case cases[] = {
      {"app", "label", "text", "app          label        text\r\n"},
      // 12 characters fill the column; 13 are written in full, with one space.
      {"twelve-chars", "label-twelve", "t", "twelve-chars label-twelve t\r\n"},
      {"thirteen-char", "label-thirtee", "t", "thirteen-char label-thirtee t\r\n"},
      {"", "label", "text", "label        text\r\n"},
      {nullptr, nullptr, "text", "text\r\n"},
      {"app", "", nullptr, "app          \r\n"},
      {nullptr, nullptr, nullptr, "\r\n"},
      // Written byte for byte: no format, no escaping.
      {"a%s", "%d%%", "100% of %s\n%n", "a%s          %d%%         100% of %s\n%n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineOf(c.app, 0, c.label, c.text), c.line) << c.line;
  }
  EXPECT_TRUE(events_.Take().empty());
}

TEST_F(LogFormat, TimeStampOnlyForOne) {
  // The stamp is 10 characters of date, a space, 12 of time and two spaces, 25 in all, which is
  // where "app" must start.
  const std::regex stamped(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}  app          label        text\r\n)");
  const std::string line = LineOf("app", 1, "label", "text");
  EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  // The stamp is 25 characters and carries the current year.
  EXPECT_EQ(line.find("app"), 25u);
  EXPECT_EQ(line.substr(0, 2), "20");
  // Just the value 1 turns the stamp on; other nonzero values count as off.
  for (int32_t other : {0, 2, -1}) {
    EXPECT_EQ(LineOf("app", other, "label", "text"), "app          label        text\r\n") << other;
  }
}

TEST_F(LogFormat, LongLinesAreWrittenWhole) {
  // Around 2047 characters, around the end of the line buffer, far beyond.
  for (std::size_t length : {2020u, 2021u, 2044u, 2045u, 2046u, 2047u, 2048u, 100000u}) {
    const std::string text(length, 'x');
    // The sum is stamp, two padded columns, text and "\r\n": a text of 2020 gives 2073 bytes, so a
    // cut or doubled part shows up in the size.
    EXPECT_EQ(LineOf("app", 1, "label", text.c_str()).size(), 25 + 13 + 13 + length + 2) << length;
  }
  const std::string longLabel(3000, 'l');
  EXPECT_EQ(LineOf(nullptr, 0, longLabel.c_str(), "t"), longLabel + " t\r\n");
}

TEST_F(LogFormat, ConsoleCopyIsTheLineUnchanged) {
  const std::string path = dir_ / "console.log";
  LogFile log = LogCreate(path.c_str(), "app", 1000, LOG_TO_FILE | LOG_TO_CONSOLE, 0);
  ASSERT_NE(log, nullptr);
  // Capturing starts before the first Log and ends before the comparison, so a failure message
  // cannot mix into the captured text.
  q5test::StdoutCapture capture;
  EXPECT_EQ(Log(log, "label", "50% %s %d"), 1);
  EXPECT_EQ(Log(log, nullptr, nullptr), 1);
  const std::string out = capture.Take();
  LogDestroy(log);
  EXPECT_EQ(out, "app          label        50% %s %d\r\napp          \r\n");
  EXPECT_EQ(ReadFile(path), out);
}

TEST_F(LogFormat, ConsoleCopyKeepsItsPlaceInTheProgramsOwnOutput) {
  LogFile log = LogCreate(nullptr, "app", 0, LOG_TO_CONSOLE, 0);
  ASSERT_NE(log, nullptr);
  q5test::StdoutCapture capture;
  // Log has to let this buffered text out ahead of its own line, or "before " would come after it.
  std::printf("before ");  // still in the C library's buffer
  EXPECT_EQ(Log(log, nullptr, "line"), 1);
  std::printf("after");
  EXPECT_EQ(capture.Take(), "before app          line\r\nafter");
  LogDestroy(log);
}

TEST_F(LogFormat, ConsoleOnlyCreatesNoFile) {
  const std::string path = dir_ / "never.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 1000, LOG_TO_CONSOLE, 0);
  ASSERT_NE(log, nullptr);
  q5test::StdoutCapture capture;
  EXPECT_EQ(Log(log, "l", "only here"), 1);
  EXPECT_EQ(capture.Take(), "l            only here\r\n");
  LogDestroy(log);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LogFormat, NoFlagsWritesNothingAndTakesTheLockInTurn) {
  const std::string path = dir_ / "quiet.log";
  // With a time-out of 0, the LogLock below succeeds only if Log has already released the lock.
  LogFile log = LogCreate(path.c_str(), "app", 0, 0, 1);
  ASSERT_NE(log, nullptr);
  q5test::StdoutCapture capture;
  EXPECT_EQ(Log(log, "l", "t"), 1);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  // The lock was given back.
  EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(log), 0);
  LogDestroy(log);
  EXPECT_TRUE(events_.Take().empty());
}

TEST(LogNull, NullHandleAndNullDestroy) {
  EXPECT_EQ(Log(nullptr, "l", "t"), 0);
  LogDestroy(nullptr);
  DbgLogDestroy(nullptr);
}

}  // namespace
