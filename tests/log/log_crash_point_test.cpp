// SPDX-License-Identifier: MIT
// Crash points of the queue of lines that waiting writers hand to the log
// lock's holder (POSIX). A holder and three writers on one log path, each
// with a handle that has written a line already, log one line each in a
// scene that brings a party to one step of the queue. The first party to
// reach the step is killed there, or stopped there until the others'
// time-outs have passed and then let go on, or killed while stopped.
// Whatever the step and the fate:
//   - a line whose Log returned 1 is in the file once, whole, on a line of
//     its own; a line whose Log returned 0 is not in it at all; the line of
//     a killed party is there once, whole, or not at all; nothing else is,
//     not even a piece (the holder whose write is cut dies inside a
//     writer's line, which the next holder completes);
//   - the bytes that another program appended before the scene stay as
//     they were;
//   - every party that lives returns within its time-out and a loose bound,
//     or, when a stopped holder had taken its line, that long after the
//     stopped one went on or died;
//   - afterwards the lock is free (after a killed holder, once a waiter has
//     looked at it), and a new line gets in.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/valgrind.h"

#include "frame/platform/platform.h"
#include "log/log_file.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
namespace qp = q5::platform;
using q5test::ChildProcess;
using q5test::Column;
using q5test::HolderGate;
using qp::testing::GroupMoment;
using qp::testing::QueueStep;

// How many times slower than a native build this run is: the time-outs and
// bounds grow with it; the table stays the same.
int Slowness() {
#if defined(__SANITIZE_THREAD__)
  return 2;
#elif defined(__SANITIZE_ADDRESS__)
  return 2;
#else
  return RUNNING_ON_VALGRIND ? 4 : 1;
#endif
}

struct Timing {
  Ms timeOut;  // the time-out of every party's handle
  Ms stop;     // how long a stopped party stays stopped: past the others' time-outs
  Ms slack;    // what a party may take beyond its time-out
  Ms look;     // a time-out within which a waiter looks once at a dead holder
  Ms limit;    // the watchdog of one case
};
Timing TimingOfThisRun() {
  const int s = Slowness();
  return {250ms * s, 500ms * s, 2000ms * s, 100ms * s, 10000ms * s};
}

// The parties, by index: the holder, the three writers, and for the full
// queue a writer that dies once it has handed its line over and the fillers
// that take the other slots but two.
constexpr int kHolder = 0;
constexpr int kWriters = 3;
constexpr int kDeadWriter = 1 + kWriters;
constexpr int kFirstFiller = kDeadWriter + 1;
constexpr int kQueueSlots = 64;
constexpr int kFillers = kQueueSlots - 1 - (kWriters - 1);
constexpr int kParties = kFirstFiller + kFillers;

std::string Name(int p) {
  if (p == kHolder) return "holder";
  if (p <= kWriters) return "w" + std::to_string(p - 1);
  if (p == kDeadWriter) return "dead";
  const int f = p - kFirstFiller;
  return std::string("f") + static_cast<char>('0' + f / 10) + static_cast<char>('0' + f % 10);
}
std::string FirstText(int p) { return "first line of " + Name(p); }
// The holder's own line is shorter than the lines handed to it: a write
// that stops half way then stops inside the second writer's line.
std::string TestedText(int p) {
  return p == kHolder ? "holder's own" : "line that " + Name(p) + " hands to the holder";
}
std::string Tail(int p, const std::string& text) {
  return Column(Name(p)) + Column("crash") + text;
}

// What brings a party to the step.
enum class Scene {
  kGroup,              // the holder, inside its Log, takes and writes the lines handed to it
  kHeld,               // the holder holds the lock through LogLock until the lines wait
  kHeldPastDeadline,   // ... until a writer's deadline has passed
  kDeadHolder,         // the lock is left to a holder that ended
  kKilledBeforeWrite,  // the holder dies once it has planned its group
  kKilledAfterWrite,   // ... once it has written it, before it tells the writers
  kCutWrite,           // its write stops inside a writer's line, and it dies there
  kFullQueue,          // every slot taken, one of them by a writer that died
};
bool GatedHolder(Scene scene) {
  return scene == Scene::kGroup || scene == Scene::kKilledBeforeWrite ||
         scene == Scene::kKilledAfterWrite || scene == Scene::kCutWrite;
}
bool LockingHolder(Scene scene) {
  return scene == Scene::kHeld || scene == Scene::kHeldPastDeadline || scene == Scene::kFullQueue;
}
bool HolderKilledByScene(Scene scene) {
  return scene == Scene::kKilledBeforeWrite || scene == Scene::kKilledAfterWrite ||
         scene == Scene::kCutWrite;
}

