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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/platform.h"
#include "frame/platform/posix/path_lock/lock_syscalls.h"
#include "log/log_file.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
namespace qp = q5::platform;
namespace ls = q5::platform::lock_sys;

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

// The looks of a waiter at a planted holder: when it asked whether the
// holder lives, and until when it asked to sleep. The holder, a process id
// that no process has, lives until `goneAt` (CLOCK_MONOTONIC).
struct Looks {
  static constexpr pid_t kHolder = 0x7ffffff0;
  static constexpr std::uint64_t kStart = 4242;
  std::mutex mutex;
  std::int64_t goneAt = 0;
  std::vector<std::int64_t> looks;
  std::vector<std::int64_t> sleepsUntil;
  ls::AnyCall processStart = nullptr;
  ls::AnyCall futexWait = nullptr;
};
Looks gLooks;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int LookedAtStart(pid_t pid, std::uint64_t* start) {
  if (pid != Looks::kHolder) {
    return reinterpret_cast<int (*)(pid_t, std::uint64_t*)>(gLooks.processStart)(pid, start);
  }
  const std::int64_t now = MonotonicNs();
  std::lock_guard<std::mutex> guard(gLooks.mutex);
  gLooks.looks.push_back(now);
  if (now >= gLooks.goneAt) {
    errno = ESRCH;
    return -1;
  }
  *start = Looks::kStart;
  return 0;
}

int RecordedFutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                      const timespec* until) {
  if (until != nullptr) {
    std::lock_guard<std::mutex> guard(gLooks.mutex);
    gLooks.sleepsUntil.push_back(static_cast<std::int64_t>(until->tv_sec) * 1000000000 +
                                 until->tv_nsec);
  }
  using F = int (*)(std::atomic<std::uint32_t>*, std::uint32_t, const timespec*);
  return reinterpret_cast<F>(gLooks.futexWait)(word, expected, until);
}

// A waiter looks at a holder that lives on at intervals of at most 100 ms
// (asking to sleep no longer than that after each look), and once more at
// its deadline, where it takes over from a holder that has just died.
TEST_F(LogHolder, LooksAtTheHolderAtMost100msApartAndAtTheDeadline) {
  constexpr std::int64_t kLastCheckNs = 100000000;
  struct Case {
    const char* name;
    uint32_t timeOut;
    bool diesAtDeadline;  // else dead from the start
  };
  const Case cases[] = {
      {"a holder that lives until the deadline", 800, true},
      {"a dead holder and a short time-out", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(gLooks.mutex);
      gLooks.looks.clear();
      gLooks.sleepsUntil.clear();
    }
    LogFile planter = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
    LogFile waiter = LogCreate(path_.c_str(), nullptr, c.timeOut, 0, 0);
    ASSERT_NE(planter, nullptr);
    ASSERT_NE(waiter, nullptr);
    qp::testing::PlantHolder(planter->hSemaphore, Looks::kHolder, Looks::kStart);
    gLooks.processStart = ls::testing::Replace("process_start", ls::AnyCall(&LookedAtStart));
    gLooks.futexWait = ls::testing::Replace("futex_wait", ls::AnyCall(&RecordedFutexWait));
    // The waiter's deadline is a little later.
    const std::int64_t deadline = MonotonicNs() + std::int64_t{c.timeOut} * 1000000;
    gLooks.goneAt = c.diesAtDeadline ? deadline : 0;
    const uint32_t result = LogLock(waiter);
    ls::testing::RestoreAll();
    EXPECT_NE(LogUnlock(waiter), 0);
    LogDestroy(waiter);
    LogDestroy(planter);
    EXPECT_EQ(result, LOG_LOCK_TAKEN);
    std::lock_guard<std::mutex> guard(gLooks.mutex);
    ASSERT_FALSE(gLooks.looks.empty());
    // The look that found the holder dead came at the deadline, not before.
    EXPECT_GE(gLooks.looks.back(), deadline);
    // After each look that found it alive, the next wake-up is due within
    // 100 ms.
    for (std::size_t k = 0; k + 1 < gLooks.looks.size(); ++k) {
      SCOPED_TRACE(k);
      const std::int64_t look = gLooks.looks[k];
      std::int64_t next = -1;
      for (std::int64_t until : gLooks.sleepsUntil) {
        if (until > look) {
          next = until;
          break;
        }
      }
      ASSERT_GE(next, 0);
      EXPECT_LE(next - look, kLastCheckNs);
    }
    // The short time-out looks once, at its deadline, before the first
    // regular look is due.
    if (!c.diesAtDeadline) {
      EXPECT_EQ(gLooks.looks.size(), 1u);
    }
  }
}

