// SPDX-License-Identifier: MIT
// The FIFO queue through its exported functions, on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/faults.h"
#include "q5util.h"

namespace {

using Strings = std::vector<std::string>;

class FifoQueue : public ::testing::Test {
 protected:
  void SetUp() override { Make(100); }
  void TearDown() override { FifoDestroy(fifo_); }

  void Make(uint32_t capacity) {
    FifoDestroy(fifo_);
    fifo_ = FifoCreate(capacity);
    ASSERT_NE(fifo_, nullptr);
  }
  int Add(const std::string& bytes) {
    return FifoAddItem(fifo_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  uint32_t LastError() { return FifoGetLastError(fifo_, nullptr, 0); }

  // FifoGetData into a buffer of exactly `wanted` bytes; the bytes delivered.
  std::string GetData(uint32_t wanted, int expected_result = 1) {
    std::vector<char> buffer(wanted + 1, '#');
    uint32_t size = 77;
    EXPECT_EQ(FifoGetData(fifo_, wanted, buffer.data(), wanted, &size), expected_result);
    EXPECT_LE(size, wanted);
    EXPECT_EQ(buffer[wanted], '#') << "written past the wanted bytes";
    return std::string(buffer.data(), size);
  }
  // Takes every block with FifoGetItem, oldest first, and checks that the
  // counters went to 0 with them.
  Strings Drain() {
    Strings blocks;
    char buffer[256];
    uint32_t size = 0;
    while (FifoGetItem(fifo_, buffer, sizeof buffer, &size) == 1) {
      blocks.emplace_back(buffer, size);
    }
    EXPECT_EQ(FifoGetCount(fifo_), 0u);
    EXPECT_EQ(FifoGetBufferSize(fifo_), 0u);
    return blocks;
  }

  Fifo fifo_ = nullptr;
};

TEST_F(FifoQueue, NewQueueIsEmptyWithoutError) {
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 0u);
  char text[32];
  EXPECT_EQ(FifoGetLastError(fifo_, text, sizeof text), FIFO_NO_ERROR);
  EXPECT_STREQ(text, "No error registered");
}

TEST_F(FifoQueue, BlocksComeOutInQueuingOrder) {
  for (const char* s : {"one", "two", "three", "", "four"}) ASSERT_EQ(Add(s), 1) << s;
  EXPECT_EQ(FifoGetCount(fifo_), 5u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 15u);
  EXPECT_EQ(Drain(), (Strings{"one", "two", "three", "", "four"}));
}

TEST_F(FifoQueue, BlocksAreCopiedWhenQueued) {
  char bytes[] = "abc";
  ASSERT_EQ(FifoAddItem(fifo_, bytes, 3), 1);
  std::memcpy(bytes, "XYZ", 3);
  EXPECT_EQ(Drain(), (Strings{"abc"}));
}

// The budget: a block is accepted only while the bytes queued plus its size
// stay below the capacity.
TEST_F(FifoQueue, CapacityIsNeverReached) {
  ASSERT_EQ(Add(std::string(100, 'x')), 0);
  EXPECT_EQ(LastError(), FIFO_FULL);
  ASSERT_EQ(Add(std::string(99, 'x')), 1);
  EXPECT_EQ(Add("y"), 0);
  EXPECT_EQ(LastError(), FIFO_FULL);
  int caller = 5;
  EXPECT_EQ(FifoAddItem(fifo_, &caller, 0), 1);  // 0 bytes still fit
  EXPECT_EQ(FifoGetBufferSize(fifo_), 99u);
  EXPECT_EQ(FifoGetCount(fifo_), 2u);

  // After taking some bytes, exactly that room is free again.
  EXPECT_EQ(GetData(10), std::string(10, 'x'));
  EXPECT_EQ(Add(std::string(11, 'z')), 0);
  EXPECT_EQ(Add(std::string(10, 'z')), 1);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 99u);
}

TEST_F(FifoQueue, CapacityZeroRefusesEverything) {
  Make(0);
  int caller = 0;
  EXPECT_EQ(FifoAddItem(fifo_, &caller, 0), 0);
  EXPECT_EQ(LastError(), FIFO_FULL);
  EXPECT_EQ(Add("a"), 0);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
}

TEST_F(FifoQueue, SumBeyond32BitsCountsAsFull) {
  Make(0xFFFFFFFFu);
  ASSERT_EQ(Add("abcd"), 1);
  // 4 + 0xFFFFFFFE wraps to 2 in 32 bits; the block must still be refused.
  // Its pointer is never read because the budget check comes first.
  static const char big = 0;
  EXPECT_EQ(FifoAddItem(fifo_, &big, 0xFFFFFFFEu), 0);
  EXPECT_EQ(LastError(), FIFO_FULL);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 4u);
  EXPECT_EQ(FifoGetCount(fifo_), 1u);
}

