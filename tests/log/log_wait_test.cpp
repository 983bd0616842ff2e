// SPDX-License-Identifier: MIT
// Writers that wait for the log lock (POSIX): a writer with a kept file
// hands its line to the holder and sleeps on it, a writer without one
// sleeps on the lock itself. Whatever happens while they wait, each one
// takes a dead holder's lock over by its deadline, is woken when the lock
// is given back (not left to its next look at the holder), sleeps rather
// than spins, keeps its line's result when the slots of writers that died
// are freed around it, and outlives a file size limit that refuses its line.
//
// The moments in between are brought about through the lock's system-call
// table (a thread's futex waits and looks at a process, replaced by
// wrappers that tell of them, hold them or give the lock back there) and
// its group hooks. Every wait that could hang runs in a child process with
// a time limit; the children leave what they saw in shared memory.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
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
using Clock = std::chrono::steady_clock;
namespace qp = q5::platform;
namespace ls = q5::platform::lock_sys;
using q5test::ChildProcess;
using q5test::ReadFile;
using q5test::Signal;
using Texts = std::vector<std::string>;

constexpr uint32_t kLong = 20000;  // a time-out that the tests never reach
constexpr auto kChildLimit = 60s;  // a child that has not ended by then hangs
// Long enough for anything that must happen promptly, under valgrind too.
constexpr auto kPrompt = 10s;

// Zeroed memory shared with forked children, for one record of a trivial
// type with a text of what went wrong.
template <typename T>
class SharedRecord {
 public:
  SharedRecord() {
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    data_ = p == MAP_FAILED ? nullptr : new (p) T{};
  }
  ~SharedRecord() {
    if (data_ != nullptr) munmap(data_, sizeof(T));
  }
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;
  T* operator->() { return data_; }
  T& operator*() { return *data_; }

 private:
  T* data_ = nullptr;
};

// Notes in a record's `failed` text why a child stopped; returns its code.
template <typename R>
__attribute__((format(printf, 3, 4))) int Stop(R& record, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(record.failed, sizeof record.failed, format, args);
  va_end(args);
  return code;
}

// A line of app `app` without label, as it is in the file (no "\r\n").
std::string Line(std::string app, const std::string& text) {
  if (app.size() < 12) app.resize(12, ' ');
  return app + " " + text;
}

Texts SortedLines(const std::string& path) {
  Texts lines = q5test::SplitLines(ReadFile(path));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Removes one copy of `line` from sorted `lines`; how many there were.
std::size_t TakeOptional(Texts& lines, const std::string& line) {
  const std::size_t n = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  const auto at = std::find(lines.begin(), lines.end(), line);
  if (at != lines.end()) lines.erase(at);
  return n;
}

// A process that ended and was reaped: its id and when it started.
struct Ended {
  pid_t pid;
  std::uint64_t start;
};
Ended EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  std::uint64_t start = 0;
  EXPECT_TRUE(qp::testing::ProcessStartOf(pid, start)) << pid;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return Ended{pid, start};
}

// ---- The wrapped system calls -------------------------------------------------

// What the wrapped calls do on a thread besides the call itself.
enum class Role {
  kNone,
  kTellFirstSleep,     // tells gSleepTold when it first goes to sleep
  kCountFirstSleep,    // counts itself in gAsleep when it first goes to sleep
  kSleepWithoutLooks,  // the same, and every sleep lasts until a wake or a change:
                       // no look at the holder comes to its rescue
  kHoldFirstSleep,     // tells gSleepTold, then waits for gSleepGo before it
                       // first sleeps
  kHoldOwnerCheck,     // tells gCheckTold, then waits for gCheckGo, when it first
                       // looks whether process gEnded lives
  kGiveBackAtSleeps,   // gives gGiver's lock back just before it sleeps: the
                       // first time it takes it again at once, the second not
};
thread_local Role tRole = Role::kNone;
thread_local bool tFirstSleepSeen = false;
thread_local bool tOwnerCheckSeen = false;
thread_local bool tInside = false;

const Signal* gSleepTold = nullptr;
const Signal* gSleepGo = nullptr;
const Signal* gCheckTold = nullptr;
const Signal* gCheckGo = nullptr;
std::atomic<int> gAsleep{0};
pid_t gEnded = 0;

// kGiveBackAtSleeps: the lock given back, whether the first give-back's
// taking again worked, and the sleeps after the last give-back that ended
// by their time-out.
LogFile gGiver = nullptr;
int gGiveBacks = 0;
bool gRetaken = false;
int gLateTimeOuts = 0;

using FutexWaitCall = int (*)(std::atomic<std::uint32_t>*, std::uint32_t, const timespec*);
using ProcessStartCall = int (*)(pid_t, std::uint64_t*);
FutexWaitCall gFutexWait = nullptr;
ProcessStartCall gProcessStart = nullptr;

