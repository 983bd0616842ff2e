// SPDX-License-Identifier: MIT
// q5::log_file and q5::debug_log over the C log file and debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "q5util.hpp"
#include "support/temp_dir.h"

namespace {

// Checks the two move-only wrappers of the C logging API: q5::log_file around a LogFile and
// q5::debug_log around a DbgLog record. Cases write through a wrapper into a temporary directory
// and compare the raw file contents, so column padding and line ends are part of what is checked.
// The compile-time checks forbid copies, which keeps each handle with a single owner.
static_assert(!std::is_copy_constructible_v<q5::log_file>);
static_assert(std::is_nothrow_move_constructible_v<q5::log_file>);
static_assert(!std::is_copy_constructible_v<q5::debug_log>);
static_assert(std::is_nothrow_move_assignable_v<q5::debug_log>);

// Time stamps are off because the cases compare whole files, and a stamp would change on every
// run.
const q5::log_options kPlain{.app = "app", .timeout_ms = 1000, .flags = q5::log_flags::to_file,
                             .time_stamp = false};

TEST(CxxLogFile, WritesOneLineWithItsColumnsPerCall) {
  q5test::TempDir dir;
  const std::string path = dir / "a.log";
  q5::log_file log(path, kPlain);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(log.write("label", "text"));
  EXPECT_TRUE(log.write("no label"));
  // The view ends in the middle of the literal, with no terminator there; only "cut" may reach the
  // file.
  EXPECT_TRUE(log.write(std::string_view("cut here", 3)));
  // Each column before the text is padded to 13 characters: "app" gets 10 spaces and "label" gets
  // 8. A call without a label leaves that column out instead of padding it.
  EXPECT_EQ(q5test::ReadFile(path),
            "app          label        text\r\n"
            "app          no label\r\n"
            "app          cut\r\n");
}

TEST(CxxLogFile, LockIsSharedByHandlesOfOnePath) {
  q5test::TempDir dir;
  const std::string path = dir / "b.log";
  // A zero timeout makes the contended calls below give up at once instead of waiting the 1000 ms
  // of kPlain.
  q5::log_options quick = kPlain;
  quick.timeout_ms = 0;
  q5::log_file first(path, quick);
  q5::log_file second(path, quick);
  EXPECT_EQ(first.lock(), q5::lock_wait::taken);
  EXPECT_EQ(second.lock(), q5::lock_wait::timeout);
  // A write needs the same lock, so it fails while the other handle holds it, and its line is lost
  // rather than queued.
  EXPECT_FALSE(second.write("blocked"));
  EXPECT_TRUE(first.unlock());
  EXPECT_FALSE(first.unlock());  // nobody holds it any more
  EXPECT_TRUE(second.write("free"));
  EXPECT_EQ(q5test::ReadFile(path), "app          free\r\n");
  EXPECT_EQ(q5::to_string(q5::lock_wait::timeout), "time-out");
}

TEST(CxxLogFile, CreationFailureThrowsOrGivesNoHandle) {
  q5test::TempDir dir;
  // The parent directory is never created, so the file can't be either. The constructor reports
  // that by throwing, make by an empty result.
  const std::string path = (dir.path() / "missing" / "c.log").string();
  EXPECT_THROW(q5::log_file(path, kPlain), q5::create_error);
  EXPECT_FALSE(q5::log_file::make(path, kPlain).has_value());
}

TEST(CxxLogFile, MovesTransferTheHandleAndLeaveAnEmptyLog) {
  q5test::TempDir dir;
  q5::log_file a(dir / "d.log", kPlain);
  const LogFile handle = a.get();
  q5::log_file b(std::move(a));
  EXPECT_EQ(b.get(), handle);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(a.write("nothing"));
  EXPECT_EQ(a.lock(), q5::lock_wait::failed);
  EXPECT_FALSE(a.unlock());
  q5::log_file c(dir / "e.log", kPlain);
  // c already owns the log on e.log. After the assignment it writes to d.log, and e.log stays
  // empty.
  c = std::move(b);
  EXPECT_EQ(c.get(), handle);
  EXPECT_TRUE(c.write("moved"));
  EXPECT_EQ(q5test::ReadFile(dir / "d.log"), "app          moved\r\n");
  EXPECT_EQ(q5test::ReadFile(dir / "e.log"), "");
}

TEST(CxxDebugLog, SwitchedOnWritesThroughItsLogFile) {
  q5test::TempDir dir;
  q5::debug_log log(dir / "on.log", true, kPlain);
  EXPECT_TRUE(log.enabled());
  ASSERT_TRUE(log.log());
  EXPECT_EQ(log.log().get(), log.get()->pLog);
  EXPECT_TRUE(log.write("dbg", "on"));
  EXPECT_EQ(q5test::ReadFile(dir / "on.log"), "app          dbg          on\r\n");
  log.get()->chBuffer[0] = 'x';  // the caller's scratch area
}

TEST(CxxDebugLog, SwitchedOffOwnsNoFileAndWritesNothing) {
  q5test::TempDir dir;
  // One path serves both halves of the case: switched off, the log is built without touching it;
  // switched on, the same path fails.
  const std::string path = (dir.path() / "missing" / "off.log").string();  // not even a failure
  q5::debug_log log(path, false, kPlain);
  EXPECT_FALSE(log.enabled());
  EXPECT_FALSE(log.log());
  EXPECT_FALSE(log.write("dbg", "off"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(q5::debug_log(path, true, kPlain), q5::create_error);
  EXPECT_FALSE(q5::debug_log::make(path, true, kPlain).has_value());
}

TEST(CxxDebugLog, MovesTransferTheRecord) {
  q5test::TempDir dir;
  q5::debug_log a(dir / "m.log", true, kPlain);
  const DbgLog record = a.get();
  q5::debug_log b(std::move(a));
  EXPECT_EQ(b.get(), record);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(a.enabled());
  EXPECT_FALSE(a.write("x"));
  q5::debug_log c(dir / "n.log", false);
  c = std::move(b);
  EXPECT_EQ(c.get(), record);
  EXPECT_TRUE(c.write("moved"));
  // release takes the record away from c, so adopted is its only owner when the scope ends.
  q5::debug_log adopted(c.release());
  EXPECT_EQ(adopted.get(), record);
}

}  // namespace