TEST_F(FifoQueue, NullPointerWithASizeIsRefused) {
  Make(0);  // refused as invalid even where it would not fit
  EXPECT_EQ(FifoAddItem(fifo_, nullptr, 3), 0);
  EXPECT_EQ(LastError(), FIFO_INVALID_PARAMETER);
  Make(100);
  EXPECT_EQ(FifoAddItem(fifo_, nullptr, 3), 0);
  EXPECT_EQ(LastError(), FIFO_INVALID_PARAMETER);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
}

TEST_F(FifoQueue, GetItemWithTooSmallBufferLeavesTheBlock) {
  ASSERT_EQ(Add("hello"), 1);
  char buffer[8] = "-------";
  uint32_t size = 77;
  EXPECT_EQ(FifoGetItem(fifo_, buffer, 4, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LastError(), FIFO_INVALID_PARAMETER);
  EXPECT_STREQ(buffer, "-------");  // nothing copied
  EXPECT_EQ(FifoGetCount(fifo_), 1u);
  EXPECT_EQ(FifoGetItem(fifo_, buffer, 5, &size), 1);  // exactly large enough
  EXPECT_EQ(std::string(buffer, size), "hello");
}

TEST_F(FifoQueue, GetItemOnEmptyQueue) {
  char buffer[4];
  uint32_t size = 77;
  EXPECT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LastError(), FIFO_EMPTY);
}

