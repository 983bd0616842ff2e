// SPDX-License-Identifier: MIT
// Log paths that are not plain files, paths written with backslashes, and
// standard output that has gone away.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/log_support.h"
#include "q5util.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "support/child_process.h"
#endif

namespace {

using namespace std::chrono_literals;
using q5test::ReadFile;
namespace fs = std::filesystem;

class LogPathKinds : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  q5test::EventReceiver events_;
};

TEST_F(LogPathKinds, BackslashesAreSeparators) {
  fs::create_directories(dir_.path() / "dir" / "sub");
  const std::string path = dir_.path().string() + "\\dir\\sub\\a.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "through backslashes"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(dir_.path() / "dir" / "sub" / "a.log"), "through backslashes\r\n");
  // Nothing was made under a name with a backslash in it.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
  }
  // The path text still names the lock: both spellings are different locks.
  const std::string slashes = (dir_.path() / "dir" / "sub" / "a.log").string();
  LogFile a = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  LogFile b = LogCreate(slashes.c_str(), nullptr, 0, 0, 0);
  ASSERT_EQ(LogLock(a), 0u);
  EXPECT_EQ(LogLock(b) == 0u, path != slashes);
  LogUnlock(a);
  LogUnlock(b);
  LogDestroy(a);
  LogDestroy(b);
  EXPECT_TRUE(events_.Take().empty());
}

#ifndef _WIN32

TEST_F(LogPathKinds, FullDeviceGivesZeroAndAReport) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  LogFile log = LogCreate("/dev/full", "app", 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "lost"), 0);
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"Could write to file: /dev/full, NT last error # 28 "
                                                     "from application name: app"});
  // The lock was given back.
  EXPECT_EQ(LogLock(log), 0u);
  EXPECT_NE(LogUnlock(log), 0);
  LogDestroy(log);
}

TEST_F(LogPathKinds, NamedPipeWithoutReaderIsNotWaitedFor) {
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In a child, since a writer that waits for a reader would wait for ever.
  EXPECT_EQ(q5test::RunInChild(
                [&] {
                  LogFile log = LogCreate(path.c_str(), "app", 100, LOG_TO_FILE, 0);
                  if (log == nullptr) return 1;
                  if (Log(log, nullptr, "nobody reads") != 0) return 2;
                  // The lock is free again.
                  if (LogLock(log) != 0) return 3;
                  return 0;
                },
                5s),
            0);
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"Could not open log file: " + path +
                                                     " from application name: app"});
}

TEST_F(LogPathKinds, NamedPipeWithReaderIsWrittenLikeAFile) {
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  LogFile log = LogCreate(path.c_str(), nullptr, 100, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "one"), 1);
  EXPECT_EQ(Log(log, nullptr, "two"), 1);
  char buffer[64] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "one\r\ntwo\r\n");
  // The reader goes: a line then fails, and SIGPIPE does not kill the writer.
  close(reader);
  EXPECT_EQ(q5test::RunInChild([&] { return Log(log, nullptr, "three"); }, 5s), 0);
  LogDestroy(log);
  EXPECT_EQ(events_.Take().size(), 1u);
}

// Standard output is a pipe whose reader has gone, as with "| head -1".
TEST_F(LogPathKinds, ConsoleWithoutReaderNeitherKillsNorKeepsTheLock) {
  const std::string path = dir_ / "console.log";
  LogFile other = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(other, nullptr);
  const int code = q5test::RunInChild(
      [&] {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        LogFile log = LogCreate(path.c_str(), "app", 0, LOG_TO_FILE | LOG_TO_CONSOLE, 0);
        if (log == nullptr) return 2;
        if (Log(log, nullptr, "to the file") != 1) return 3;
        if (Log(log, nullptr, "again") != 1) return 4;
        // No SIGPIPE stays pending, and the program's own handling is as it was.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) return 5;
        struct sigaction action {};
        sigaction(SIGPIPE, nullptr, &action);
        if (action.sa_handler != SIG_DFL) return 6;
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&blocked, SIGPIPE)) return 7;
        return 0;
      },
      5s);
  EXPECT_EQ(code, 0) << "-" << SIGPIPE << ": killed by SIGPIPE";
  EXPECT_EQ(LogLock(other), 0u);
  EXPECT_NE(LogUnlock(other), 0);
  LogDestroy(other);
  EXPECT_EQ(ReadFile(path), "app          to the file\r\napp          again\r\n");
}

#endif  // _WIN32

}  // namespace