bool FirstSleep() {
  if (tFirstSleepSeen) return false;
  tFirstSleepSeen = true;
  return true;
}

int WrappedFutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                     const timespec* until) {
  switch (tRole) {
    case Role::kNone:
    case Role::kHoldOwnerCheck:
      break;
    case Role::kTellFirstSleep:
      if (FirstSleep()) gSleepTold->Send();
      break;
    case Role::kCountFirstSleep:
      if (FirstSleep()) gAsleep.fetch_add(1);
      break;
    case Role::kSleepWithoutLooks:
      if (FirstSleep()) gAsleep.fetch_add(1);
      until = nullptr;
      break;
    case Role::kHoldFirstSleep:
      if (FirstSleep()) {
        gSleepTold->Send();
        if (!gSleepGo->Receive(kChildLimit)) _exit(120);
      }
      break;
    case Role::kGiveBackAtSleeps: {
      if (tInside) break;
      tInside = true;
      if (gGiveBacks == 0) {
        // Given back between the sleeper's last look and its sleep, and
        // taken again by another before the sleeper could.
        LogUnlock(gGiver);
        gRetaken = LogLock(gGiver) == LOG_LOCK_TAKEN;
        gGiveBacks = 1;
      } else if (gGiveBacks == 1 && gRetaken) {
        LogUnlock(gGiver);
        gGiveBacks = 2;
      }
      tInside = false;
      const bool late = gGiveBacks == 2;
      const int result = gFutexWait(word, expected, until);
      if (late && result != 0 && errno == ETIMEDOUT) ++gLateTimeOuts;
      return result;
    }
  }
  return gFutexWait(word, expected, until);
}

int WrappedProcessStart(pid_t pid, std::uint64_t* start) {
  if (tRole == Role::kHoldOwnerCheck && pid == gEnded && !tOwnerCheckSeen) {
    tOwnerCheckSeen = true;
    gCheckTold->Send();
    if (!gCheckGo->Receive(kChildLimit)) _exit(121);
  }
  return gProcessStart(pid, start);
}

// Puts the wrappers in this process's table (children inherit them).
void WrapSystemCalls() {
  if (gFutexWait != nullptr) return;
  gFutexWait = reinterpret_cast<FutexWaitCall>(
      ls::testing::Replace("futex_wait", reinterpret_cast<ls::AnyCall>(&WrappedFutexWait)));
  gProcessStart = reinterpret_cast<ProcessStartCall>(
      ls::testing::Replace("process_start", reinterpret_cast<ls::AnyCall>(&WrappedProcessStart)));
}

// ---- Writers and holders in child processes ---------------------------------

// A holder that stops inside its own Log with the lock taken and the file
// open (kTaken) until told to go on; when it is to die, it does so about
// to write the lines it took (kBeforeWrite), after an optional last act.
struct HolderPlan {
  const Signal* holds = nullptr;
  const Signal* proceed = nullptr;
  bool dies = false;
  void (*lastAct)() = nullptr;
};
HolderPlan gPlan;

void PlanHook(qp::testing::GroupMoment moment) {
  if (moment == qp::testing::GroupMoment::kTaken) {
    gPlan.holds->Send();
    if (!gPlan.proceed->Receive(kChildLimit)) _exit(122);
    return;
  }
  if (moment == qp::testing::GroupMoment::kBeforeWrite && gPlan.dies) {
    if (gPlan.lastAct != nullptr) gPlan.lastAct();
    raise(SIGKILL);
  }
}

struct HolderSignals {
  Signal ready, go, holds, proceed;
};

// A child that logs "first" as `app`, tells `ready`, and on `go` logs "own"
// following the plan.
std::unique_ptr<ChildProcess> StartHolder(const std::string& path, const char* app,
                                          HolderSignals& s, bool dies,
                                          void (*lastAct)() = nullptr) {
  return std::make_unique<ChildProcess>([&path, app, &s, dies, lastAct] {
    LogFile log = LogCreate(path.c_str(), app, kLong, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, nullptr, "first") != 1) return 2;
    s.ready.Send();
    if (!s.go.Receive(kChildLimit)) return 3;
    gPlan = HolderPlan{&s.holds, &s.proceed, dies, lastAct};
    qp::testing::SetGroupHook(&PlanHook);
    const int result = Log(log, nullptr, "own");
    qp::testing::SetGroupHook(nullptr);
    return result == 1 ? 0 : 4;
  });
}

struct WriterSignals {
  Signal ready, go, asleep;
};