// Blocks of size 0 carry the caller's pointer, null included; they are
// ordinary empty blocks for both ways of taking.
TEST_F(FifoQueue, EmptyBlocksAreTakenLikeAnyOther) {
  struct Case {
    const char* name;
    bool through_get_data;
    bool null_pointer;
  };
  const Case cases[] = {{"GetItem, caller's pointer", false, false},
                        {"GetItem, null", false, true},
                        {"GetData, caller's pointer", true, false},
                        {"GetData, null", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(100);
    // Deleting the caller's block at the end would be a double free under
    // the sanitizers if the queue had freed it.
    int* caller = new int(42);
    ASSERT_EQ(FifoAddItem(fifo_, c.null_pointer ? nullptr : caller, 0), 1);
    ASSERT_EQ(Add("abc"), 1);
    EXPECT_EQ(FifoGetCount(fifo_), 2u);
    EXPECT_EQ(FifoGetBufferSize(fifo_), 3u);
    if (c.through_get_data) {
      EXPECT_EQ(GetData(0), "");  // the empty block is taken, nothing else
    } else {
      char buffer[1];
      uint32_t size = 77;
      EXPECT_EQ(FifoGetItem(fifo_, buffer, 0, &size), 1);
      EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(FifoGetCount(fifo_), 1u);
    EXPECT_EQ(LastError(), FIFO_NO_ERROR);
    EXPECT_EQ(Drain(), (Strings{"abc"}));
    EXPECT_EQ(*caller, 42);
    delete caller;
  }
}

TEST_F(FifoQueue, GetDataSplitsTheLastBlockInPlace) {
  ASSERT_EQ(Add("abc"), 1);
  ASSERT_EQ(Add("defg"), 1);
  ASSERT_EQ(Add("hijkl"), 1);
  // No allocation may be needed to keep the rest of the split block.
  q5test::FaultScope faults;
  q5::testing::FailNthAllocation(1);
  EXPECT_EQ(GetData(6), "abcdef");
  EXPECT_EQ(q5::testing::AllocationsMade(), 0u);
  EXPECT_EQ(FifoGetCount(fifo_), 2u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 6u);
  EXPECT_EQ(LastError(), FIFO_NO_ERROR);
  EXPECT_EQ(Drain(), (Strings{"g", "hijkl"}));
}

TEST_F(FifoQueue, GetDataAcrossManySplitsKeepsEveryByte) {
  std::string queued;
  for (int i = 0; i < 12; ++i) {
    std::string block(static_cast<size_t>(i % 5 + 1), static_cast<char>('a' + i));
    ASSERT_EQ(Add(block), 1);
    queued += block;
  }
  std::string taken;
  for (uint32_t wanted : {2u, 0u, 4u, 1u, 7u, 3u, 100u}) taken += GetData(wanted);
  EXPECT_EQ(taken, queued);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 0u);
}

TEST_F(FifoQueue, GetDataForMoreThanQueuedDeliversAllAndRecordsNothing) {
  ASSERT_EQ(Add("abc"), 1);
  ASSERT_EQ(Add("de"), 1);
  EXPECT_EQ(GetData(50), "abcde");
  EXPECT_EQ(LastError(), FIFO_NO_ERROR);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);

  // Also when the only blocks consumed were empty ones.
  ASSERT_EQ(FifoAddItem(fifo_, nullptr, 0), 1);
  EXPECT_EQ(GetData(5), "");
  EXPECT_EQ(LastError(), FIFO_NO_ERROR);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
}

TEST_F(FifoQueue, GetDataForZeroBytesLeavesAValidBlock) {
  ASSERT_EQ(Add("abc"), 1);
  ASSERT_EQ(Add("de"), 1);
  EXPECT_EQ(GetData(0), "");
  EXPECT_EQ(FifoGetCount(fifo_), 2u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 5u);
  EXPECT_EQ(Drain(), (Strings{"abc", "de"}));
}

TEST_F(FifoQueue, GetDataFailures) {
  // Empty queue.
  EXPECT_EQ(GetData(4, 0), "");
  EXPECT_EQ(LastError(), FIFO_EMPTY);
  EXPECT_EQ(GetData(0, 0), "");
  EXPECT_EQ(LastError(), FIFO_EMPTY);

  // Buffer shorter than wanted: refused before anything is taken, whether
  // the queue is empty or not.
  char buffer[8];
  uint32_t size = 77;
  Make(100);
  EXPECT_EQ(FifoGetData(fifo_, 4, buffer, 3, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LastError(), FIFO_INVALID_PARAMETER);
  ASSERT_EQ(Add("abcd"), 1);
  EXPECT_EQ(FifoGetData(fifo_, 4, buffer, 3, &size), 0);
  EXPECT_EQ(LastError(), FIFO_INVALID_PARAMETER);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 4u);
  EXPECT_EQ(Drain(), (Strings{"abcd"}));
}

TEST_F(FifoQueue, FlushEmptiesAndKeepsTheStatus) {
  ASSERT_EQ(Add(std::string(100, 'x')), 0);  // FIFO_FULL
  ASSERT_EQ(Add("abc"), 1);
  int caller = 1;
  ASSERT_EQ(FifoAddItem(fifo_, &caller, 0), 1);
  EXPECT_EQ(FifoFlush(fifo_), 1);
  EXPECT_EQ(FifoGetCount(fifo_), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo_), 0u);
  EXPECT_EQ(LastError(), FIFO_FULL);
  EXPECT_EQ(caller, 1);
  // The queue works as new afterwards, with its whole budget.
  EXPECT_EQ(Add(std::string(99, 'y')), 1);
  EXPECT_EQ(Drain(), (Strings{std::string(99, 'y')}));
  EXPECT_EQ(FifoFlush(fifo_), 1);  // also on an empty queue
}