struct Point {
  const char* name;
  QueueStep step;
  Scene scene;
  bool holds;  // the party holds the lock at the step
};

enum class Fate { kKilled, kStoppedThenContinued, kStoppedThenKilled };
const char* NameOf(Fate fate) {
  switch (fate) {
    case Fate::kKilled:
      return "Killed";
    case Fate::kStoppedThenContinued:
      return "StoppedThenContinued";
    case Fate::kStoppedThenKilled:
      return "StoppedThenKilled";
  }
  return "?";
}

// Printed by name: the struct has padding that a byte dump would read.
void PrintTo(const Point& point, std::ostream* out) { *out << point.name; }
void PrintTo(Fate fate, std::ostream* out) { *out << NameOf(fate); }

const Point kPoints[] = {
    {"SlotTaken", QueueStep::kSlotTaken, Scene::kGroup, false},
    {"SlotConfirmed", QueueStep::kSlotConfirmed, Scene::kGroup, false},
    {"HandedOver", QueueStep::kHandedOver, Scene::kGroup, false},
    {"Withdrawing", QueueStep::kWithdrawing, Scene::kHeldPastDeadline, false},
    {"Collected", QueueStep::kCollected, Scene::kGroup, false},
    {"SlotFreed", QueueStep::kSlotFreed, Scene::kGroup, false},
    {"GroupOpen", QueueStep::kGroupOpen, Scene::kGroup, true},
    {"LineClaimed", QueueStep::kLineClaimed, Scene::kGroup, true},
    {"Planned", QueueStep::kPlanned, Scene::kGroup, true},
    {"Written", QueueStep::kWritten, Scene::kGroup, true},
    {"Finished", QueueStep::kFinished, Scene::kGroup, true},
    {"Released", QueueStep::kReleased, Scene::kHeld, false},
    {"TookOverFromEndedHolder", QueueStep::kTookOver, Scene::kDeadHolder, true},
    {"OrphanedNothing", QueueStep::kOrphaned, Scene::kDeadHolder, true},
    {"TookOverFromKilledHolder", QueueStep::kTookOver, Scene::kKilledBeforeWrite, true},
    {"OrphanedKilledHoldersLines", QueueStep::kOrphaned, Scene::kKilledBeforeWrite, true},
    {"SettleClaimed", QueueStep::kSettleClaimed, Scene::kKilledBeforeWrite, true},
    {"SettleDecidedNotReached", QueueStep::kSettleDecided, Scene::kKilledBeforeWrite, true},
    {"SettleDecidedWritten", QueueStep::kSettleDecided, Scene::kKilledAfterWrite, true},
    {"SettleDecidedCut", QueueStep::kSettleDecided, Scene::kCutWrite, true},
    {"Completed", QueueStep::kCompleted, Scene::kCutWrite, true},
    {"FreerJudged", QueueStep::kFreerJudged, Scene::kFullQueue, false},
    {"SlotTakenFromEndedWriter", QueueStep::kSlotTaken, Scene::kFullQueue, false},
};

