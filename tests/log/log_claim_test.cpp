// SPDX-License-Identifier: MIT
// A line handed to the holder goes into the file that its writer's path
// names, whatever happens to its slot before the holder takes it (POSIX).
// One relative name in two directories shares one lock: a writer of the
// first directory hands its line over and takes it back at its deadline,
// and a writer of the second directory gets the same slot for its line
// before the holder, stopped meanwhile, looks at the queue. The holder must
// give that line back to its writer rather than put it into its own file.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <sys/stat.h>

#include "frame/platform/platform.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace qp = q5::platform;
using q5test::ChildProcess;
using q5test::GroupLine;
using q5test::Signal;

struct Stop {
  const char* name;
  qp::testing::QueueStep step;  // where the holder stops
  bool retaken;                 // the first writer's slot passes to the second writer
};
void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

// The holder's hook: with the lock taken and the file open it tells the
// test and waits for its go; at `gStopAt` (once) it tells the test and waits
// to be resumed.
const Signal* gHolds = nullptr;
const Signal* gProceed = nullptr;
const Signal* gStopped = nullptr;
const Signal* gResume = nullptr;
qp::testing::QueueStep gStopAt = qp::testing::QueueStep::kGroupOpen;

void StopHolder(qp::testing::QueueStep step) {
  if (step == qp::testing::QueueStep::kGroupOpen && gHolds != nullptr) {
    gHolds->Send();
    gHolds = nullptr;
    if (!gProceed->Receive(30s)) _exit(7);
  }
  if (step == gStopAt && gStopped != nullptr) {
    gStopped->Send();
    gStopped = nullptr;
    if (!gResume->Receive(30s)) _exit(8);
  }
}

// Waits until `count` lines wait in the queue of the lock of `log`.
bool WaitForHandedLines(LogFile log, unsigned count) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (q5test::HandedOverLines(log) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class LogClaim : public ::testing::TestWithParam<Stop> {};

TEST_P(LogClaim, AHandedLineGoesToTheFileOfItsOwnPath) {
  const Stop& stop = GetParam();
  q5test::TempDir dir;
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);

  // Each party's first line is in before the holder takes the lock, so
  // that each hands its next line over.
  Signal holderReady, holderGo, holds, proceed, stopped, resume;
  Signal firstReady, firstGo, firstDone;
  Signal secondReady, secondGo;
  ChildProcess holder([&] {
    if (chdir(a.c_str()) != 0) return 2;
    LogFile log = LogCreate("x.log", "h", 5000, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, "group", "first") != 1) return 3;
    holderReady.Send();
    if (!holderGo.Receive()) return 4;
    gHolds = &holds;
    gProceed = &proceed;
    gStopped = stop.step == qp::testing::QueueStep::kGroupOpen ? nullptr : &stopped;
    gResume = &resume;
    gStopAt = stop.step;
    qp::testing::SetQueueHook(StopHolder);
    return Log(log, "group", "own") == 1 ? 0 : 1;
  });
  ChildProcess first([&] {
    if (chdir(a.c_str()) != 0) return 2;
    LogFile log = LogCreate("x.log", "w1", 150, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, "group", "first") != 1) return 3;
    firstReady.Send();
    if (!firstGo.Receive()) return 4;
    const int result = Log(log, "group", "second");
    firstDone.Send();
    return result == 1 ? 0 : 1;
  });
  ChildProcess second([&] {
    if (chdir(b.c_str()) != 0) return 2;
    LogFile log = LogCreate("x.log", "w2", 5000, LOG_TO_FILE, 0);
    if (log == nullptr || Log(log, "group", "first") != 1) return 3;
    secondReady.Send();
    if (!secondGo.Receive()) return 4;
    return Log(log, "group", "second") == 1 ? 0 : 1;
  });
  ASSERT_TRUE(holderReady.Receive());
  ASSERT_TRUE(firstReady.Receive());
  ASSERT_TRUE(secondReady.Receive());
  // A handle of the same lock (the same relative name), to watch its queue.
  LogFile watch = LogCreate("x.log", nullptr, 0, 0, 0);
  ASSERT_NE(watch, nullptr);

  holderGo.Send();
  ASSERT_TRUE(holds.Receive()) << "the holder did not take the lock";
  firstGo.Send();
  if (stop.retaken) {
    // Before the holder looks at the queue, the first writer gives up and
    // the second one hands its line over into the slot thus freed.
    ASSERT_TRUE(firstDone.Receive()) << "the first writer did not give up";
    secondGo.Send();
    ASSERT_TRUE(WaitForHandedLines(watch, 1));
    proceed.Send();
    EXPECT_EQ(first.Wait(), 1) << "the first writer's Log returned 1";
  } else {
    // The holder stops once it has claimed the first writer's line, whose
    // deadline then passes: it waits for the holder's write.
    ASSERT_TRUE(WaitForHandedLines(watch, 1));
    proceed.Send();
    ASSERT_TRUE(stopped.Receive()) << "the holder did not stop";
    EXPECT_FALSE(firstDone.Receive(400ms)) << "gave up a line that a live holder took";
    resume.Send();
    EXPECT_EQ(first.Wait(), 0) << "the first writer's Log returned 0";
    secondGo.Send();
  }
  LogDestroy(watch);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0) << "the second writer's Log returned 0";

  std::vector<std::string> inA{GroupLine("h", "first"), GroupLine("w1", "first"),
                               GroupLine("h", "own")};
  if (!stop.retaken) inA.insert(inA.begin() + 2, GroupLine("w1", "second"));
  const std::vector<std::string> inB{GroupLine("w2", "first"), GroupLine("w2", "second")};
  std::vector<std::string> linesA = q5test::SplitLines(q5test::ReadFile(a + "/x.log"));
  std::vector<std::string> linesB = q5test::SplitLines(q5test::ReadFile(b + "/x.log"));
  std::sort(linesA.begin(), linesA.end());
  std::sort(inA.begin(), inA.end());
  EXPECT_EQ(linesA, inA);
  EXPECT_EQ(linesB, inB);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LogClaim,
    ::testing::Values(Stop{"SlotRetakenBeforeTheClaim", qp::testing::QueueStep::kGroupOpen, true},
                      Stop{"StoppedAfterTheClaim", qp::testing::QueueStep::kLineClaimed, false}),
    [](const ::testing::TestParamInfo<Stop>& param) { return std::string(param.param.name); });

}  // namespace

#endif  // _WIN32
