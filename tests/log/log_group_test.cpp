// SPDX-License-Identifier: MIT
// A lock holder that dies while it writes the lines that other writers
// handed to it (POSIX). Four writers wait behind a holder that has taken
// the lock inside its own Log; the holder takes their lines and is killed
// at one moment of its write. Each writer must then get its line into the
// file within its time-out, whole and exactly once: not lost when the write
// never happened, not doubled when it had happened, and not left cut when
// the write stopped inside it. Only the dead holder's own line may stay as
// a piece, on a line of its own.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/platform.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace qp = q5::platform;
using q5test::ChildProcess;
using q5test::Signal;

constexpr int kWriters = 4;
constexpr uint32_t kTimeOutMs = 5000;

using q5test::Column;
using q5test::HolderGate;

std::string Line(const std::string& app, const std::string& text) {
  return Column(app) + Column("group") + text;
}

// What the file keeps of the dead holder's own line.
enum class Own { kNothing, kWhole, kPiece };

struct Death {
  const char* name;
  qp::testing::GroupMoment moment;  // when the holder dies, unless cut
  bool cut;                         // the write stops half way and the holder dies there
  std::size_t ownLength;            // the holder's own text
  Own own;
};
// Printed by its name: the struct has padding that a byte dump would read.
void PrintTo(const Death& death, std::ostream* out) { *out << death.name; }

class LogGroupDeath : public ::testing::TestWithParam<Death> {};

TEST_P(LogGroupDeath, WaitingLinesGetInWholeAndOnce) {
  const Death& death = GetParam();
  q5test::TempDir dir;
  const std::string path = dir / "group.log";
  const std::string own(death.ownLength, 'h');

  // The holder writes a first line, then, told to, a second one inside
  // which it stops at the gate until the writers wait behind it.
  Signal holderReady, holderGo;
  const HolderGate gate;
  ChildProcess holder([&] {
    LogFile log = LogCreate(path.c_str(), "h", kTimeOutMs, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, "group", "h first") != 1) return 2;
    holderReady.Send();
    if (!holderGo.Receive()) return 3;
    gate.Arm(death.moment);
    if (death.cut) HolderGate::DieInsideNextWrite();
    Log(log, "group", own.c_str());
    return 4;  // not reached: the holder dies inside
  });
  ASSERT_TRUE(holderReady.Receive());

  // Each writer writes a first line (so that its file is known to it), then
  // its second one behind the holder.
  std::vector<std::unique_ptr<Signal>> ready, start;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    ready.push_back(std::make_unique<Signal>());
    start.push_back(std::make_unique<Signal>());
    const Signal& r = *ready.back();
    const Signal& s = *start.back();
    writers.push_back(std::make_unique<ChildProcess>([&, w] {
      const std::string app = "w" + std::to_string(w);
      LogFile log = LogCreate(path.c_str(), app.c_str(), kTimeOutMs, LOG_TO_FILE, 0);
      if (log == nullptr || Log(log, "group", "first") != 1) return 2;
      r.Send();
      if (!s.Receive()) return 3;
      const int result = Log(log, "group", "second");
      LogDestroy(log);
      return result == 1 ? 0 : 1;
    }));
    ASSERT_TRUE(ready.back()->Receive());
  }

  holderGo.Send();
  ASSERT_TRUE(gate.Holding()) << "the holder did not take the lock";
  for (auto& s : start) s->Send();
  // The writers hand their lines over and wait; then the holder takes them.
  std::this_thread::sleep_for(300ms);
  gate.Open();
  EXPECT_EQ(holder.Wait(), -SIGKILL);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(writers[w]->Wait(), 0) << "writer " << w << ": Log did not return 1";
  }

  std::vector<std::string> lines = q5test::SplitLines(q5test::ReadFile(path));
  std::vector<std::string> expected{Line("h", "h first")};
  for (int w = 0; w < kWriters; ++w) {
    expected.push_back(Line("w" + std::to_string(w), "first"));
    expected.push_back(Line("w" + std::to_string(w), "second"));
  }
  const std::string ownLine = Line("h", own);
  if (death.own == Own::kWhole) expected.push_back(ownLine);
  // What the holder's half write left of its own line, when it stopped in
  // there, stays on a line of its own.
  const auto piece = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() < ownLine.size() && ownLine.compare(0, l.size(), l) == 0 && !l.empty() &&
           l != Line("h", "h first");
  });
  if (death.own == Own::kPiece) {
    ASSERT_NE(piece, lines.end()) << "no piece of the holder's own line";
    expected.push_back(*piece);
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  // The lock is free once everyone is gone.
  LogFile after = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(LogLock(after), LOG_LOCK_TAKEN);
  EXPECT_EQ(LogUnlock(after), 1);
  LogDestroy(after);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LogGroupDeath,
    ::testing::Values(
        Death{"BeforeItsWrite", qp::testing::GroupMoment::kBeforeWrite, false, 10, Own::kNothing},
        Death{"AfterItsWrite", qp::testing::GroupMoment::kAfterWrite, false, 10, Own::kWhole},
        // Half of the write ends inside the writers' lines, after the
        // holder's own...
        Death{"InsideTheWritersLines", qp::testing::GroupMoment::kTaken, true, 10, Own::kWhole},
        // ... or inside the holder's own long line, before theirs.
        Death{"InsideItsOwnLine", qp::testing::GroupMoment::kTaken, true, 600, Own::kPiece}),
    [](const ::testing::TestParamInfo<Death>& p) { return std::string(p.param.name); });

// A process whose file size limit is below the lock file with its queue
// makes the lock without one; a process without a limit that joins it, and
// writers behind a holder of it, still log, each line once.
TEST(LogSmallLock, ALockMadeUnderAFileSizeLimitServesEveryone) {
  q5test::TempDir dir;
  const std::string path = dir / "small.log";
  Signal made, done;
  ChildProcess limited([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    LogFile log = LogCreate(path.c_str(), "limited", kTimeOutMs, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, "group", "first") != 1) return 3;
    made.Send();
    if (!done.Receive()) return 4;
    const int result = Log(log, "group", "last");
    LogDestroy(log);
    return result == 1 ? 0 : 5;
  });
  ASSERT_TRUE(made.Receive());
  // Joined while the limited process keeps its handle: the lock is the
  // small one, and writers behind a holder write their own lines.
  LogFile holder = LogCreate(path.c_str(), "parent", kTimeOutMs, LOG_TO_FILE, 0);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(Log(holder, "group", "joined"), 1);
  ASSERT_EQ(LogLock(holder), LOG_LOCK_TAKEN);
  ChildProcess waiter([&] {
    LogFile log = LogCreate(path.c_str(), "waiter", kTimeOutMs, LOG_TO_FILE, 0);
    if (log == nullptr) return 2;
    const int result = Log(log, "group", "behind");
    LogDestroy(log);
    return result == 1 ? 0 : 3;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(LogUnlock(holder), 1);
  EXPECT_EQ(waiter.Wait(), 0);
  done.Send();
  EXPECT_EQ(limited.Wait(), 0);
  LogDestroy(holder);
  EXPECT_EQ(q5test::ReadFile(path),
            Line("limited", "first") + "\r\n" + Line("parent", "joined") + "\r\n" +
                Line("waiter", "behind") + "\r\n" + Line("limited", "last") + "\r\n");
}

}  // namespace

#endif  // _WIN32
