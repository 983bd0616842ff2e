// SPDX-License-Identifier: MIT
// The log file's life and its lock: creation, appending, the default path,
// long paths and the semaphore shared by every handle of one path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

namespace {

using q5test::ReadFile;
namespace fs = std::filesystem;

// Each test gets its own temporary directory, so file names and the locks tied to their paths do
// not carry over between tests. The event receiver collects what the log reports on failure; tests
// that expect no failure end by checking that it took nothing.
class LogFileTest : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  q5test::EventReceiver events_;
};

TEST_F(LogFileTest, CreateMakesTheFileAndKeepsAnExistingOne) {
  const std::string fresh = dir_ / "fresh.log";
  // With LOG_TO_FILE the file exists, empty, as soon as the handle does; no line has to be written
  // first.
  LogFile log = LogCreate(fresh.c_str(), "app", 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(ReadFile(fresh), "");
  LogDestroy(log);

  const std::string old = dir_ / "old.log";
  q5test::WriteTextFile(old, "earlier\r\n");
  log = LogCreate(old.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(ReadFile(old), "earlier\r\n");
  // With neither application name nor label, a line is just its text and CR LF.
  EXPECT_EQ(Log(log, nullptr, "one"), 1);
  EXPECT_EQ(Log(log, nullptr, "two"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(old), "earlier\r\none\r\ntwo\r\n");
  EXPECT_TRUE(events_.Take().empty());
}

TEST_F(LogFileTest, DeletedFileIsCreatedAgain) {
  const std::string path = dir_ / "gone.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "first"), 1);
  ASSERT_TRUE(fs::remove(path));
  // The handle must not go on writing to the file it used for "first": that one no longer has a
  // name, and the line would be lost with it.
  EXPECT_EQ(Log(log, nullptr, "second"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(path), "second\r\n");
}

TEST_F(LogFileTest, RenamedOrReplacedFileGivesWayToTheFileAtThePath) {
  const std::string path = dir_ / "moved.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "first"), 1);
  fs::rename(path, dir_ / "moved.log.1");
  EXPECT_EQ(Log(log, nullptr, "second"), 1);
  // Replaced by another file under the same name.
  q5test::WriteTextFile(dir_ / "other.log", "other\r\n");
  // This rename overwrites the file that holds "second", which is why that line appears in neither
  // file checked below.
  fs::rename(dir_ / "other.log", path);
  EXPECT_EQ(Log(log, nullptr, "third"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(dir_ / "moved.log.1"), "first\r\n");
  EXPECT_EQ(ReadFile(path), "other\r\nthird\r\n");
}

TEST_F(LogFileTest, DefaultFileFollowsTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::create_directory(dir_.path() / "a");
  fs::create_directory(dir_.path() / "b");
  fs::current_path(dir_.path() / "a");
  // A null and an empty path both mean debug.log. Each round adds one line in each directory,
  // hence two lines per file at the end.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    LogFile log = LogCreate(name, nullptr, 0, LOG_TO_FILE, 0);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(Log(log, nullptr, "in a"), 1);
    // The directory changes while the handle is open, so the relative name has to be resolved at
    // each write and not once at creation.
    fs::current_path(dir_.path() / "b");
    EXPECT_EQ(Log(log, nullptr, "in b"), 1);
    fs::current_path(dir_.path() / "a");
    LogDestroy(log);
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(before);
  EXPECT_EQ(ReadFile(dir_.path() / "a" / "debug.log"), "in a\r\nin a\r\n");
  EXPECT_EQ(ReadFile(dir_.path() / "b" / "debug.log"), "in b\r\nin b\r\n");
}

// A path of exactly `length` characters inside the temporary directory.
std::string PathOfLength(const q5test::TempDir& dir, std::size_t length) {
  // The length must exceed that of the directory by at least 2, for a separator and one character;
  // the subtractions are unsigned and would wrap. From a directory of 40 characters to 256, four
  // rounds reach 240, the remaining 16 end the loop, and a separator and 15 letters fill them.
  std::string path = dir.path().string();
  const char sep = q5::platform::kPathSeparator;
  // Directories of 50 characters until the rest fits one file name.
  while (length - path.size() > 60) {
    path += sep + std::string(49, 'd');
    fs::create_directory(path);
  }
  path += sep;
  path += std::string(length - path.size(), 'f');
  return path;
}

TEST_F(LogFileTest, LongPathsAndTheirSemaphoreNames) {
  // 256 characters leave room for "Log" of "LogSem": the name is the one of
  // the 259-character path that adds "Log", which has no room left.
  const std::string p256 = PathOfLength(dir_, 256);
  const std::string p259 = p256 + "Log";
  // Differs from p259 in its last character only, so its semaphore must be a separate one.
  const std::string other = p256 + "Lox";
  ASSERT_EQ(p259.size(), 259u);
  LogFile a = LogCreate(p256.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  LogFile b = LogCreate(p259.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  LogFile c = LogCreate(other.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(fs::exists(p256));
  EXPECT_TRUE(fs::exists(p259));
  ASSERT_EQ(LogLock(a), LOG_LOCK_TAKEN);
  // The wait is 0, so this returns at once; it fails because b shares the semaphore that a has
  // taken.
  EXPECT_EQ(LogLock(b), LOG_LOCK_TIMEOUT);
  EXPECT_EQ(LogLock(c), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(c), 0);
  // Needed before the Log on b below, which takes this same lock itself.
  EXPECT_NE(LogUnlock(a), 0);
  EXPECT_EQ(Log(b, nullptr, "259"), 1);
  LogDestroy(a);
  LogDestroy(b);
  LogDestroy(c);
  EXPECT_EQ(ReadFile(p259), "259\r\n");

  // A longer path is stored cut to 259 characters: the same file and lock.
  const std::string p300 = p259 + std::string(41, 'x');
  LogFile d = LogCreate(p300.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Log(d, nullptr, "300"), 1);
  LogDestroy(d);
  EXPECT_EQ(ReadFile(p259), "259\r\n300\r\n");
  EXPECT_TRUE(events_.Take().empty());
}

TEST_F(LogFileTest, UnlockWithoutLockFailsAndChangesNothing) {
  const std::string path = dir_ / "unlock.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  LogFile second = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(second, nullptr);
  // Nothing is taken yet, so this must fail without raising the count; otherwise two handles could
  // hold the lock at once.
  EXPECT_EQ(LogUnlock(log), 0);
  // Still a count of 1: one lock can be taken, a second cannot.
  EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_EQ(LogLock(second), LOG_LOCK_TIMEOUT);
  EXPECT_NE(LogUnlock(second), 0);  // whoever gives it back
  EXPECT_EQ(LogUnlock(log), 0);
  LogDestroy(log);
  LogDestroy(second);
}

TEST_F(LogFileTest, LockHeldThroughOneHandleMakesLogOnAnotherWaitAndFail) {
  const std::string path = dir_ / "held.log";
  LogFile holder = LogCreate(path.c_str(), "holder", 0, LOG_TO_FILE, 0);
  LogFile writer = LogCreate(path.c_str(), "writer", 150, LOG_TO_FILE | LOG_TO_CONSOLE, 0);
  LogFile console = LogCreate(path.c_str(), "console", 10, LOG_TO_CONSOLE, 0);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(LogLock(holder), LOG_LOCK_TAKEN);

  q5test::StdoutCapture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Log(writer, "l", "lost"), 0);
  // Measured before the console handle logs, so that its own wait of 10 ms does not count towards
  // the 150 ms.
  const auto waited = std::chrono::steady_clock::now() - start;
  // Without LOG_TO_FILE a line without the lock is no failure.
  EXPECT_EQ(Log(console, "l", "shown"), 1);
  const std::string out = capture.Take();
  // Windows' timer may end a wait a tick early.
  EXPECT_GE(waited, std::chrono::milliseconds(130));
  EXPECT_EQ(out, "writer       l            lost\r\nconsole      l            shown\r\n");
  EXPECT_EQ(ReadFile(path), "");
  // Exactly one report: the console handle missed the lock too, but stays silent.
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"Could not open log file: " + path +
                                                     " from application name: writer"});

  // The lock is not re-entrant, not even through the holder's own handle.
  EXPECT_EQ(LogLock(holder), LOG_LOCK_TIMEOUT);
  EXPECT_NE(LogUnlock(holder), 0);
  q5test::StdoutCapture again;
  EXPECT_EQ(Log(writer, "l", "kept"), 1);
  again.Take();
  EXPECT_EQ(ReadFile(path), "writer       l            kept\r\n");
  LogDestroy(holder);
  LogDestroy(writer);
  LogDestroy(console);
}

TEST_F(LogFileTest, DestroyDoesNotGiveTheLockBack) {
  const std::string path = dir_ / "destroyed.log";
  LogFile stays = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  LogFile holder = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  ASSERT_EQ(LogLock(holder), LOG_LOCK_TAKEN);
  LogDestroy(holder);
  // The open handle keeps the semaphore alive, so the count left at 0 by the destroyed one can
  // still be seen, and given back through this one.
  EXPECT_EQ(LogLock(stays), LOG_LOCK_TIMEOUT);
  EXPECT_NE(LogUnlock(stays), 0);
  LogDestroy(stays);
}

TEST_F(LogFileTest, HandlesOfOnePathTakeTurnsAcrossThreads) {
  const std::string path = dir_ / "turns.log";
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own handle of the one path.
      LogFile log =
          LogCreate(path.c_str(), ("t" + std::to_string(t)).c_str(), 0xFFFFFFFFu, LOG_TO_FILE, 1);
      ASSERT_NE(log, nullptr);
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(LogLock(log), LOG_LOCK_TAKEN);
        // fetch_add returns the value before the addition: 0 for a thread alone in the section, 1
        // or more if another is still inside.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        // Must come before the unlock, or the next holder could still see this thread counted and
        // report a false overlap.
        inside.fetch_sub(1);
        // Log takes the lock itself and the lock is not re-entrant, so logging before this unlock
        // would wait forever.
        ASSERT_NE(LogUnlock(log), 0);
        ASSERT_EQ(Log(log, nullptr, "line"), 1);
      }
      LogDestroy(log);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  const auto lines = q5test::SplitLines(ReadFile(path));
  // 4 threads of 300 rounds give 1200 lines; fewer would mean that writes overwrote each other.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // 25 characters of time stamp with its spacing, 13 of padded name such as "t0", and 4 of
    // "line": 42 in all. Lines mixed into each other would break this length.
    ASSERT_EQ(lines[i].size(), 25u + 13u + 4u) << lines[i];
    // Time stamps follow the order of the lines.
    if (i > 0) {
      // The stamps have a fixed width and compare as text; equal ones are allowed, as several
      // lines can fall into one clock tick.
      ASSERT_LE(lines[i - 1].substr(0, 23), lines[i].substr(0, 23));
    }
  }
  EXPECT_TRUE(events_.Take().empty());
}

}  // namespace
