// SPDX-License-Identifier: MIT
// The queue of the POSIX log lock and the waits around it: the order in
// which the holder writes the lines handed to it, a line that nobody took by
// its writer's deadline, a queue whose every slot a live writer holds, a
// lock file that a joiner finds left by a killed process, and a waiter that
// sleeps rather than spins.
//
// The tests look into the lock file's queue only to wait until the writers
// have got where a case needs them; what they hold against the library is
// the log file's content and the results of the calls.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/posix/path_lock/line_slots.h"
#include "frame/platform/posix/path_lock/lock_file.h"
#include "log/log_file.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace qp = q5::platform;
using q5test::ChildProcess;
using q5test::ReadFile;
using q5test::Signal;
using Texts = std::vector<std::string>;

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr auto kLimit = 20s;  // what no step of a passing run comes near

// The queue in the lock file that a handle maps.
const qp::LineQueue& QueueOf(LogFile log) { return log->hSemaphore->shared.load()->queue; }
// A slot whose line waits for a holder.
bool Waits(const qp::Slot& slot) {
  return qp::slots::StatusOf(slot.state.load()) == qp::slots::kSlotReady;
}

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = kLimit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A name column: the name filled with spaces to 12 characters, then a space.
std::string Line(std::string app, const std::string& text) {
  if (app.size() < 12) app.resize(12, ' ');
  return app + " " + text + "\r\n";
}

std::string NotLockedReport(const std::string& path, const std::string& app) {
  return "Could not open log file: " + path + " from application name: " + app;
}

// Milliseconds since `start`.
long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A child process that holds the lock of a path through LogLock from its
// start until GiveBack.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const std::string& path)
      : child_([this, path] {
          LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
          if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 1;
          locked_.Send();
          if (!unlock_.Receive(kLimit)) return 2;
          return LogUnlock(log) != 0 ? 0 : 3;
        }) {
    held_ = locked_.Receive(kLimit);
  }
  bool held() const { return held_; }
  // Gives the lock back; true when the holder did.
  bool GiveBack() {
    unlock_.Send();
    return child_.Wait() == 0;
  }

 private:
  Signal locked_, unlock_;
  ChildProcess child_;
  bool held_ = false;
};

class LogQueue : public ::testing::Test {
 protected:
  // A handle of the test's file that has written a line, so that it hands
  // its later lines over to a holder.
  LogFile Writer(const std::string& app, uint32_t timeOut) {
    LogFile log = LogCreate(path_.c_str(), app.c_str(), timeOut, LOG_TO_FILE, 0);
    EXPECT_NE(log, nullptr);
    if (log != nullptr) {
      EXPECT_EQ(Log(log, nullptr, "first"), 1);
    }
    return log;
  }

  q5test::TempDir dir_;
  std::string path_ = dir_ / "queue.log";
  q5test::EventReceiver events_;  // children inherit its sockets
};

// A line handed over later that gets a lower slot (one that an earlier
// writer gave up) is still written after the earlier ones.
TEST_F(LogQueue, LinesAreWrittenInTheOrderOfHandingOver) {
  LogFile a = Writer("a", 300);
  LogFile b = Writer("b", kForever);
  LogFile c = Writer("c", kForever);
  int results[3] = {-1, -1, -1};
  // Joined after the holder has gone, should the test end early: the
  // writers then take the lock over from it.
  std::jthread gaveUp, second, third;
  HeldElsewhere holder(path_);
  ASSERT_TRUE(holder.held());
  const qp::LineQueue& q = QueueOf(a);

  gaveUp = std::jthread([&] { results[0] = Log(a, nullptr, "gave up"); });
  ASSERT_TRUE(WaitUntil([&] { return Waits(q.slots[0]); }));
  second = std::jthread([&] { results[1] = Log(b, nullptr, "second"); });
  ASSERT_TRUE(WaitUntil([&] { return Waits(q.slots[1]); }));
  gaveUp.join();
  EXPECT_EQ(results[0], 0);
  // The third line takes the slot that the first left.
  third = std::jthread([&] { results[2] = Log(c, nullptr, "third"); });
  ASSERT_TRUE(WaitUntil([&] { return q.tickets.load() == 3 && Waits(q.slots[0]); }));
  // Both wait: the lock's next holder writes them in one group.
  EXPECT_EQ(ReadFile(path_), Line("a", "first") + Line("b", "first") + Line("c", "first"));
  ASSERT_TRUE(holder.GiveBack());
  second.join();
  third.join();
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(ReadFile(path_), Line("a", "first") + Line("b", "first") + Line("c", "first") +
                                 Line("b", "second") + Line("c", "third"));
  // The case was the one meant: the third line in slot 0, the second in 1.
  EXPECT_EQ(q.slots[0].ticket, 2u);
  EXPECT_EQ(q.slots[1].ticket, 1u);
  EXPECT_EQ(events_.Take(), Texts{NotLockedReport(path_, "a")});
  for (LogFile log : {a, b, c}) LogDestroy(log);
}

