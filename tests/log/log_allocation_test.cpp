// SPDX-License-Identifier: MIT
// Allocation-failure sweeps of the calls that write through a log: Log with
// lines of every length (a long line needs a heap buffer) and
// PseudoRandomLogSequence. For each allocation made, exactly that one fails:
// the documented result, nothing half-written, the lock free afterwards, and
// nothing leaked (ASan, valgrind).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faults.h"
#include "support/temp_dir.h"
#include "q5util.h"

namespace {

class LogAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "sweep.log";
    log_ = LogCreate(path_.c_str(), "app", 0, LOG_TO_FILE, 0);
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override { LogDestroy(log_); }
  std::string Content() const { return q5test::ReadFile(path_); }
  // The lock is free: taken at once, and given back.
  void ExpectLockFree() {
    EXPECT_EQ(LogLock(log_), LOG_LOCK_TAKEN);
    EXPECT_NE(LogUnlock(log_), 0);
  }

  q5test::TempDir dir_;
  std::string path_;
  LogFile log_ = nullptr;
  q5test::FaultScope faults_;
};

TEST_F(LogAllocation, LogWithLinesOfEveryLength) {
  const std::string column = "app          ";
  unsigned total_sites = 0;
  // Short, at the end of the 2047-character line, and far beyond it.
  for (std::size_t length : {10u, 2030u, 2031u, 2032u, 2047u, 2048u, 70000u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'q');
    std::string expected = Content();
    total_sites += q5test::SweepAllocationFailures([&](unsigned n) {
      const int result = Log(log_, nullptr, text.c_str());
      if (q5test::AllocationFailed(n)) {
        EXPECT_EQ(result, 0);
      } else {
        EXPECT_EQ(result, 1);
        expected += column + text + "\r\n";
      }
      EXPECT_EQ(Content(), expected);  // the line whole, or not at all
      ExpectLockFree();
    });
  }
  EXPECT_GE(total_sites, 1u);  // the longest line needs the heap
  RecordProperty("sites", static_cast<int>(total_sites));
}

TEST_F(LogAllocation, SequenceLoggingWritesItsFailureLineAndNothingElse) {
  for (uint32_t length : {1u, 7u, 8u, 300u, 4000u}) {
    SCOPED_TRACE(length);
    const std::vector<unsigned char> data(length, 0xA5);
    const unsigned sites = q5test::SweepAllocationFailures([&](unsigned n) {
      const std::string before = Content();
      const int result = PseudoRandomLogSequence(log_, data.data(), length);
      const std::string added = Content().substr(before.size());
      if (q5test::AllocationFailed(n)) {
        EXPECT_EQ(result, PSEUDORANDOM_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(added, "app          PseudoRandomLogSequence not enough memory to perform operation\r\n");
      } else {
        EXPECT_EQ(result, PSEUDORANDOM_NO_ERROR);
        // 8 characters per byte, 60 to a line.
        const std::size_t bits = 8u * length;
        const std::size_t lines = (bits + 59) / 60;
        EXPECT_EQ(added.size(), bits + lines * (13 + 2));
      }
      ExpectLockFree();
    });
    EXPECT_EQ(sites, 1u);  // the bit string
  }
}

}  // namespace