// ---- What the processes tell each other, in shared memory ------------------

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
Clock::time_point TimeOf(std::int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

enum : int { kWait = 0, kLog = 1, kGiveBack = 2 };

// The tested line of one party.
struct Line {
  std::atomic<bool> handed{false};  // handed over to a holder
  std::atomic<int> result{-1};      // what Log returned; -1 until it did
  std::atomic<std::int64_t> began{0}, ended{0};
};

struct Board {
  std::atomic<int> turn{0};       // the party whose first line is next
  std::atomic<int> go[kParties];  // what the test lets each party do
  std::atomic<bool> holding{false};
  std::atomic<int> fated{-1};  // the party that met the step first
  std::atomic<std::int64_t> metAt{0};
  std::atomic<bool> stopped{false};  // the fated party has been stopped
  Line line[kParties];
  Board() {
    for (auto& g : go) g.store(kWait);
  }
};

// Looks every millisecond until `done`; false when the deadline came first.
bool Await(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}
Ms Remaining(Clock::time_point deadline) {
  return std::max(Ms(1), std::chrono::duration_cast<Ms>(deadline - Clock::now()));
}

// ---- The parties' side -----------------------------------------------------

struct Case {
  std::string path;
  Timing timing;
  Board* board;
  Point point;
  Fate fate;
  const HolderGate* gate;
  Clock::time_point deadline;
};

// How the queue's steps act on this process, set before its tested line.
struct Arming {
  Board* board = nullptr;
  bool fated = false;  // may meet the case's step
  QueueStep step = QueueStep::kSlotTaken;
  Fate fate = Fate::kKilled;
  bool dies = false;  // dies at `dieAt`, as its scene wants
  QueueStep dieAt = QueueStep::kSlotTaken;
};
Arming gArming;
thread_local int tParty = -1;

void AtStep(QueueStep step) {
  Board& b = *gArming.board;
  if (step == QueueStep::kHandedOver) b.line[tParty].handed.store(true);
  if (gArming.dies && step == gArming.dieAt) raise(SIGKILL);
  if (!gArming.fated || step != gArming.step) return;
  int none = -1;
  if (!b.fated.compare_exchange_strong(none, tParty)) return;
  b.metAt.store(NowNs());
  if (gArming.fate == Fate::kKilled) raise(SIGKILL);
  // The test stops the process from outside (under valgrind a stop that
  // the process raises itself does not take); it goes on once let go.
  while (!b.stopped.load()) std::this_thread::sleep_for(1ms);
}

void LogTested(LogFile log, int p, Line& line) {
  tParty = p;
  qp::testing::SetQueueHook(&AtStep);
  line.began.store(NowNs());
  const int result = Log(log, "crash", TestedText(p).c_str());
  line.ended.store(NowNs());
  line.result.store(result);
  qp::testing::SetQueueHook(nullptr);
}

// The fillers' lines wait for the holder alone, which gives the lock back
// as soon as the last writer has met the step: they may wait long, so that
// the last of them hands over before the first gives up, even when the
// threads run one at a time (valgrind).
Ms TimeOutOf(const Timing& timing, int p) {
  return p >= kFirstFiller ? timing.limit / 2 : timing.timeOut;
}

// Makes the calling process a process group of its own, whose parent (the
// test) is in another group: the group cannot become orphaned while the
// test lives, so the kernel sends no SIGHUP and SIGCONT to a stopped party
// when some process outside the test ends.
void OwnGroup() {
  if (setpgid(0, 0) != 0) _exit(9);
}

// Makes the party's handle and writes its first line in its turn.
LogFile Join(const Case& c, int p) {
  Board& b = *c.board;
  LogFile log = LogCreate(c.path.c_str(), Name(p).c_str(),
                          static_cast<uint32_t>(TimeOutOf(c.timing, p).count()), LOG_TO_FILE, 1);
  if (log == nullptr || !Await([&] { return b.turn.load() == p; }, c.deadline) ||
      Log(log, "crash", FirstText(p).c_str()) != 1) {
    _exit(10);
  }
  b.turn.fetch_add(1);
  return log;
}

// The holder, a writer or the writer that dies once it has handed over.
int RunParty(const Case& c, int p) {
  Board& b = *c.board;
  OwnGroup();
  LogFile log = Join(c, p);
  if (!Await([&] { return b.go[p].load() >= kLog; }, c.deadline)) return 11;
  const Scene scene = c.point.scene;
  // In the full queue only the writer that comes last meets the step: the
  // one that finds every slot taken.
  const bool fated = scene == Scene::kFullQueue ? p == kWriters : p != kDeadWriter;
  gArming = Arming{&b, fated, c.point.step, c.fate, p == kDeadWriter, QueueStep::kHandedOver};
  if (p == kHolder && LockingHolder(scene)) {
    tParty = p;
    qp::testing::SetQueueHook(&AtStep);
    if (LogLock(log) != LOG_LOCK_TAKEN) return 12;
    b.holding.store(true);
    if (!Await([&] { return b.go[p].load() >= kGiveBack; }, c.deadline)) return 13;
    if (LogUnlock(log) != 1) return 14;
  }
  if (p == kHolder && GatedHolder(scene)) {
    c.gate->Arm(scene == Scene::kKilledBeforeWrite  ? GroupMoment::kBeforeWrite
                : scene == Scene::kKilledAfterWrite ? GroupMoment::kAfterWrite
                                                    : GroupMoment::kTaken);
    if (scene == Scene::kCutWrite) HolderGate::DieInsideNextWrite();
  }
  LogTested(log, p, b.line[p]);
  qp::testing::SetGroupHook(nullptr);
  LogDestroy(log);
  return p == kDeadWriter ? 15 : 0;
}

// The fillers: one thread with its own handle each, in one process.
int RunFillers(const Case& c) {
  Board& b = *c.board;
  OwnGroup();
  std::vector<LogFile> logs;
  for (int f = 0; f < kFillers; ++f) logs.push_back(Join(c, kFirstFiller + f));
  if (!Await([&] { return b.go[kFirstFiller].load() >= kLog; }, c.deadline)) return 11;
  gArming = Arming{&b, false, c.point.step, c.fate, false, QueueStep::kSlotTaken};
  std::vector<std::thread> threads;
  for (int f = 0; f < kFillers; ++f) {
    threads.emplace_back([&b, &logs, f] {
      LogTested(logs[static_cast<std::size_t>(f)], kFirstFiller + f, b.line[kFirstFiller + f]);
    });
  }
  for (auto& t : threads) t.join();
  for (LogFile log : logs) LogDestroy(log);
  return 0;
}

// ---- The test's side -------------------------------------------------------

const char kForeign[] = "a line that another program appended without the lock\n";

bool IsStamp(const std::string& line) {
  static const char kForm[] = "dddd/dd/dd dd:dd:dd.ddd  ";
  if (line.size() < sizeof kForm - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kForm; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kForm[i] == 'd' ? !digit : line[i] != kForm[i]) return false;
  }
  return true;
}
constexpr std::size_t kStampLength = 25;