// Some blocks taken, the rest flushed, or left for FifoDestroy: each block
// goes once, and a flushed queue starts again empty.
TEST_F(FifoQueue, FlushAndDestroyAfterSomeBlocksWereTaken) {
  const Strings queued{"one", "two", "three", "four"};
  char buffer[8];
  uint32_t size = 0;
  auto fillThenTake = [&](size_t taken) {
    for (const std::string& s : queued) ASSERT_EQ(Add(s), 1);
    for (size_t i = 0; i < taken; ++i) {
      ASSERT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 1);
      EXPECT_EQ(std::string(buffer, size), queued[i]);
    }
  };
  for (size_t taken = 0; taken <= queued.size(); ++taken) {
    SCOPED_TRACE(taken);
    fillThenTake(taken);
    EXPECT_EQ(FifoFlush(fifo_), 1);
    EXPECT_EQ(FifoGetCount(fifo_), 0u);
    EXPECT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 0);
    EXPECT_EQ(LastError(), FIFO_EMPTY);
    ASSERT_EQ(Add("new"), 1);
    EXPECT_EQ(Drain(), (Strings{"new"}));
    fillThenTake(taken);
    Make(100);  // destroys the queue with the rest in it
  }
}

TEST_F(FifoQueue, StatusNamesTheLastFailureUntilTheNext) {
  char buffer[4];
  uint32_t size = 0;
  ASSERT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 0);
  ASSERT_EQ(Add("ab"), 1);
  ASSERT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 1);
  EXPECT_EQ(LastError(), FIFO_EMPTY);  // successes leave it
  ASSERT_EQ(Add(std::string(100, 'x')), 0);
  EXPECT_EQ(LastError(), FIFO_FULL);
  EXPECT_EQ(LastError(), FIFO_FULL);  // reading does not reset it
}

TEST(FifoNullHandle, EveryOperationAcceptsIt) {
  char buffer[8] = "xxxxxxx";
  uint32_t size = 77;
  EXPECT_EQ(FifoAddItem(nullptr, "a", 1), 0);
  EXPECT_EQ(FifoGetItem(nullptr, buffer, sizeof buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  size = 77;
  EXPECT_EQ(FifoGetData(nullptr, 1, buffer, sizeof buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(FifoFlush(nullptr), 0);
  EXPECT_EQ(FifoGetBufferSize(nullptr), 0u);
  EXPECT_EQ(FifoGetCount(nullptr), 0u);
  EXPECT_EQ(FifoLock(nullptr), 1);
  EXPECT_EQ(FifoUnlock(nullptr), 1);
  FifoDestroy(nullptr);
  EXPECT_STREQ(buffer, "xxxxxxx");
}

// The retrieval rule: the code's text cut to len - 1 characters and zeros to
// the end of the buffer; for a null handle FIFO_INVALID_PARAMETER and the
// buffer untouched.
TEST(FifoLastError, TextIntoCallerBuffers) {
  Fifo fifo = FifoCreate(10);
  ASSERT_NE(fifo, nullptr);
  ASSERT_EQ(FifoAddItem(fifo, "0123456789", 10), 0);  // FIFO_FULL
  const std::string text = "Fifo is full. Can not add new item.";
  for (uint32_t len : {0u, 1u, 4u, 40u}) {
    SCOPED_TRACE(len);
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FifoGetLastError(fifo, buffer, len), FIFO_FULL);
    std::string expected = text.substr(0, len > 0 ? len - 1 : 0);
    expected.resize(len, '\0');
    EXPECT_EQ(std::string(buffer, len), expected);
    EXPECT_EQ(buffer[len], '#') << "written past the buffer";

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FifoGetLastError(nullptr, buffer, len), FIFO_INVALID_PARAMETER);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  }
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 40), FIFO_FULL);
  FifoDestroy(fifo);
}

