// SPDX-License-Identifier: MIT
// Whole lines or none: a line that could not be written whole is taken back
// and reported with the result 0, and a line never starts in the middle of
// another that a killed writer or another program left unfinished.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/platform/platform.h"

#include "support/child_process.h"
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

using q5test::ReadFile;
using Texts = std::vector<std::string>;

class LogWholeLine : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  std::string path_ = dir_ / "whole.log";
  q5test::EventReceiver events_;
};

TEST_F(LogWholeLine, LineStartsAfterWhatTheFileHeldWithoutALineBreak) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"", "line\r\n"},
      {"whole\r\n", "whole\r\nline\r\n"},
      {"unix\n", "unix\nline\r\n"},
      {"cut off", "cut off\r\nline\r\n"},
      {"cut off\r", "cut off\r\r\nline\r\n"},
  };
  for (const Case& c : cases) {
    q5test::WriteTextFile(path_, c.before);
    LogFile log = LogCreate(path_.c_str(), nullptr, 0, LOG_TO_FILE, 0);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(Log(log, nullptr, "line"), 1);
    LogDestroy(log);
    EXPECT_EQ(ReadFile(path_), c.after) << c.before;
  }
  EXPECT_EQ(events_.Take(), Texts{});
}

TEST_F(LogWholeLine, TextAppendedByAnotherProgramBetweenLines) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "one"), 1);
  {
    std::ofstream other(path_, std::ios::binary | std::ios::app);
    other << "other program";
  }
  EXPECT_EQ(Log(log, nullptr, "two"), 1);
  {
    std::ofstream other(path_, std::ios::binary | std::ios::app);
    other << "own line\r\n";
  }
  EXPECT_EQ(Log(log, nullptr, "three"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(path_), "one\r\nother program\r\ntwo\r\nown line\r\nthree\r\n");
}

#ifndef _WIN32
// A writer killed inside the write of a long line leaves a piece of it; the
// next line is written after it, on a line of its own.
TEST_F(LogWholeLine, LineAfterOneCutByAKilledWriterStandsAlone) {
  const std::string huge(64u << 20, 'k');
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 20) << "no kill landed inside the write";
    std::remove(path_.c_str());
    LogFile log = LogCreate(path_.c_str(), nullptr, 0xFFFFFFFFu, LOG_TO_FILE, 0);
    ASSERT_NE(log, nullptr);
    q5test::ChildProcess writer([&] { return Log(log, nullptr, huge.c_str()) == 1 ? 0 : 1; });
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
      struct stat info {};
      if (stat(path_.c_str(), &info) == 0 && info.st_size > 0) break;
    }
    kill(writer.pid(), SIGKILL);
    writer.Wait();
    const std::string piece = ReadFile(path_);
    // Try again when the kill came before the write began or after it ended.
    if (piece.empty() || piece.size() >= huge.size()) {
      LogDestroy(log);
      continue;
    }
    // The killed writer held the lock: the lock stays taken while handles
    // live, so the next line comes through a handle made after all are gone.
    LogDestroy(log);
    log = LogCreate(path_.c_str(), nullptr, 0, LOG_TO_FILE, 0);
    EXPECT_EQ(Log(log, nullptr, "next"), 1);
    LogDestroy(log);
    EXPECT_EQ(ReadFile(path_), piece + "\r\nnext\r\n");
    break;
  }
}
#endif

#ifdef __linux__
// A file system that runs full: a small tmpfs mounted in a private mount
// namespace of a child process (needs root, skipped otherwise).
// Another program appends between a short write and its take-back: its bytes
// stay, none of them is cut, and the writer's own before them stay too; the
// next line starts after them.
std::string gForeignPath;
void ForeignAppend() {
  const int fd = open(gForeignPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || write(fd, "foreign\n", 8) != 8) ADD_FAILURE() << "the foreign append failed";
  close(fd);
}

TEST_F(LogWholeLine, ForeignAppendBeforeTheTakeBackStays) {
  namespace qp = q5::platform;
  q5test::WriteTextFile(path_, "first\r\n");
  LogFile log = LogCreate(path_.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  gForeignPath = path_;
  qp::testing::SetBeforeTakeBack(&ForeignAppend);
  // Half of "0123456789\r\n" goes out, then the write fails.
  qp::testing::FailCall(qp::Call::kWritePart, 1, 28);
  EXPECT_EQ(Log(log, nullptr, "0123456789"), 0);
  qp::testing::SetBeforeTakeBack(nullptr);
  EXPECT_EQ(ReadFile(path_), "first\r\n012345foreign\n");
  EXPECT_EQ(events_.Take(),
            Texts{"Could write to file: " + path_ + ", NT last error # 28 from application name: "});
  EXPECT_EQ(Log(log, nullptr, "next"), 1);
  EXPECT_EQ(ReadFile(path_), "first\r\n012345foreign\nnext\r\n");
  LogDestroy(log);
}

TEST_F(LogWholeLine, FullDiskTakesBackTheShortLineAndGivesZero) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mount_point = dir_ / "small";
  std::filesystem::create_directory(mount_point);
  const std::string path = mount_point + "/full.log";
  const std::string text(1500, 'f');
  const int code = q5test::RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16k") != 0) {
      return 100;
    }
    // One page that can be given back later.
    q5test::WriteTextFile(mount_point + "/filler", std::string(4096, 'x'));
    LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 0);
    if (log == nullptr) return 1;
    int written = 0;
    while (Log(log, nullptr, text.c_str()) == 1) {
      if (++written > 100) return 2;
    }
    const auto whole = [&](int lines) {
      std::string expected;
      for (int i = 0; i < lines; ++i) expected += text + "\r\n";
      return ReadFile(path) == expected;
    };
    if (written == 0) return 3;
    if (!whole(written)) return 4;  // the short line was taken back
    std::remove((mount_point + "/filler").c_str());
    if (Log(log, nullptr, text.c_str()) != 1) return 5;
    if (!whole(written + 1)) return 6;
    LogDestroy(log);
    return 0;
  });
  if (code == 100) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(code, 0);
  const Texts reports = events_.Take();
  ASSERT_FALSE(reports.empty());
  for (const std::string& r : reports) {
    EXPECT_EQ(r, "Could write to file: " + path + ", NT last error # 28 from application name: ");
  }
}
#endif

}  // namespace