// How often a line may be in the file, and why.
struct Allowed {
  int least, most;
  std::string why;
};

// Checks the file: the first lines in their turns' order, the foreign bytes
// after them as they were, then exactly the lines that `allowed` lets in,
// each whole and stamped on a line of its own, `last` after every line
// whose Log returned.
void CheckFile(const std::string& content, int parties,
               const std::map<std::string, Allowed>& allowed, const std::string& last) {
  SCOPED_TRACE("the file:\n" + content);
  std::size_t at = 0;
  for (int p = 0; p < parties; ++p) {
    const std::size_t end = content.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(at, end - at);
    EXPECT_TRUE(IsStamp(line) && line.substr(kStampLength) == Tail(p, FirstText(p))) << line;
    at = end + 2;
  }
  EXPECT_EQ(content.compare(at, sizeof kForeign - 1, kForeign), 0) << "the foreign line changed";
  at += sizeof kForeign - 1;
  std::map<std::string, int> seen;
  const std::vector<std::string> lines = q5test::SplitLines(content.substr(at));
  for (const std::string& line : lines) {
    const bool known = IsStamp(line) && allowed.count(line.substr(kStampLength)) != 0;
    EXPECT_TRUE(known) << "a line or piece that no Log wrote: " << line;
    if (known) ++seen[line.substr(kStampLength)];
  }
  for (const auto& [tail, allow] : allowed) {
    EXPECT_GE(seen[tail], allow.least) << allow.why << ": " << tail;
    EXPECT_LE(seen[tail], allow.most) << allow.why << ": " << tail;
  }
  // After the line written last only lines of killed writers may come: a
  // line left in the queue goes with the group of the next holder.
  const auto after = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return IsStamp(line) && line.substr(kStampLength) == last;
  });
  ASSERT_NE(after, lines.end());
  for (auto line = after + 1; line != lines.end(); ++line) {
    const auto allow = allowed.find(line->substr(std::min(kStampLength, line->size())));
    EXPECT_TRUE(allow != allowed.end() && allow->second.least == 0 && allow->second.most == 1)
        << "after the last line: " << *line;
  }
}

using Param = std::tuple<Point, Fate>;

class LogCrashPoint : public ::testing::TestWithParam<Param> {};