// A handed-over line that no holder takes by its writer's deadline leaves
// the queue: Log returns 0 at about the time-out, and the line is never
// written, not when the lock comes back, nor with later lines.
TEST_F(LogQueue, ALineNobodyTookByItsDeadlineIsWithdrawn) {
  constexpr uint32_t kTimeOut = 300;
  LogFile w = Writer("w", kTimeOut);
  HeldElsewhere holder(path_);
  ASSERT_TRUE(holder.held());
  struct Outcome {
    int result;
    long waitedMs;
  };
  auto waiting = std::async(std::launch::async, [&] {
    const auto start = Clock::now();
    const int result = Log(w, nullptr, "withdrawn");
    return Outcome{result, MsSince(start)};
  });
  // The holder keeps the lock far longer than the time-out: a writer that
  // kept waiting would be answered only once the lock came back.
  const bool inTime = waiting.wait_for(std::chrono::milliseconds(kTimeOut) + 4s) ==
                      std::future_status::ready;
  EXPECT_TRUE(inTime) << "Log did not return while the lock was held";
  ASSERT_TRUE(holder.GiveBack());
  const Outcome outcome = waiting.get();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_GE(outcome.waitedMs, static_cast<long>(kTimeOut) - 10);

  EXPECT_EQ(Log(w, nullptr, "after"), 1);
  LogFile later = Writer("later", kTimeOut);
  EXPECT_EQ(Log(later, nullptr, "last"), 1);
  LogDestroy(later);
  LogDestroy(w);
  EXPECT_EQ(ReadFile(path_), Line("w", "first") + Line("w", "after") + Line("later", "first") +
                                 Line("later", "last"));
  EXPECT_EQ(events_.Take(), Texts{NotLockedReport(path_, "w")});
}

// Every slot held by a live writer whose line is written but not yet
// collected (the writers' process is stopped): a further writer finds no
// slot and waits for the lock itself. The slots stay their writers', which
// collect their results once they go on: each line once, each Log 1.
TEST_F(LogQueue, AFullQueueOfLiveWritersStaysTheirs) {
  constexpr int kWriters = static_cast<int>(qp::kSlots);
  const auto app = [](int i) { return "w" + std::to_string(i); };
  Signal ready, go;
  ChildProcess writers([&] {
    std::vector<LogFile> logs;
    for (int i = 0; i < kWriters; ++i) {
      logs.push_back(LogCreate(path_.c_str(), app(i).c_str(), kForever, LOG_TO_FILE, 0));
      if (logs.back() == nullptr || Log(logs.back(), nullptr, "first") != 1) return 1;
    }
    ready.Send();
    if (!go.Receive(kLimit)) return 2;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      threads.emplace_back([&, i] {
        if (Log(logs[static_cast<std::size_t>(i)], nullptr, "second") != 1) failed.fetch_add(1);
      });
    }
    for (std::thread& t : threads) t.join();
    for (LogFile log : logs) LogDestroy(log);
    return 10 + failed.load();
  });
  ASSERT_TRUE(ready.Receive(kLimit));
  std::string firsts;
  for (int i = 0; i < kWriters; ++i) firsts += Line(app(i), "first");

  LogFile x = Writer("x", 2000);
  LogFile y = Writer("y", 300);
  LogFile holder = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(holder, nullptr);
  const qp::LineQueue& q = QueueOf(holder);
  ASSERT_EQ(LogLock(holder), LOG_LOCK_TAKEN);
  go.Send();
  ASSERT_TRUE(WaitUntil([&] { return q.ready.load() == ~std::uint64_t{0}; }))
      << "the writers did not hand their lines over";
  ASSERT_EQ(kill(writers.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(writers.pid(), &status, WUNTRACED), writers.pid());
  ASSERT_TRUE(WIFSTOPPED(status));

  // The next holder writes every waiting line; their writers, stopped, do
  // not collect them yet.
  ASSERT_NE(LogUnlock(holder), 0);
  EXPECT_EQ(Log(x, nullptr, "holder"), 1);
  const std::string written = ReadFile(path_);
  const std::string head = firsts + Line("x", "first") + Line("y", "first") + Line("x", "holder");
  ASSERT_EQ(written.compare(0, head.size(), head), 0) << written;
  Texts seconds = q5test::SplitLines(written.substr(head.size()));
  Texts expected;
  for (int i = 0; i < kWriters; ++i) {
    std::string l = Line(app(i), "second");
    expected.push_back(l.substr(0, l.size() - 2));
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seconds, expected);

  // No slot is free: the further line waits on the lock, and the lock is
  // held past its time-out.
  ASSERT_EQ(LogLock(holder), LOG_LOCK_TAKEN);
  EXPECT_EQ(Log(y, nullptr, "no slot"), 0);
  ASSERT_EQ(kill(writers.pid(), SIGCONT), 0);
  EXPECT_EQ(writers.Wait(kLimit), 10)
      << "above 10: how many writers' Log did not return 1; " << q5test::kHung
      << ": a writer's Log never returned";
  ASSERT_NE(LogUnlock(holder), 0);
  EXPECT_EQ(Log(y, nullptr, "after"), 1);
  EXPECT_EQ(ReadFile(path_), written + Line("y", "after"));
  EXPECT_EQ(events_.Take(), Texts{NotLockedReport(path_, "y")});
  for (LogFile log : {x, y, holder}) LogDestroy(log);
}

