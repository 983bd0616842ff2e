// SPDX-License-Identifier: MIT
// Every failure of the log file: what is reported to the event log, word for
// word, and what the caller gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/child_process.h"
#endif

namespace {

using q5::platform::Call;
using q5::platform::testing::FailCall;
using q5test::ReadFile;
using Texts = std::vector<std::string>;

class LogFailure : public ::testing::Test {
 protected:
  q5test::FaultScope faults_;
  q5test::TempDir dir_;
  q5test::EventReceiver events_;
};

TEST_F(LogFailure, CreateFailures) {
  const std::string path = dir_ / "create.log";
  FailCall(Call::kPathLockOpen, 1, 5);
  EXPECT_EQ(LogCreate(path.c_str(), "app", 0, LOG_TO_FILE, 0), nullptr);
  EXPECT_EQ(events_.Take(), Texts{"Could not create semaphore: " + q5test::SemaphoreNameOf(path)});
  EXPECT_FALSE(std::filesystem::exists(path));

  FailCall(Call::kCreateFile, 1, 5);
  EXPECT_EQ(LogCreate(path.c_str(), "app", 0, LOG_TO_FILE, 0), nullptr);
  EXPECT_EQ(events_.Take(),
            Texts{"Could not create log file: " + path + " from application name: app"});
  // The failed creation left no reference behind: the lock is free.
  LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(log), 0);
  LogDestroy(log);

  // A real failure: the directory does not exist.
  const std::string missing = dir_ / "missing/create.log";
  EXPECT_EQ(LogCreate(missing.c_str(), nullptr, 0, LOG_TO_FILE, 0), nullptr);
  EXPECT_EQ(events_.Take(),
            Texts{"Could not create log file: " + missing + " from application name: "});
}

TEST_F(LogFailure, SemaphoreNames) {
  struct Case {
    std::string path;
    std::string name;
  };
  const std::string p256(256, 'p');
  const std::string p300(300, 'q');
  const Case cases[] = {
      {"C:\\logs\\app.log", "C:#logs#app.logLogSem"},
      {"", "debug.logLogSem"},
      {"a/b:c\\\\d", "a/b:c##dLogSem"},
      {p256, p256 + "Log"},
      {p300, p300.substr(0, 259)},
      {std::string(258, '\\'), std::string(258, '#') + "L"},
  };
  for (const Case& c : cases) {
    FailCall(Call::kPathLockOpen, 1, 5);
    EXPECT_EQ(LogCreate(c.path.c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(events_.Take(), Texts{"Could not create semaphore: " + c.name}) << c.path;
  }
}

TEST_F(LogFailure, LineFailures) {
  const std::string path = dir_ / "line.log";
  const std::string from = " from application name: app";
  struct Case {
    Call call;
    int error;
    int result;
    std::string report;
  };
  // A line that did not reach the file whole gives 0.
  const Case cases[] = {
      {Call::kPathLockWait, 6, 0, "Could not open log file: " + path + from},
      {Call::kOpenForAppend, 32, 0, "Could not open log file: " + path + from},
#ifdef _WIN32
      // Only Windows moves to the end in a step of its own.
      {Call::kSeekToEnd, 5, 0, "Could seek into file: " + path + ", NT last error # 5" + from},
#endif
      {Call::kWriteAll, 28, 0, "Could write to file: " + path + ", NT last error # 28" + from},
      {Call::kWriteAll, -2, 0, "Could write to file: " + path + ", NT last error # -2" + from},
      // Half the line went out: it is taken back.
      {Call::kWritePart, 28, 0, "Could write to file: " + path + ", NT last error # 28" + from},
      // A report that cannot be delivered (here of a failed write) is dropped.
      {Call::kReportErrorEvent, 1, 0, ""},
  };
  LogFile log = LogCreate(path.c_str(), "app", 0, LOG_TO_FILE | LOG_TO_CONSOLE, 0);
  ASSERT_NE(log, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    q5test::WriteTextFile(path, "");
    FailCall(c.call, 1, c.error);
    if (c.call == Call::kReportErrorEvent) FailCall(Call::kWriteAll, 1, 5);
    q5test::StdoutCapture capture;
    EXPECT_EQ(Log(log, "l", "text"), c.result);
    // The console copy is written whatever became of the file.
    EXPECT_EQ(capture.Take(), "app          l            text\r\n");
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(events_.Take(), c.report.empty() ? Texts{} : Texts{c.report});
    // Every path gave the lock back.
    EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
    EXPECT_NE(LogUnlock(log), 0);
  }
  q5test::StdoutCapture capture;
  EXPECT_EQ(Log(log, "l", "fine"), 1);
  capture.Take();
  EXPECT_EQ(events_.Take(), Texts{});
  FailCall(Call::kPathLockWait, 1, 6);
  EXPECT_EQ(LogLock(log), LOG_LOCK_FAILED);
  FailCall(Call::kPathLockRelease, 1, 6);
  EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_EQ(LogUnlock(log), 0);
  EXPECT_NE(LogUnlock(log), 0);
  LogDestroy(log);
  EXPECT_EQ(q5test::SplitLines(ReadFile(path)), Texts{"app          l            fine"});
}

TEST_F(LogFailure, LongestReportIsWhole) {
  // Path and application name of 259 characters each.
  std::string path = (dir_ / "") + std::string(200, 'd');
  std::filesystem::create_directory(path);
  path += q5::platform::kPathSeparator;
  path += std::string(259 - path.size(), 'f');
  const std::string app(300, 'a');
  LogFile log = LogCreate(path.c_str(), app.c_str(), 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
#ifdef _WIN32
  // The seek report, the longest of all, exists only where seeking does.
  const Call call = Call::kSeekToEnd;
  const std::string words = "Could seek into file: ";
#else
  const Call call = Call::kWriteAll;
  const std::string words = "Could write to file: ";
#endif
  FailCall(call, 1, -2147483647 - 1);
  EXPECT_EQ(Log(log, nullptr, "t"), 0);
  const Texts reports = events_.Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].size(), words.size() + 571u);
  EXPECT_EQ(reports[0], words + path + ", NT last error # -2147483648" + " from application name: " +
                            app.substr(0, 259));
  LogDestroy(log);
}

TEST_F(LogFailure, AllocationFailuresOfCreate) {
  const std::string path = dir_ / "alloc.log";
  const unsigned sites = q5test::SweepAllocationFailures([&](unsigned n) {
    LogFile log = LogCreate(path.c_str(), "app", 0, LOG_TO_FILE, 0);
    EXPECT_EQ(log == nullptr, q5test::AllocationFailed(n)) << n;
    if (log != nullptr) {
      // Nothing left over from failed attempts holds or shares the lock badly.
      EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
      EXPECT_NE(LogUnlock(log), 0);
    }
    LogDestroy(log);
  });
  EXPECT_GE(sites, 1u);
  // The record's failure is silent; a failing semaphore allocation is one
  // way the semaphore cannot be created.
  for (const std::string& text : events_.Take()) {
    EXPECT_EQ(text, "Could not create semaphore: " + q5test::SemaphoreNameOf(path));
  }

  const unsigned dbgSites = q5test::SweepAllocationFailures([&](unsigned n) {
    DbgLog dbg = DbgLogCreate(path.c_str(), "app", 0, LOG_TO_FILE, 0, 1);
    EXPECT_EQ(dbg == nullptr, q5test::AllocationFailed(n)) << n;
    DbgLogDestroy(dbg);
  });
  EXPECT_EQ(dbgSites, sites + 1);
}

#ifndef _WIN32
// The names under a directory, one per line; with `own`, only those of the
// effective user.
std::string Listing(const std::string& path, bool own = false) {
  std::string names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (own && (lstat(it->path().c_str(), &info) != 0 || info.st_uid != geteuid())) continue;
    names += it->path().string() + "\n";
  }
  return names;
}

