// SPDX-License-Identifier: MIT
// Log handles inherited through fork() (POSIX): in the child a handle is the
// child's own, and destroying it in either process leaves the lock shared by
// all the others.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "frame/platform/posix/path_lock/lock_syscalls.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using q5test::ChildProcess;
using q5test::RunInChild;
namespace ls = q5::platform::lock_sys;

// An openat that holds the threads of one process inside it until released;
// other processes pass.
std::atomic<pid_t> gHeldProcess{0};
std::atomic<bool> gHeld{false};
std::atomic<bool> gReleased{false};
ls::AnyCall gSystemOpenAt = nullptr;

int HoldingOpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (getpid() == gHeldProcess.load()) {
    gHeld.store(true);
    while (!gReleased.load()) std::this_thread::sleep_for(1ms);
  }
  return reinterpret_cast<int (*)(int, const char*, int, mode_t)>(gSystemOpenAt)(dir, name, flags,
                                                                                 mode);
}

// Waits up to 20 s for the flag.
bool Await(const std::atomic<bool>& flag) {
  for (int i = 0; i < 20000 && !flag.load(); ++i) std::this_thread::sleep_for(1ms);
  return flag.load();
}

class LogFork : public ::testing::Test {
 protected:
  // 0 when a new handle of another process cannot take the lock at once.
  int OtherProcessFindsTheLockTaken() {
    return RunInChild([&] {
      LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
      const int result = log == nullptr ? 1 : LogLock(log) == 258 ? 0 : 2;
      LogDestroy(log);
      return result;
    });
  }

  q5test::TempDir dir_;
  std::string path_ = dir_ / "fork.log";
};

TEST_F(LogFork, ChildWritesThroughTheInheritedHandleAndDestroysIt) {
  LogFile log = LogCreate(path_.c_str(), "app", 0, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunInChild([&] {
              if (Log(log, nullptr, "child") != 1) return 1;
              LogDestroy(log);
              return 0;
            }),
            0);
  // The parent's handle and every new one still share one lock.
  ASSERT_EQ(LogLock(log), 0u);
  LogFile other = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(LogLock(other), 258u);
  EXPECT_EQ(OtherProcessFindsTheLockTaken(), 0);
  EXPECT_NE(LogUnlock(log), 0);
  EXPECT_EQ(Log(log, nullptr, "parent"), 1);
  LogDestroy(other);
  LogDestroy(log);
  EXPECT_EQ(q5test::ReadFile(path_), "app          child\r\napp          parent\r\n");
}

// A fork between two lines of one handle, in use on both sides: the child's
// first line joins afresh, so the lock that it then dies holding names the
// child, and the parent's next line takes it over instead of waiting for
// itself until its time-out.
TEST_F(LogFork, HandleInUseServesBothSidesOfAFork) {
  LogFile log = LogCreate(path_.c_str(), "app", 5000, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(Log(log, nullptr, "parent before"), 1);
  EXPECT_EQ(RunInChild([&] {
              if (Log(log, nullptr, "child") != 1) return 1;
              if (LogLock(log) != 0) return 2;
              kill(getpid(), SIGKILL);
              return 3;
            }),
            -SIGKILL);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Log(log, nullptr, "parent after"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "waited for the time-out";
  LogDestroy(log);
  EXPECT_EQ(q5test::ReadFile(path_),
            "app          parent before\r\napp          child\r\napp          parent after\r\n");
}

TEST_F(LogFork, ParentDestroyingTheHandleLeavesTheChildsLockShared) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(log, nullptr);
  q5test::Signal used, destroyed, done;
  ChildProcess child([&] {
    if (LogLock(log) != 0 || LogUnlock(log) == 0) return 1;
    used.Send();
    destroyed.Receive();
    // The parent holds the lock through a new handle of the path.
    const int result = LogLock(log) == 258 ? 0 : 2;
    done.Send();
    return result;
  });
  ASSERT_TRUE(used.Receive());
  LogDestroy(log);
  LogFile again = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(LogLock(again), 0u);
  destroyed.Send();
  EXPECT_TRUE(done.Receive());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(LogUnlock(again), 0);
  LogDestroy(again);
}

TEST_F(LogFork, CountNeverExceedsOneAcrossTheFork) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(LogLock(log), 0u);
  // Holding is not tied to a process: the child gives the lock back, once.
  EXPECT_EQ(RunInChild([&] { return LogUnlock(log) != 0 && LogUnlock(log) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(LogUnlock(log), 0);
  ASSERT_EQ(LogLock(log), 0u);
  EXPECT_EQ(LogLock(log), 258u);
  EXPECT_EQ(OtherProcessFindsTheLockTaken(), 0);
  // A child that only destroys its copy changes nothing for the parent.
  EXPECT_EQ(RunInChild([&] {
              LogDestroy(log);
              return 0;
            }),
            0);
  EXPECT_EQ(OtherProcessFindsTheLockTaken(), 0);
  EXPECT_NE(LogUnlock(log), 0);
  LogDestroy(log);
}

// A child that keeps its copy without using it holds nothing: the parent
// destroys its handle, and new handles join and take the lock at once.
TEST_F(LogFork, UnusedCopyInAChildHoldsUpNobody) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  LogFile stays = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(stays, nullptr);
  q5test::Signal done;
  ChildProcess child([&] {
    done.Receive();
    return 0;
  });
  LogDestroy(log);
  const auto start = std::chrono::steady_clock::now();
  LogFile again = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(LogLock(again), 0u);
  EXPECT_EQ(OtherProcessFindsTheLockTaken(), 0);
  EXPECT_EQ(LogLock(stays), 258u);
  EXPECT_NE(LogUnlock(again), 0);
  LogDestroy(again);
  LogDestroy(stays);
  done.Send();
  EXPECT_EQ(child.Wait(), 0);
}

// A child forked while a thread of its parent joins the lock afresh (the
// parent itself a forked child) is not held up by that join: it joins by
// itself and logs within its time-out.
TEST_F(LogFork, GrandchildForkedWhileAThreadJoinsAfreshLogs) {
  LogFile log = LogCreate(path_.c_str(), nullptr, 2000, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(Log(log, nullptr, "parent"), 1);
  EXPECT_EQ(RunInChild([&] {
              gHeldProcess.store(getpid());
              gSystemOpenAt = ls::testing::Replace("openat", ls::AnyCall(&HoldingOpenAt));
              int joiner = -1;
              std::thread joining([&] { joiner = Log(log, nullptr, "child"); });
              if (!Await(gHeld)) {
                gReleased.store(true);
                joining.join();
                return 1;
              }
              const int grandchild =
                  RunInChild([&] { return Log(log, nullptr, "grandchild") == 1 ? 0 : 1; }, 5s);
              gReleased.store(true);
              joining.join();
              if (grandchild != 0) return 2;
              return joiner == 1 ? 0 : 3;
            }),
            0);
  LogDestroy(log);
  EXPECT_EQ(q5test::ReadFile(path_), "parent\r\ngrandchild\r\nchild\r\n");
}

}  // namespace

#endif  // _WIN32
