// SPDX-License-Identifier: MIT
// Who holds the log lock (POSIX): the lock names the process that took it,
// by its id and start time, and passes on only when that process has ended.
// Holders are planted in the lock as a process would leave them: one that
// lives, one that ended, one whose id now belongs to a later process.
// Holding stays free of threads, and giving back free of the process.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "frame/platform/platform.h"
#include "log/log_file.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
namespace qp = q5::platform;

// A child that sleeps until killed.
pid_t StartSleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  return pid;
}

// A child whose first thread ends while a second one sleeps on.
pid_t StartWithoutFirstThread() {
  const pid_t pid = fork();
  if (pid == 0) {
    pthread_t other;
    pthread_create(
        &other, nullptr,
        [](void*) -> void* {
          for (;;) pause();
        },
        nullptr);
    // The thread alone ends, without unwinding through the test.
    syscall(SYS_exit, 0);
  }
  return pid;
}

std::uint64_t StartOf(pid_t pid) {
  std::uint64_t start = 0;
  EXPECT_TRUE(qp::testing::ProcessStartOf(pid, start)) << pid;
  return start;
}

class LogHolder : public ::testing::Test {
 protected:
  uint32_t WaitAfterPlanting(pid_t pid, std::uint64_t start, uint32_t timeOut) {
    return q5test::WaitAfterPlanting(path_, pid, start, timeOut);
  }

  q5test::TempDir dir_;
  std::string path_ = dir_ / "holder.log";
};

TEST_F(LogHolder, OnlyAnEndedHolderLosesTheLock) {
  const pid_t live = StartSleeper();
  ASSERT_GT(live, 0);
  const std::uint64_t liveStart = StartOf(live);
  // A process that ended and was reaped.
  const pid_t gone = StartSleeper();
  ASSERT_GT(gone, 0);
  const std::uint64_t goneStart = StartOf(gone);
  kill(gone, SIGKILL);
  waitpid(gone, nullptr, 0);
  // A process that was killed and is not reaped yet.
  const pid_t zombie = StartSleeper();
  ASSERT_GT(zombie, 0);
  const std::uint64_t zombieStart = StartOf(zombie);
  kill(zombie, SIGKILL);
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t start = 0;
    if (!qp::testing::ProcessStartOf(zombie, start)) break;
    std::this_thread::sleep_for(1ms);
  }

  const pid_t threadsOnly = StartWithoutFirstThread();
  ASSERT_GT(threadsOnly, 0);
  const std::uint64_t threadsOnlyStart = StartOf(threadsOnly);
  // Its first thread reads as ended once it has gone.
  for (int i = 0; i < 1000 && q5test::ReadFile("/proc/" + std::to_string(threadsOnly) + "/stat")
                                      .find(") Z ") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(1ms);
  }

  struct Case {
    const char* name;
    pid_t pid;
    std::uint64_t start;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a live process", live, liveStart, LOG_LOCK_TIMEOUT},
      {"this process", getpid(), StartOf(getpid()), LOG_LOCK_TIMEOUT},
      {"a process whose first thread ended", threadsOnly, threadsOnlyStart, LOG_LOCK_TIMEOUT},
      {"an ended process", gone, goneStart, LOG_LOCK_TAKEN},
      {"a killed process not reaped", zombie, zombieStart, LOG_LOCK_TAKEN},
      // The id of an ended holder given to a later process (a live one
      // that started at another time).
      {"a reused id", live, liveStart + 1, LOG_LOCK_TAKEN},
      {"a reused id of this process", getpid(), StartOf(getpid()) - 1, LOG_LOCK_TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAfterPlanting(c.pid, c.start, 1000), c.expected);
    if (c.expected == LOG_LOCK_TIMEOUT) {
      EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);
    }
  }
  // With no time-out the waiter does not look at the holder.
  EXPECT_EQ(WaitAfterPlanting(gone, goneStart, 0), LOG_LOCK_TIMEOUT);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  kill(threadsOnly, SIGKILL);
  waitpid(threadsOnly, nullptr, 0);
  waitpid(zombie, nullptr, 0);
}

// A thread that took the lock and ended leaves it taken, for other threads
// of the process too, until another thread gives it back.
TEST_F(LogHolder, ThreadThatEndedLeavesTheLockTaken) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 300, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  uint32_t taken = 0xFFu;
  std::thread([&] { taken = LogLock(log); }).join();
  ASSERT_EQ(taken, LOG_LOCK_TAKEN);
  EXPECT_EQ(LogLock(log), LOG_LOCK_TIMEOUT);
  EXPECT_EQ(Log(log, nullptr, "held"), 0);
  EXPECT_NE(LogUnlock(log), 0);
  EXPECT_EQ(Log(log, nullptr, "free"), 1);
  LogDestroy(log);
  EXPECT_EQ(q5test::ReadFile(path_), "free\r\n");
}

// LogUnlock from another process gives back the lock that this one took,
// and the process that took it still lives: nobody takes the lock from it
// before.
TEST_F(LogHolder, AnotherProcessGivesTheLockBack) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 300, 0, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_EQ(q5test::RunInChild([&] {
              LogFile other = LogCreate(path_.c_str(), nullptr, 300, 0, 0);
              if (other == nullptr) return 1;
              if (LogLock(other) != LOG_LOCK_TIMEOUT) return 2;
              return LogUnlock(other) != 0 ? 0 : 3;
            }),
            0);
  EXPECT_EQ(LogLock(log), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(log), 0);
  EXPECT_EQ(LogUnlock(log), 0);
  LogDestroy(log);
}

}  // namespace

#endif  // _WIN32