TEST(FifoAllocation, CreateWithoutRecordOrList) {
  q5test::FaultScope faults;
  const unsigned sites = q5test::SweepAllocationFailures([](unsigned n) {
    Fifo fifo = FifoCreate(100);
    const bool failed = q5test::AllocationFailed(n);
    if (failed && n == 1) {
      EXPECT_EQ(fifo, nullptr);
      return;
    }
    ASSERT_NE(fifo, nullptr);
    // Nothing below allocates, so the sweep counts FifoCreate's allocations.
    char buffer[8];
    uint32_t size = 0;
    if (failed) {
      // Without its list the queue stays empty and refuses blocks as out of
      // memory, after the budget check.
      EXPECT_EQ(FifoAddItem(fifo, "abc", 3), 0);
      EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(FifoAddItem(fifo, buffer, 100), 0);
      EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_FULL);
      EXPECT_EQ(FifoGetItem(fifo, buffer, sizeof buffer, &size), 0);
      EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_EMPTY);
      EXPECT_EQ(FifoGetData(fifo, 2, buffer, sizeof buffer, &size), 0);
      EXPECT_EQ(FifoFlush(fifo), 0);
      EXPECT_EQ(FifoGetCount(fifo), 0u);
    } else {
      EXPECT_EQ(FifoFlush(fifo), 1);
      EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
    }
    FifoDestroy(fifo);  // the sanitizer build reports anything left behind
  });
  EXPECT_EQ(sites, 2u);  // the record, the list
}

TEST_F(FifoQueue, FailedAllocationQueuesNothing) {
  ASSERT_EQ(Add("abc"), 1);
  ASSERT_EQ(Add("de"), 1);
  q5test::FaultScope faults;
  const unsigned sites = q5test::SweepAllocationFailures([this](unsigned n) {
    const int result = Add("fgh");
    if (q5test::AllocationFailed(n)) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(LastError(), FIFO_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(FifoGetCount(fifo_), 2u);
      EXPECT_EQ(FifoGetBufferSize(fifo_), 5u);
    } else {
      EXPECT_EQ(result, 1);
    }
  });
  EXPECT_EQ(sites, 1u);  // node and copy are one allocation
  EXPECT_EQ(Drain(), (Strings{"abc", "de", "fgh"}));
}

TEST_F(FifoQueue, TakingAndFlushingAllocateNothing) {
  for (const char* s : {"abc", "defg", "h", "ijklm"}) ASSERT_EQ(Add(s), 1);
  q5test::FaultScope faults;
  q5::testing::FailNthAllocation(1);
  char buffer[8];
  uint32_t size = 0;
  EXPECT_EQ(FifoGetItem(fifo_, buffer, sizeof buffer, &size), 1);
  EXPECT_EQ(FifoGetData(fifo_, 2, buffer, sizeof buffer, &size), 1);
  EXPECT_EQ(FifoFlush(fifo_), 1);
  EXPECT_EQ(q5::testing::AllocationsMade(), 0u);
}

}  // namespace