// The lines of /proc/self/maps that map shared memory.
std::string SharedMappings() {
  std::string lines;
  std::istringstream maps(ReadFile("/proc/self/maps"));
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/dev/shm/") != std::string::npos) lines += line + "\n";
  }
  return lines;
}

// A LogCreate that fails after it has joined the lock leaves no descriptor,
// no mapping and no object of the lock behind. Run as a user of its own when
// the test can switch users, so that no other test's objects come and go in
// the shared memory directory meanwhile.
TEST_F(LogFailure, FailedCreateLeavesNothingBehind) {
  const std::string missing = dir_ / "missing/create.log";
  const std::string fine = dir_ / "fine.log";
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all,
                               std::filesystem::perm_options::replace);
  const bool ownUser = geteuid() == 0;
  const int code = q5test::RunInChild(
      [&] {
        // A first handle leaves whatever outlives every handle.
        LogDestroy(LogCreate(fine.c_str(), nullptr, 0, LOG_TO_FILE, 0));
        const std::string fds = Listing("/proc/self/fd");
        const std::string maps = SharedMappings();
        const std::string objects = ownUser ? Listing("/dev/shm", true) : "";
        if (LogCreate(missing.c_str(), nullptr, 0, LOG_TO_FILE, 0) != nullptr) return 1;
        if (Listing("/proc/self/fd") != fds) return 2;
        if (SharedMappings() != maps) return 3;
        if (ownUser && Listing("/dev/shm", true) != objects) return 4;
        return 0;
      },
      std::chrono::seconds(20), ownUser ? static_cast<long>(q5test::TestUid(3)) : -1);
  EXPECT_EQ(code, 0);
  events_.Take();
  if (ownUser) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
      struct stat info {};
      std::error_code ec;
      if (lstat(entry.path().c_str(), &info) == 0 && info.st_uid == q5test::TestUid(3)) {
        std::filesystem::remove_all(entry.path(), ec);
      }
    }
  }
}
#endif

#ifndef _WIN32
// Lines written, a handle destroyed: no descriptor of the log stays open.
TEST_F(LogFailure, DestroyLeavesNoDescriptor) {
  const std::string path = dir_ / "fds.log";
  const std::string fds = Listing("/proc/self/fd");
  LogFile log = LogCreate(path.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Log(log, nullptr, "one"), 1);
  EXPECT_EQ(Log(log, nullptr, "two"), 1);
  LogDestroy(log);
  EXPECT_EQ(Listing("/proc/self/fd"), fds);
}
#endif

TEST_F(LogFailure, LongLineWithoutMemoryIsNotWritten) {
  const std::string path = dir_ / "oom.log";
  LogFile log = LogCreate(path.c_str(), "app", 0, LOG_TO_FILE | LOG_TO_CONSOLE, 0);
  ASSERT_NE(log, nullptr);
  const std::string text(5000, 't');
  q5test::StdoutCapture capture;
  q5::testing::FailNthAllocation(1);
  EXPECT_EQ(Log(log, nullptr, text.c_str()), 0);
  q5::testing::FailNthAllocation(0);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(events_.Take(),
            Texts{"Could write to file: " + path + ", NT last error # " +
                  std::to_string(q5::platform::kErrNoMemory) + " from application name: app"});
  // The lock was given back; with memory the line goes out whole.
  q5test::StdoutCapture again;
  EXPECT_EQ(Log(log, nullptr, text.c_str()), 1);
  EXPECT_EQ(again.Take(), "app          " + text + "\r\n");
  EXPECT_EQ(ReadFile(path), "app          " + text + "\r\n");
  LogDestroy(log);
}

}  // namespace