// A child that logs "first" as `app`, tells `ready`, and on `go` logs
// "second", telling `asleep` when it goes to sleep waiting for it.
std::unique_ptr<ChildProcess> StartSleepingWriter(const std::string& path, const char* app,
                                                  WriterSignals& s) {
  return std::make_unique<ChildProcess>([&path, app, &s] {
    WrapSystemCalls();
    LogFile log = LogCreate(path.c_str(), app, kLong, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, nullptr, "first") != 1) return 2;
    s.ready.Send();
    if (!s.go.Receive(kChildLimit)) return 3;
    gSleepTold = &s.asleep;
    tRole = Role::kTellFirstSleep;
    return Log(log, nullptr, "second") == 1 ? 0 : 4;
  });
}

// Polls `done` until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

long MsSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

class LogWait : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  // Also receives the reports of the children, which inherit its sockets.
  q5test::EventReceiver events_;
};

// ---- A dead holder and a short time-out -------------------------------------

struct TakeOverRecord {
  int result;
  int lockFree;
  char failed[120];
};

// A holder that died leaves the lock to a waiter by the waiter's deadline,
// however short the time-out: a handle that hands its line over (its file
// is kept from an earlier line) as well as one that waits on the lock.
TEST_F(LogWait, ShortTimeOutsTakeADeadHoldersLockOver) {
  struct Case {
    const char* name;
    bool kept;
    uint32_t timeOut;
  };
  const Case cases[] = {
      {"kept file, 1 ms", true, 1},     {"kept file, 5 ms", true, 5},
      {"kept file, 20 ms", true, 20},   {"fresh handle, 1 ms", false, 1},
      {"fresh handle, 5 ms", false, 5}, {"fresh handle, 20 ms", false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("takeover-" + std::to_string(&c - cases) + ".log");
    const Ended ended = EndedProcess();
    SharedRecord<TakeOverRecord> record;
    const int status = q5test::RunInChild(
        [&] {
          LogFile waiter = LogCreate(path.c_str(), "w", c.timeOut, LOG_TO_FILE, 0);
          LogFile planter = LogCreate(path.c_str(), nullptr, 0, 0, 0);
          if (waiter == nullptr || planter == nullptr) return Stop(*record, 2, "no handle");
          if (c.kept && Log(waiter, nullptr, "before") != 1)
            return Stop(*record, 3, "no first line");
          qp::testing::PlantHolder(planter->hSemaphore, ended.pid, ended.start);
          record->result = Log(waiter, nullptr, "after");
          // Taken over and given back: free.
          record->lockFree = LogLock(planter) == LOG_LOCK_TAKEN;
          if (record->lockFree) LogUnlock(planter);
          return 0;
        },
        kChildLimit);
    EXPECT_EQ(status, 0) << record->failed;
    EXPECT_EQ(record->result, 1) << "Log did not take the dead holder's lock over";
    EXPECT_EQ(record->lockFree, 1) << "the dead holder's lock is still taken";
    EXPECT_EQ(ReadFile(path), (c.kept ? Line("w", "before") + "\r\n" : std::string()) +
                                  Line("w", "after") + "\r\n");
  }
  EXPECT_EQ(events_.Take(), Texts{});
}

// ---- Wake-ups ---------------------------------------------------------------------

struct GiveBackRecord {
  int result;
  int giveBacks;
  int lateTimeOuts;
  long ms;
  char failed[120];
};

// A sleeper whose line was nudged once (the lock was given back just before
// it slept, and taken again by another) is woken by the next give-back too,
// also when that one comes just before it sleeps again: it does not sleep
// on until its next look at the holder.
TEST_F(LogWait, EveryGiveBackWakesTheSleeper) {
  const std::string path = dir_ / "nudged.log";
  SharedRecord<GiveBackRecord> record;
  const int status = q5test::RunInChild(
      [&] {
        WrapSystemCalls();
        gGiver = LogCreate(path.c_str(), nullptr, 0, 0, 0);
        LogFile waiter = LogCreate(path.c_str(), "w", 5000, LOG_TO_FILE, 0);
        if (gGiver == nullptr || waiter == nullptr) return Stop(*record, 2, "no handle");
        if (Log(waiter, nullptr, "first") != 1) return Stop(*record, 3, "no first line");
        if (LogLock(gGiver) != LOG_LOCK_TAKEN) return Stop(*record, 4, "no lock to give back");
        const auto begin = Clock::now();
        tRole = Role::kGiveBackAtSleeps;
        record->result = Log(waiter, nullptr, "second");
        tRole = Role::kNone;
        record->ms = MsSince(begin);
        record->giveBacks = gGiveBacks;
        record->lateTimeOuts = gLateTimeOuts;
        return 0;
      },
      kChildLimit);
  EXPECT_EQ(status, 0) << record->failed;
  EXPECT_EQ(record->result, 1);
  EXPECT_EQ(record->giveBacks, 2) << "the waiter did not sleep again behind the lock taken again";
  EXPECT_EQ(record->lateTimeOuts, 0)
      << "after the second give-back the waiter slept on until its look at the holder ("
      << record->ms << " ms in Log)";
  EXPECT_EQ(ReadFile(path), Line("w", "first") + "\r\n" + Line("w", "second") + "\r\n");
  EXPECT_EQ(events_.Take(), Texts{});
}

constexpr int kSleepers = 3;

struct WakeRecord {
  int returned;
  int results[kSleepers];
  long ms;  // from the give-back until the last sleeper came back
  char failed[120];
};

enum class DeadLine { kNone, kWaiting, kOrphaned };

// Writers asleep on their lines behind a LogLock holder, with a writer that
// died asleep on its line before them (its line still waiting, or taken by
// a holder that died too, so orphaned), and the lock given back. The
// sleepers' sleeps end only by a wake or a change: the give-back must reach
// a live one.
int WakeScenario(const std::string& path, DeadLine dead, WakeRecord& record) {
  WrapSystemCalls();
  LogFile sleepers[kSleepers];
  for (int w = 0; w < kSleepers; ++w) {
    sleepers[w] = LogCreate(path.c_str(), ("s" + std::to_string(w)).c_str(), kLong, LOG_TO_FILE, 0);
    if (sleepers[w] == nullptr || Log(sleepers[w], nullptr, "first") != 1) {
      return Stop(record, 2, "no first line of sleeper %d", w);
    }
  }
  LogFile giver = LogCreate(path.c_str(), nullptr, kLong, 0, 0);
  if (giver == nullptr) return Stop(record, 3, "no handle");
  WriterSignals ws;
  HolderSignals hs;
  std::unique_ptr<ChildProcess> writer, holder;
  if (dead != DeadLine::kNone) {
    writer = StartSleepingWriter(path, "dead", ws);
    if (!ws.ready.Receive()) return Stop(record, 4, "the writer to die did not start");
  }
  if (dead == DeadLine::kOrphaned) {
    holder = StartHolder(path, "holder", hs, true);
    if (!hs.ready.Receive()) return Stop(record, 5, "the holder did not start");
    hs.go.Send();
    if (!hs.holds.Receive()) return Stop(record, 6, "the holder did not take the lock");
  } else if (LogLock(giver) != LOG_LOCK_TAKEN) {
    return Stop(record, 7, "no lock");
  }
  if (dead != DeadLine::kNone) {
    ws.go.Send();
    if (!ws.asleep.Receive()) return Stop(record, 8, "the writer to die did not sleep");
    const pid_t pid = writer->pid();
    kill(pid, SIGKILL);
    if (writer->Wait() != -SIGKILL) return Stop(record, 9, "the writer to die ended otherwise");
  }
  if (dead == DeadLine::kOrphaned) {
    hs.proceed.Send();  // takes the dead writer's line and dies with it
    if (holder->Wait() != -SIGKILL) return Stop(record, 10, "the holder ended otherwise");
    if (LogLock(giver) != LOG_LOCK_TAKEN)
      return Stop(record, 11, "the dead holder's lock not taken over");
  }

  static std::atomic<int> returned{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kSleepers; ++w) {
    threads.emplace_back([&record, &sleepers, w] {
      tRole = Role::kSleepWithoutLooks;
      record.results[w] = Log(sleepers[w], nullptr, "second");
      returned.fetch_add(1);
    });
  }
  const auto leave = [&](int code, const char* text) {
    for (std::thread& t : threads) t.detach();
    return Stop(record, code, "%s", text);
  };
  if (!WaitFor([] { return gAsleep.load() == kSleepers; }, 20s)) {
    return leave(12, "the writers did not all sleep behind the lock");
  }
  if (LogUnlock(giver) == 0) return leave(13, "the lock was not given back");
  const auto given = Clock::now();
  const bool all = WaitFor([] { return returned.load() == kSleepers; }, kPrompt);
  record.returned = returned.load();
  record.ms = MsSince(given);
  if (!all) return leave(14, "sleepers still asleep after the lock was given back");
  for (std::thread& t : threads) t.join();
  return 0;
}

TEST_F(LogWait, GiveBackWakesALiveSleeperPastADeadOne) {
  struct Case {
    const char* name;
    DeadLine dead;
  };
  const Case cases[] = {
      {"no dead writer", DeadLine::kNone},
      {"a dead writer's line waiting", DeadLine::kWaiting},
      {"a dead writer's line orphaned by a dead holder", DeadLine::kOrphaned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("wake-" + std::to_string(&c - cases) + ".log");
    SharedRecord<WakeRecord> record;
    ChildProcess scenario([&] { return WakeScenario(path, c.dead, *record); });
    EXPECT_EQ(scenario.Wait(kChildLimit), 0) << record->failed;
    EXPECT_EQ(record->returned, kSleepers)
        << kSleepers - record->returned << " of " << kSleepers << " sleepers still asleep "
        << record->ms << " ms after the lock was given back";
    Texts expected;
    for (int w = 0; w < kSleepers; ++w) {
      EXPECT_EQ(record->results[w], 1) << "sleeper " << w;
      expected.push_back(Line("s" + std::to_string(w), "first"));
      expected.push_back(Line("s" + std::to_string(w), "second"));
    }
    Texts lines = SortedLines(path);
    if (c.dead != DeadLine::kNone) {
      expected.push_back(Line("dead", "first"));
      // The dead writer's handed-over line may still be written, once.
      EXPECT_LE(TakeOptional(lines, Line("dead", "second")), 1u);
    }
    if (c.dead == DeadLine::kOrphaned) expected.push_back(Line("holder", "first"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
  EXPECT_EQ(events_.Take(), Texts{});
}

// ---- Freeing the slots of writers that ended -----------------------------------

constexpr int kFillers = 63;  // with the dead writer's, every slot of the queue

struct CycleRecord {
  int recycled;  // the dead writer's slot went round a cycle while the checker looked
  int fillers;   // how many fillers' Log returned 1
  int checker;
  int recycler;
  int fresh;
  char failed[120];
};

// A writer dies asleep on its line; a holder writes the line and finishes
// it, so its slot is done with its owner gone. Every other slot is taken by
// a writer waiting behind a LogLock holder. A writer (the checker) then finds
// no free slot and looks whether the dead writer lives; it is held there.
// Meanwhile another writer (the recycler) frees the dead writer's slot, takes
// it and hands its line over, and the line is written: the slot is done
// again, as the checker read it. The checker goes on; then the recycler
// must still find its result.
int CycleScenario(const std::string& path, CycleRecord& record) {
  WrapSystemCalls();
  std::vector<LogFile> fillers;
  for (int i = 0; i < kFillers; ++i) {
    fillers.push_back(
        LogCreate(path.c_str(), ("f" + std::to_string(i)).c_str(), kLong, LOG_TO_FILE, 0));
    if (fillers.back() == nullptr || Log(fillers.back(), nullptr, "first") != 1) {
      return Stop(record, 2, "no first line of filler %d", i);
    }
  }
  LogFile checker = LogCreate(path.c_str(), "checker", kLong, LOG_TO_FILE, 0);
  LogFile recycler = LogCreate(path.c_str(), "recycler", kLong, LOG_TO_FILE, 0);
  LogFile giver = LogCreate(path.c_str(), nullptr, kLong, 0, 0);
  if (checker == nullptr || recycler == nullptr || giver == nullptr ||
      Log(checker, nullptr, "first") != 1 || Log(recycler, nullptr, "first") != 1) {
    return Stop(record, 3, "no handles");
  }

  // The dead writer's finished slot.
  HolderSignals hs;
  WriterSignals ws;
  auto holder = StartHolder(path, "holder", hs, false);
  auto writer = StartSleepingWriter(path, "dead", ws);
  if (!hs.ready.Receive() || !ws.ready.Receive()) return Stop(record, 4, "children did not start");
  hs.go.Send();
  if (!hs.holds.Receive()) return Stop(record, 5, "the holder did not take the lock");
  ws.go.Send();
  if (!ws.asleep.Receive()) return Stop(record, 6, "the writer to die did not sleep");
  gEnded = writer->pid();
  kill(gEnded, SIGKILL);
  if (writer->Wait() != -SIGKILL) return Stop(record, 7, "the writer to die ended otherwise");
  hs.proceed.Send();
  if (holder->Wait() != 0) return Stop(record, 8, "the holder did not write its group");

  // Every other slot taken.
  if (LogLock(giver) != LOG_LOCK_TAKEN) return Stop(record, 9, "no lock");
  static std::atomic<int> fillersDone{0}, checkerDone{0}, recyclerDone{0};
  static std::atomic<int> fillersWritten{0};
  std::vector<std::thread> threads;
  const auto leave = [&](int code, const char* text) {
    for (std::thread& t : threads) t.detach();
    record.fillers = fillersWritten.load();
    return Stop(record, code, "%s", text);
  };
  for (int i = 0; i < kFillers; ++i) {
    threads.emplace_back([log = fillers[static_cast<std::size_t>(i)]] {
      tRole = Role::kCountFirstSleep;
      if (Log(log, nullptr, "second") == 1) fillersWritten.fetch_add(1);
      fillersDone.fetch_add(1);
    });
  }
  if (!WaitFor([] { return gAsleep.load() == kFillers; }, 20s)) {
    return leave(10, "the fillers did not all sleep behind the lock");
  }

  // The checker, held at its look at the dead writer.
  // Static: a thread left running when the scenario stops still uses them.
  static Signal checkTold, checkGo;
  gCheckTold = &checkTold;
  gCheckGo = &checkGo;
  threads.emplace_back([&record, checker] {
    tRole = Role::kHoldOwnerCheck;
    record.checker = Log(checker, nullptr, "second");
    checkerDone.fetch_add(1);
  });
  if (!checkTold.Receive()) return leave(11, "the checker did not look at the dead writer");

  // The recycler takes the freed slot and is held before it sleeps on it.
  static Signal sleepTold, sleepGo;
  gSleepTold = &sleepTold;
  gSleepGo = &sleepGo;
  threads.emplace_back([&record, recycler] {
    tRole = Role::kHoldFirstSleep;
    record.recycler = Log(recycler, nullptr, "second");
    recyclerDone.fetch_add(1);
  });
  if (!sleepTold.Receive()) return leave(12, "the recycler did not hand its line over");

  // The recycler's line written by the next holder.
  if (LogUnlock(giver) == 0) return leave(13, "the lock was not given back");
  LogFile fresh = LogCreate(path.c_str(), "fresh", kLong, LOG_TO_FILE, 0);
  record.fresh = fresh != nullptr ? Log(fresh, nullptr, "line") : 0;
  // Unless the checker's look kept the slot from being freed: then the
  // recycler waits on the lock instead, and all must still come back.
  record.recycled = ReadFile(path).find(Line("recycler", "second")) != std::string::npos;

  checkGo.Send();
  if (!WaitFor([] { return checkerDone.load() == 1; }, kPrompt)) {
    return leave(15, "the checker's Log did not return");
  }
  sleepGo.Send();
  if (!WaitFor([] { return recyclerDone.load() == 1; }, kPrompt)) {
    return leave(16, record.recycled
                         ? "the recycler's Log did not return, though its line is written"
                         : "the recycler's Log did not return");
  }
  if (!WaitFor([] { return fillersDone.load() == kFillers; }, kPrompt)) {
    return leave(17, "fillers' Log did not return");
  }
  record.fillers = fillersWritten.load();
  for (std::thread& t : threads) t.join();
  return 0;
}

TEST_F(LogWait, FreeingEndedWritersSlotsLeavesARecycledSlotAlone) {
  const std::string path = dir_ / "cycle.log";
  SharedRecord<CycleRecord> record;
  ChildProcess scenario([&] { return CycleScenario(path, *record); });
  EXPECT_EQ(scenario.Wait(kChildLimit), 0) << record->failed;
  if (record->recycled == 0) std::printf("the slot was not recycled while the checker looked\n");
  EXPECT_EQ(record->fillers, kFillers);
  EXPECT_EQ(record->checker, 1);
  EXPECT_EQ(record->recycler, 1);
  EXPECT_EQ(record->fresh, 1);
  Texts expected{Line("holder", "first"),   Line("holder", "own"),      Line("dead", "first"),
                 Line("dead", "second"),    Line("checker", "first"),   Line("checker", "second"),
                 Line("recycler", "first"), Line("recycler", "second"), Line("fresh", "line")};
  for (int i = 0; i < kFillers; ++i) {
    expected.push_back(Line("f" + std::to_string(i), "first"));
    expected.push_back(Line("f" + std::to_string(i), "second"));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedLines(path), expected);
  EXPECT_EQ(events_.Take(), Texts{});
}

// ---- A file size limit ------------------------------------------------------------

struct LimitRecord {
  int made;
  int result;
  char failed[120];
};

// A process whose file size limit refuses its line (SIGXFSZ at its default
// action, which ends the process) gets 0 from Log and lives on; nothing of
// the line is in the file.
TEST_F(LogWait, FileSizeLimitFailsTheLineNotTheProcess) {
  struct Case {
    const char* name;
    bool handleFirst;  // the handle made and used before the limit is set
    long over;         // the limit minus the file's size at the line
    int error;         // the error number reported; 0: any; -1: no check
  };
  const Case cases[] = {
      {"limit below the file's size", true, -8, EFBIG},
      {"limit at the file's size", true, 0, EFBIG},
      {"line crossing the limit", true, 5, 0},
      {"handle made under a limit below the file's size", false, -8, -1},
  };
  const std::string text = "a line longer than the room left under the limit";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("limit-" + std::to_string(&c - cases) + ".log");
    const std::string earlier = Line("old", "earlier line") + "\r\n";
    q5test::WriteTextFile(path, earlier);
    SharedRecord<LimitRecord> record;
    const int status = q5test::RunInChild(
        [&] {
          const rlimit noCore{0, 0};
          setrlimit(RLIMIT_CORE, &noCore);
          signal(SIGXFSZ, SIG_DFL);
          LogFile log = nullptr;
          if (c.handleFirst) {
            log = LogCreate(path.c_str(), "w", 1000, LOG_TO_FILE, 0);
            if (log == nullptr || Log(log, nullptr, "first") != 1)
              return Stop(*record, 2, "no first line");
          }
          struct stat info {};
          if (stat(path.c_str(), &info) != 0) return Stop(*record, 3, "no file");
          const auto limit = static_cast<rlim_t>(info.st_size + c.over);
          const rlimit size{limit, limit};
          if (setrlimit(RLIMIT_FSIZE, &size) != 0) return Stop(*record, 4, "no limit");
          // A handle in use asks for the limit again once a second has passed.
          if (c.handleFirst) std::this_thread::sleep_for(std::chrono::milliseconds(1050));
          if (!c.handleFirst) log = LogCreate(path.c_str(), "w", 1000, LOG_TO_FILE, 0);
          record->made = log != nullptr;
          record->result = Log(log, nullptr, text.c_str());
          return 0;
        },
        kChildLimit);
    EXPECT_EQ(status, 0) << record->failed << " (" << -SIGXFSZ << ": ended by SIGXFSZ, "
                         << (record->made ? "in Log" : "before its handle was made") << ")";
    EXPECT_EQ(record->result, 0);
    EXPECT_EQ(ReadFile(path), earlier + (c.handleFirst ? Line("w", "first") + "\r\n" : ""));
    const Texts reports = events_.Take();
    if (c.error < 0) continue;
    const std::string head = "Could write to file: " + path + ", NT last error # ";
    const std::string tail = " from application name: w";
    EXPECT_EQ(reports.size(), 1u) << "one report of the failed line";
    if (reports.empty()) continue;
    const std::string& r = reports[0];
    EXPECT_TRUE(r.size() > head.size() + tail.size() && r.compare(0, head.size(), head) == 0 &&
                r.compare(r.size() - tail.size(), tail.size(), tail) == 0)
        << r;
    if (c.error > 0) {
      EXPECT_EQ(r, head + std::to_string(c.error) + tail);
    }
  }
}

// ---- Sleeping, not spinning --------------------------------------------------------

struct Measured {
  int finished;
  int result;
  long cpuMs;
  long wallMs;
  char failed[120];
};

long Ms(const timespec& from, const timespec& to) {
  return static_cast<long>((to.tv_sec - from.tv_sec) * 1000 +
                           (to.tv_nsec - from.tv_nsec) / 1000000);
}

// Runs `call` on a thread of its own with `role`, waiting for it at most
// `limit`; notes its result and the processor and wall time it took (up to
// the limit when it does not come back; it is then left running).
void Measure(const std::function<int()>& call, Role role, std::chrono::milliseconds limit,
             Measured& out) {
  struct State {
    std::atomic<bool> done{false};
    int result = 0;
    timespec cpuStart{}, cpuEnd{};
  };
  auto state = std::make_shared<State>();
  Signal started;
  const auto begin = Clock::now();
  std::thread t([state, call, role, &started] {
    tRole = role;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &state->cpuStart);
    started.Send();
    state->result = call();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &state->cpuEnd);
    state->done.store(true);
  });
  clockid_t clock{};
  const bool clocked = pthread_getcpuclockid(t.native_handle(), &clock) == 0;
  started.Receive();
  const bool done = WaitFor([&] { return state->done.load(); }, limit);
  out.wallMs = MsSince(begin);
  if (done) {
    t.join();
    out.finished = 1;
    out.result = state->result;
    out.cpuMs = Ms(state->cpuStart, state->cpuEnd);
    return;
  }
  timespec now{};
  if (clocked) clock_gettime(clock, &now);
  out.cpuMs = clocked ? Ms(state->cpuStart, now) : -1;
  t.detach();
}

std::string gPath, gAside;
// Puts a directory where the log file was, the file renamed away.
void ReplacePathByDirectory() {
  std::rename(gPath.c_str(), (gPath + ".old").c_str());
  std::rename(gAside.c_str(), gPath.c_str());
}

// Waiters behind a holder that keeps the lock for a second sleep: they take
// little processor time. So does one whose line a holder took and then died
// with, its path meanwhile a directory: its Log fails within its time-out.
TEST_F(LogWait, WaitersSleepRatherThanSpin) {
  enum class Waiter { kLockCall, kFreshLog, kKeptLog, kKeptLogOrphanedByDirectory };
  struct Case {
    const char* name;
    Waiter waiter;
  };
  const Case cases[] = {
      {"LogLock", Waiter::kLockCall},
      {"Log of a fresh handle", Waiter::kFreshLog},
      {"Log of a handle with a kept file", Waiter::kKeptLog},
      {"Log of a line orphaned while its path became a directory",
       Waiter::kKeptLogOrphanedByDirectory},
  };
  // The holder keeps the lock this long, and the waiter whose line cannot
  // be written has this time-out: a spinner uses about as much processor
  // time. A sleeper uses a few milliseconds, tens under valgrind, which
  // translates the code that it runs first.
  constexpr uint32_t kWaitMs = 1000;
  constexpr long kCpuBoundMs = kWaitMs / 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("spin-" + std::to_string(&c - cases) + ".log");
    const bool orphan = c.waiter == Waiter::kKeptLogOrphanedByDirectory;
    const bool kept = c.waiter == Waiter::kKeptLog || orphan;
    const uint32_t timeOut = orphan ? kWaitMs : kLong;
    gPath = path;
    gAside = dir_ / ("aside-" + std::to_string(&c - cases));
    ASSERT_TRUE(std::filesystem::create_directory(gAside));
    SharedRecord<Measured> record;
    Signal ready, start, asleep;
    ChildProcess waiter([&] {
      WrapSystemCalls();
      LogFile log = LogCreate(path.c_str(), "w", timeOut, LOG_TO_FILE, 0);
      if (log == nullptr) return Stop(*record, 2, "no handle");
      if (kept && Log(log, nullptr, "first") != 1) return Stop(*record, 3, "no first line");
      ready.Send();
      if (!start.Receive()) return Stop(*record, 4, "not started");
      gSleepTold = &asleep;
      const auto limit = std::chrono::milliseconds(kWaitMs) + kPrompt;
      Measure(
          [&] {
            if (c.waiter != Waiter::kLockCall) return Log(log, nullptr, "second");
            if (LogLock(log) != LOG_LOCK_TAKEN) return 0;
            return LogUnlock(log);
          },
          Role::kTellFirstSleep, limit, *record);
      return 0;
    });
    ASSERT_TRUE(ready.Receive());
    if (orphan) {
      HolderSignals hs;
      auto holder = StartHolder(path, "holder", hs, true, &ReplacePathByDirectory);
      ASSERT_TRUE(hs.ready.Receive());
      hs.go.Send();
      ASSERT_TRUE(hs.holds.Receive());
      start.Send();
      ASSERT_TRUE(asleep.Receive()) << "the waiter did not hand its line over and sleep";
      hs.proceed.Send();
      EXPECT_EQ(holder->Wait(), -SIGKILL);
    } else {
      Signal locked;
      ChildProcess holder([&] {
        LogFile log = LogCreate(path.c_str(), nullptr, 0, 0, 0);
        if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 2;
        locked.Send();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
        return LogUnlock(log) != 0 ? 0 : 3;
      });
      ASSERT_TRUE(locked.Receive());
      start.Send();
      EXPECT_EQ(holder.Wait(), 0);
    }
    EXPECT_EQ(waiter.Wait(kChildLimit), 0) << record->failed;
    std::printf("waiting (%s): %ld ms of processor time in %ld ms\n", c.name, record->cpuMs,
                record->wallMs);
    EXPECT_EQ(record->finished, 1)
        << "still waiting after " << record->wallMs << " ms, having used " << record->cpuMs
        << " ms of processor time";
    EXPECT_LT(record->cpuMs, kCpuBoundMs) << "in " << record->wallMs << " ms of waiting";
    if (orphan) {
      EXPECT_EQ(record->result, 0);
      EXPECT_TRUE(std::filesystem::is_directory(path));
      EXPECT_EQ(ReadFile(path + ".old"),
                Line("w", "first") + "\r\n" + Line("holder", "first") + "\r\n");
      EXPECT_EQ(events_.Take(),
                Texts{"Could not open log file: " + path + " from application name: w"});
    } else {
      EXPECT_EQ(record->result, 1);
      const std::string second = Line("w", "second") + "\r\n";
      EXPECT_EQ(ReadFile(path), c.waiter == Waiter::kLockCall ? ""
                                : c.waiter == Waiter::kFreshLog
                                    ? second
                                    : Line("w", "first") + "\r\n" + second);
      EXPECT_EQ(events_.Take(), Texts{});
    }
    if (record->finished == 1) {
      // Nobody is left holding the lock.
      LogFile after = LogCreate(path.c_str(), nullptr, 0, 0, 0);
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(LogLock(after), LOG_LOCK_TAKEN);
      EXPECT_NE(LogUnlock(after), 0);
      LogDestroy(after);
    }
  }
}

}  // namespace

#endif  // _WIN32