// The lock file of a process killed while it held the lock, with a line
// handed to it: a joiner that finds no other handle sets the file up afresh.
// The lock is free at once (no wait for a look at the dead holder), and the
// dead process's line is never written.
TEST_F(LogQueue, AJoinerWithoutOtherHandlesForgetsAKilledHoldersLock) {
  Signal ready;
  ChildProcess killed([&] {
    LogFile writer = LogCreate(path_.c_str(), "dead", kForever, LOG_TO_FILE, 0);
    if (writer == nullptr || Log(writer, nullptr, "first") != 1) return 1;
    LogFile lock = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
    if (lock == nullptr || LogLock(lock) != LOG_LOCK_TAKEN) return 2;
    std::thread([writer] { Log(writer, nullptr, "handed over"); }).detach();
    if (!WaitUntil([&] { return Waits(QueueOf(lock).slots[0]); })) return 3;
    ready.Send();
    for (;;) pause();
  });
  ASSERT_TRUE(ready.Receive(kLimit));
  ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
  ASSERT_EQ(killed.Wait(), -SIGKILL);

  // A handle without time-out: the lock is taken at once or not at all.
  LogFile fresh = LogCreate(path_.c_str(), "fresh", 0, LOG_TO_FILE, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(LogLock(fresh), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(fresh), 0);
  EXPECT_EQ(Log(fresh, nullptr, "at once"), 1);
  LogFile other = LogCreate(path_.c_str(), "other", 2000, LOG_TO_FILE, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Log(other, nullptr, "alone"), 1);
  LogDestroy(other);
  LogDestroy(fresh);
  EXPECT_EQ(ReadFile(path_),
            Line("dead", "first") + Line("fresh", "at once") + Line("other", "alone"));
  EXPECT_EQ(events_.Take(), Texts{});
}

// The CPU time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A waiter behind a lock held elsewhere sleeps: over many waits to their
// time-outs it uses little CPU time, and a short time-out is kept, in each
// of the ways a thread waits for the lock.
TEST_F(LogQueue, AWaiterSleepsRatherThanSpins) {
  enum class Way { kLogLock, kLogOfANewHandle, kLogHandingOver };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {
      {"LogLock", Way::kLogLock},
      {"Log of a handle that has not written", Way::kLogOfANewHandle},
      {"Log that hands its line over", Way::kLogHandingOver},
  };
  constexpr uint32_t kTimeOut = 20;
  constexpr int kWaits = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFile log = c.way == Way::kLogHandingOver
                      ? Writer("waiter", kTimeOut)
                      : LogCreate(path_.c_str(), "waiter", kTimeOut, LOG_TO_FILE, 0);
    ASSERT_NE(log, nullptr);
    HeldElsewhere holder(path_);
    ASSERT_TRUE(holder.held());
    const auto wait = [&] {
      return c.way == Way::kLogLock ? LogLock(log) != LOG_LOCK_TAKEN
                                    : Log(log, nullptr, "waited") == 0;
    };
    // A first wait, so that nothing of the first call (valgrind's
    // translation of the code, say) counts.
    EXPECT_TRUE(wait());
    long shortest = 1000000;
    const auto cpuBefore = ThreadCpuTime();
    for (int i = 0; i < kWaits; ++i) {
      const auto start = Clock::now();
      EXPECT_TRUE(wait()) << "the lock came, or Log returned 1";
      const long waited = MsSince(start);
      EXPECT_GE(waited, static_cast<long>(kTimeOut) - 1);
      shortest = std::min(shortest, waited);
    }
    const auto cpu = ThreadCpuTime() - cpuBefore;
    // Spinning through the waits would take about kWaits * kTimeOut ms.
    EXPECT_LT(cpu, std::chrono::milliseconds(kWaits * kTimeOut / 4))
        << std::chrono::duration_cast<std::chrono::microseconds>(cpu).count() << " us";
    EXPECT_LT(shortest, 45) << "no wait of " << kTimeOut << " ms ended before 45 ms";
    ASSERT_TRUE(holder.GiveBack());
    LogDestroy(log);
    events_.Take();
  }
  EXPECT_EQ(ReadFile(path_), Line("waiter", "first"));
}

}  // namespace

#endif  // _WIN32