TEST_P(LogCrashPoint, LinesLockAndOtherBytesSurvive) {
  const Point point = std::get<0>(GetParam());
  const Fate fate = std::get<1>(GetParam());
  const Timing timing = TimingOfThisRun();
  q5test::TempDir dir;
  const std::string path = dir / "crash.log";
  q5test::Shared<Board> shared(1);
  ASSERT_NE(&shared[0], nullptr);
  Board& b = *new (&shared[0]) Board();
  const HolderGate gate;
  const Case c{path, timing, &b, point, fate, &gate, Clock::now() + timing.limit};
  const Scene scene = point.scene;
  const bool full = scene == Scene::kFullQueue;
  const int parties = full ? kParties : 1 + kWriters;

  // Processes 0-3: the holder and the writers; for the full queue 4: the
  // writer that dies, 5: the fillers.
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (int p = 0; p < (full ? kFirstFiller : 1 + kWriters); ++p) {
    processes.push_back(std::make_unique<ChildProcess>([&c, p] { return RunParty(c, p); }));
  }
  if (full) processes.push_back(std::make_unique<ChildProcess>([&c] { return RunFillers(c); }));
  ASSERT_TRUE(Await([&] { return b.turn.load() == parties; }, c.deadline)) << "the first lines";

  // Another program's line, and a handle that keeps the lock's file (and
  // what it holds) until the end.
  const int foreign = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(write(foreign, kForeign, sizeof kForeign - 1),
            static_cast<ssize_t>(sizeof kForeign - 1));
  close(foreign);
  const std::unique_ptr<LogFileRecord, void (*)(LogFile)> observer(
      LogCreate(path.c_str(), nullptr, 0, 0, 0), &LogDestroy);
  ASSERT_NE(observer, nullptr);

  auto let = [&](int p, int what) { b.go[p].store(what); };
  auto handedOrFated = [&](int p) { return b.line[p].handed.load() || b.fated.load() == p; };
  auto writersHandedOrFated = [&] {
    for (int w = 1; w <= kWriters; ++w) {
      if (!handedOrFated(w)) return false;
    }
    return true;
  };
  auto met = [&] { return b.fated.load() >= 0; };
  if (GatedHolder(scene)) {
    let(kHolder, kLog);
    ASSERT_TRUE(gate.Holding(Remaining(c.deadline))) << "the holder did not take the lock";
    for (int w = 1; w <= kWriters; ++w) let(w, kLog);
    ASSERT_TRUE(Await(writersHandedOrFated, c.deadline)) << "the writers did not hand over";
    gate.Open();
  } else if (scene == Scene::kDeadHolder) {
    // A holder that ended: a process that is gone, with its start time.
    int pid = 0;
    std::uint64_t start = 0;
    {
      const ChildProcess ended([] {
        pause();
        return 0;
      });
      pid = ended.pid();
      ASSERT_TRUE(qp::testing::ProcessStartOf(pid, start));
    }
    qp::testing::PlantHolder(observer->hSemaphore, pid, start);
    for (int p = 0; p <= kWriters; ++p) let(p, kLog);
  } else {
    let(kHolder, kLog);
    ASSERT_TRUE(Await([&] { return b.holding.load(); }, c.deadline)) << "LogLock";
    if (full) {
      let(kDeadWriter, kLog);
      EXPECT_EQ(processes[kDeadWriter]->Wait(Remaining(c.deadline)), -SIGKILL);
      let(kFirstFiller, kLog);
      ASSERT_TRUE(Await(
          [&] {
            for (int f = 0; f < kFillers; ++f) {
              if (!b.line[kFirstFiller + f].handed.load()) return false;
            }
            return true;
          },
          c.deadline))
          << "the fillers did not hand over";
      // Two writers take the last two slots; the last writer finds none.
      for (int w = 1; w < kWriters; ++w) let(w, kLog);
      ASSERT_TRUE(
          Await([&] { return b.line[1].handed.load() && b.line[2].handed.load(); }, c.deadline))
          << "the first writers did not hand over";
    }
    for (int w = 1; w <= kWriters; ++w) let(w, kLog);
    ASSERT_TRUE(Await(scene == Scene::kHeld ? std::function<bool()>(writersHandedOrFated)
                                            : std::function<bool()>(met),
                      c.deadline));
    let(kHolder, kGiveBack);
  }
  ASSERT_TRUE(Await(met, c.deadline)) << "no party reached the step";
  const int fated = b.fated.load();
  ASSERT_TRUE(fated >= 0 && fated <= kWriters) << fated;
  ChildProcess& fatedProcess = *processes[static_cast<std::size_t>(fated)];

  // When the fated party went on or died.
  Clock::time_point letGo = TimeOf(b.metAt.load());
  if (fate != Fate::kKilled) {
    const pid_t pid = fatedProcess.pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    ASSERT_TRUE(
        Await([&] { return q5test::ReadFile(stat).find(") T ") != std::string::npos; }, c.deadline))
        << "not stopped: " << q5test::ReadFile(stat);
    b.stopped.store(true);
    std::this_thread::sleep_until(letGo + timing.stop);
    kill(pid, fate == Fate::kStoppedThenContinued ? SIGCONT : SIGKILL);
    letGo = Clock::now();
  }

  // Every process ends; who was killed.
  std::vector<bool> killed(kParties, false);
  if (fate != Fate::kStoppedThenContinued) killed[static_cast<std::size_t>(fated)] = true;
  if (HolderKilledByScene(scene)) killed[kHolder] = true;
  if (full) killed[kDeadWriter] = true;
  for (int p = 0; p <= kWriters; ++p) {
    const int status = processes[static_cast<std::size_t>(p)]->Wait(Remaining(c.deadline));
    EXPECT_EQ(status, killed[static_cast<std::size_t>(p)] ? -SIGKILL : 0) << Name(p);
  }
  if (full) {
    EXPECT_EQ(processes.back()->Wait(Remaining(c.deadline)), 0) << "the fillers";
  }

  // Each party that lives returned in time.
  std::map<std::string, Allowed> allowed;
  std::string summary;
  int fillersWritten = 0;
  for (int p = 0; p < parties; ++p) {
    const Line& line = b.line[p];
    const int result = line.result.load();
    const std::string name = Name(p);
    if (p < kFirstFiller) {
      summary += " " + name +
                 (killed[static_cast<std::size_t>(p)] ? "=killed" : "=" + std::to_string(result));
    } else if (result == 1) {
      ++fillersWritten;
    }
    const std::string tail = Tail(p, TestedText(p));
    if (killed[static_cast<std::size_t>(p)]) {
      allowed[tail] = {0, 1, "the line of killed " + name};
      continue;
    }
    ASSERT_TRUE(result == 0 || result == 1) << name << " did not return from Log";
    allowed[tail] = result == 1 ? Allowed{1, 1, "Log of " + name + " returned 1"}
                                : Allowed{0, 0, "Log of " + name + " returned 0"};
    const Clock::time_point began = TimeOf(line.began.load());
    const Clock::time_point ended = TimeOf(line.ended.load());
    const Ms timeOut = TimeOutOf(timing, p);
    if (result == 0 && p != fated) {
      EXPECT_LE(ended - began, timeOut + timing.slack) << name << " gave up late";
    } else {
      EXPECT_LE(ended, std::max(began + timeOut, letGo) + timing.slack) << name << " returned late";
    }
  }
  std::printf(
      "  %s met %s by %s;%s%s\n", point.name, NameOf(fate), Name(fated).c_str(), summary.c_str(),
      full ? (" fillers=" + std::to_string(fillersWritten) + "/" + std::to_string(kFillers)).c_str()
           : "");

  // The lock is free: at once, or, after a killed holder, once a waiter has
  // looked at it; and a new line gets in.
  const bool mayBeLeftToTheDead = point.holds && fate != Fate::kStoppedThenContinued;
  LogFile fresh = LogCreate(path.c_str(), "fresh", 0, LOG_TO_FILE, 1);
  ASSERT_NE(fresh, nullptr);
  uint32_t locked = LogLock(fresh);
  if (locked != LOG_LOCK_TAKEN && mayBeLeftToTheDead) {
    LogDestroy(fresh);
    fresh = LogCreate(path.c_str(), "fresh", static_cast<uint32_t>(timing.look.count()),
                      LOG_TO_FILE, 1);
    ASSERT_NE(fresh, nullptr);
    locked = LogLock(fresh);
  }
  EXPECT_EQ(locked, LOG_LOCK_TAKEN);
  if (locked == LOG_LOCK_TAKEN) {
    EXPECT_EQ(LogUnlock(fresh), 1);
  }
  LogDestroy(fresh);
  LogFile after = LogCreate(path.c_str(), "fresh", static_cast<uint32_t>(timing.timeOut.count()),
                            LOG_TO_FILE, 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Log(after, "crash", "after the scene"), 1);
  LogDestroy(after);

  const std::string last = Column("fresh") + Column("crash") + "after the scene";
  allowed[last] = {1, 1, "the line after the scene"};
  CheckFile(q5test::ReadFile(path), parties, allowed, last);
}

INSTANTIATE_TEST_SUITE_P(Steps, LogCrashPoint,
                         ::testing::Combine(::testing::ValuesIn(kPoints),
                                            ::testing::Values(Fate::kKilled,
                                                              Fate::kStoppedThenContinued,
                                                              Fate::kStoppedThenKilled)),
                         [](const ::testing::TestParamInfo<Param>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  NameOf(std::get<1>(p.param));
                         });

}  // namespace

#endif  // _WIN32