// How a process of the namespace tests sees the system: the namespace that
// the lock reads for it, and whom its /proc shows.
enum class View {
  kNative,   // as it is; a process `gHidden` is missing from /proc
  kForeign,  // another namespace, whose /proc shows no other process
  kUnknown,  // no namespace can be read
};
View gView = View::kNative;
pid_t gHidden = 0;
ls::AnyCall gSystemStart = nullptr;

int SeenStart(pid_t pid, std::uint64_t* start) {
  const bool hidden =
      gView == View::kForeign ? pid != 0 && pid != getpid() : pid != 0 && pid == gHidden;
  if (hidden) {
    errno = ESRCH;
    return -1;
  }
  return reinterpret_cast<int (*)(pid_t, std::uint64_t*)>(gSystemStart)(pid, start);
}

int SeenNamespace(std::uint64_t* device, std::uint64_t* inode) {
  if (gView == View::kForeign) {
    *device = 1;
    *inode = 0x7ffffff1;
    return 0;
  }
  errno = ENOSYS;
  return -1;
}

void SeeAs(View view, pid_t hidden) {
  gView = view;
  gHidden = hidden;
  gSystemStart = ls::testing::Replace("process_start", ls::AnyCall(&SeenStart));
  if (view != View::kNative) ls::testing::Replace("pid_namespace", ls::AnyCall(&SeenNamespace));
}

// Processes that cannot see each other in /proc, as in different
// process-id namespaces: a holder keeps the lock while it lives and passes
// it on once it is killed, judged by its member byte across namespaces and
// by /proc within one, where a process that left its handle holding the
// lock keeps it, and a child holding a copy of its descriptor does not.
TEST_F(LogHolder, HoldersOfOtherNamespacesKeepTheLockWhileTheyLive) {
  struct Case {
    const char* name;
    View holder;
    View waiter;
    bool foreignMember;   // a handle of another namespace stays joined
    bool leavesHandle;    // the holder destroys its handle, holding the lock
    bool childKeepsCopy;  // the holder's child keeps a copy of its handle
  };
  const Case cases[] = {
      {"a holder in another namespace", View::kForeign, View::kNative, false, false, false},
      {"a waiter in another namespace", View::kNative, View::kForeign, false, false, false},
      {"a holder whose namespace is not known", View::kUnknown, View::kNative, false, false, false},
      {"a holder that left its handle", View::kNative, View::kNative, true, true, false},
      {"a holder whose child keeps its handle", View::kNative, View::kNative, true, false, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("namespaces" + std::to_string(++round) + ".log");
    q5test::Signal joined, locked, done;
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    std::unique_ptr<q5test::ChildProcess> member;
    if (c.foreignMember) {
      member = std::make_unique<q5test::ChildProcess>([&] {
        SeeAs(View::kForeign, 0);
        LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
        if (log == nullptr) return 1;
        joined.Send();
        done.Receive();
        return 0;
      });
      ASSERT_TRUE(joined.Receive());
    }
    q5test::ChildProcess holder([&] {
      SeeAs(c.holder, 0);
      LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
      if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 1;
      if (c.leavesHandle) LogDestroy(log);
      if (c.childKeepsCopy && fork() == 0) {
        // It keeps the lock's descriptor, and of the pipes only the end on
        // which it is told to end: the holder's result is not held up.
        close(release[1]);
        for (int fd = 3; fd < 1024; ++fd) {
          char link[64] = {};
          const std::string name = "/proc/self/fd/" + std::to_string(fd);
          if (fd != release[0] && readlink(name.c_str(), link, sizeof link - 1) > 0 &&
              std::string(link).rfind("pipe:", 0) == 0) {
            close(fd);
          }
        }
        char byte;
        _exit(read(release[0], &byte, 1) == 1 ? 0 : 1);
      }
      locked.Send();
      for (;;) pause();
    });
    ASSERT_TRUE(locked.Receive());
    SeeAs(c.waiter, c.holder == View::kNative ? 0 : holder.pid());
    // Joined after the holder left: its record is not this one's.
    LogFile waiter = LogCreate(path.c_str(), nullptr, 300, 0, 0);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(LogLock(waiter), LOG_LOCK_TIMEOUT);
    kill(holder.pid(), SIGKILL);
    EXPECT_EQ(holder.Wait(), -SIGKILL);
    EXPECT_EQ(LogLock(waiter), LOG_LOCK_TAKEN);
    EXPECT_NE(LogUnlock(waiter), 0);
    LogDestroy(waiter);
    ls::testing::RestoreAll();
    EXPECT_EQ(write(release[1], "x", 1), 1);
    close(release[0]);
    close(release[1]);
    done.Send();
    if (member) {
      EXPECT_EQ(member->Wait(), 0);
    }
  }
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
