// SPDX-License-Identifier: MIT
// The debug log: a log file behind a switch set at creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

namespace {

using q5test::ReadFile;
using Texts = std::vector<std::string>;

// Gives each test its own directory and a receiver for reported events, so that a test can check
// both what reached the disk and what was reported. The switch passed to DbgLogCreate decides the
// outcome: off gives a handle whose pLog is null, while on gives a working log, or no handle at
// all when the log cannot be made.
class DebugLog : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  q5test::EventReceiver events_;
};

TEST_F(DebugLog, SwitchedOffOwnsNothing) {
  // Even an unwritable path is no failure, and nothing is created.
  const std::string missing = dir_ / "missing/debug.log";
  DbgLog dbg = DbgLogCreate(missing.c_str(), "app", 0, LOG_TO_FILE, 1, 0);
  ASSERT_NE(dbg, nullptr);
  EXPECT_EQ(dbg->pLog, nullptr);
  EXPECT_EQ(dbg->bEnabled, 0);
  // Log takes the null pLog and returns 0, so callers need not test the switch first.
  EXPECT_EQ(Log(dbg->pLog, "l", "t"), 0);
  // Switching on afterwards creates nothing.
  dbg->bEnabled = 1;
  EXPECT_EQ(Log(dbg->pLog, "l", "t"), 0);
  DbgLogDestroy(dbg);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  EXPECT_TRUE(events_.Take().empty());
}

TEST_F(DebugLog, AnyNonZeroSwitchIsOn) {
  const std::string path = dir_ / "on.log";
  for (int32_t on : {1, 2, -1}) {
    DbgLog dbg = DbgLogCreate(path.c_str(), "app", 0, LOG_TO_FILE, 0, on);
    ASSERT_NE(dbg, nullptr);
    // The switch is kept as passed, not reduced to 1.
    EXPECT_EQ(dbg->bEnabled, on);
    ASSERT_NE(dbg->pLog, nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The caller's scratch area is the caller's.
    dbg->chBuffer[0] = 'x';
    dbg->chBuffer[sizeof dbg->chBuffer - 1] = 'y';
    EXPECT_EQ(Log(dbg->pLog, "l", std::to_string(on).c_str()), 1);
    DbgLogDestroy(dbg);
  }
  // All three rounds append to one file. Columns are 13 characters wide: "app" gets 10 spaces, "l"
  // gets 12.
  EXPECT_EQ(ReadFile(path),
            "app          l            1\r\napp          l            2\r\n"
            "app          l            -1\r\n");
}

TEST_F(DebugLog, SwitchedOnWithUnwritablePathFails) {
  const std::string missing = dir_ / "missing/debug.log";
  EXPECT_EQ(DbgLogCreate(missing.c_str(), "app", 0, LOG_TO_FILE, 0, 1), nullptr);
  EXPECT_EQ(events_.Take(),
            Texts{"Could not create log file: " + missing + " from application name: app"});
  // Without LOG_TO_FILE the path is not looked at.
  DbgLog dbg = DbgLogCreate(missing.c_str(), "app", 0, LOG_TO_CONSOLE, 0, 1);
  ASSERT_NE(dbg, nullptr);
  DbgLogDestroy(dbg);
}

TEST_F(DebugLog, SwitchedOffFailsOnlyForWantOfMemory) {
  q5test::FaultScope faults;
  const std::string missing = dir_ / "missing/debug.log";
  const unsigned sites = q5test::SweepAllocationFailures([&](unsigned n) {
    DbgLog dbg = DbgLogCreate(missing.c_str(), nullptr, 0, LOG_TO_FILE, 0, 0);
    // The handle is null exactly in the rounds whose allocation failed; the unwritable path must
    // not matter.
    EXPECT_EQ(dbg == nullptr, q5test::AllocationFailed(n)) << n;
    // In a failed round this passes null, which DbgLogDestroy has to accept.
    DbgLogDestroy(dbg);
  });
  // A single allocation shows that no log is built behind a switch that is off.
  EXPECT_EQ(sites, 1u);
  EXPECT_TRUE(events_.Take().empty());
}

}  // namespace