// Whatever a queue keeps of its spent blocks for reuse stays within its
// budget: after every round of filling it and draining it, the bytes it holds
// (by the test build's count of this thread's allocations) are at most its
// capacity beside the node of the last block taken, which a drained queue
// keeps as the start of its chain, and a few node records. FifoFlush gives
// back all but that node, FifoDestroy everything.
TEST(FifoMemory, ADrainedQueueHoldsNoMoreThanItsBudget) {
  constexpr uint32_t kCapacity = 64 * 1024 + 1;
  constexpr long long kRecords = 1024;  // node records beside the blocks' bytes, generously
  const long long start = q5::testing::BytesHeld();
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  const long long empty = q5::testing::BytesHeld() - start;
  std::vector<char> data(kCapacity, 'q');
  std::vector<char> out(kCapacity);
  uint32_t last = 0;
  for (const uint32_t size : {60000u, 30000u, 8192u, 8193u, 4096u, 1024u, 7000u, 100u, 4096u}) {
    SCOPED_TRACE(size);
    uint32_t queued = 0;
    while (FifoAddItem(fifo, data.data(), size) == 1) ++queued;
    ASSERT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_FULL);
    ASSERT_GT(queued, 0u);
    EXPECT_GE(q5::testing::BytesHeld() - start, empty + static_cast<long long>(queued) * size);
    // Half taken whole, half gathered across blocks.
    uint32_t got = 0;
    for (uint32_t i = 0; i < queued / 2; ++i) {
      ASSERT_EQ(FifoGetItem(fifo, out.data(), kCapacity, &got), 1);
      ASSERT_EQ(got, size);
    }
    while (FifoGetData(fifo, size / 2 + 1, out.data(), kCapacity, &got) == 1) {
    }
    ASSERT_EQ(FifoGetCount(fifo), 0u);
    EXPECT_LE(q5::testing::BytesHeld() - start, empty + kCapacity + size + kRecords);
    last = size;
  }
  ASSERT_EQ(FifoFlush(fifo), 1);
  EXPECT_LE(q5::testing::BytesHeld() - start, empty + last + kRecords);
  FifoDestroy(fifo);
  EXPECT_EQ(q5::testing::BytesHeld(), start);
}

// A spent node of a large block is kept for the next block of about its size:
// a much smaller block in between gets a node of its own and leaves the kept
// one to the block after it. Seen through the test build's count of this
// thread's allocations.
TEST(FifoMemory, AKeptNodeGoesToABlockOfItsSizeNotToAMuchSmallerOne) {
  constexpr uint32_t kCapacity = 64 * 1024 + 1;
  constexpr uint32_t kLarge = 4096;
  q5test::FaultScope faults;
  std::vector<char> large(kLarge), out(kLarge);
  auto addCounted = [](Fifo fifo, const std::vector<char>& block, uint32_t size) {
    q5::testing::FailNthAllocation(0);  // restarts the count
    EXPECT_EQ(FifoAddItem(fifo, block.data(), size), 1);
    return q5::testing::AllocationsMade();
  };
  auto take = [&](Fifo fifo, const std::vector<char>& expected, uint32_t size) {
    uint32_t got = 0;
    ASSERT_EQ(FifoGetItem(fifo, out.data(), kLarge, &got), 1);
    ASSERT_EQ(got, size);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), size), 0);
  };
  for (const uint32_t small : {1u, 64u, 1024u, 2048u}) {
    SCOPED_TRACE(small);
    Fifo fifo = FifoCreate(kCapacity);
    ASSERT_NE(fifo, nullptr);
    // Large blocks through the queue one at a time, until one is queued
    // without an allocation: from then on the queue keeps a node for them.
    unsigned round = 0;
    for (;; ++round) {
      ASSERT_LT(round, 4u) << "no node of a large block is reused";
      std::fill(large.begin(), large.end(), static_cast<char>('a' + round));
      const unsigned made = addCounted(fifo, large, kLarge);
      take(fifo, large, kLarge);
      if (made == 0) break;
    }
    const std::vector<char> little(small, 's');
    EXPECT_EQ(addCounted(fifo, little, small), 1u) << "the small block took the kept node";
    std::fill(large.begin(), large.end(), 'L');
    EXPECT_EQ(addCounted(fifo, large, kLarge), 0u) << "the kept node is gone";
    take(fifo, little, small);
    take(fifo, large, kLarge);
    FifoDestroy(fifo);
  }
}
