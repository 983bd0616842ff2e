// SPDX-License-Identifier: MIT
// A queue held through FifoLock keeps every other thread's changing call
// waiting until the matching FifoUnlock; the call then runs on the queue as
// the holder left it. Even a call that would fail at once (full, empty, a
// null block) neither answers nor records its status inside the held section;
// only a FifoGetData whose buffer is too short, which reads nothing of the
// queue, fails at once.
// The counters and the status stay readable without waiting meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "containers/fifo.h"
#include "q5util.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kCapacity = 4;  // "abc" fills it for any block of 1 byte or more

void Add(Fifo fifo, const std::string& block) {
  ASSERT_EQ(FifoAddItem(fifo, block.data(), static_cast<uint32_t>(block.size())), 1);
}

std::string Take(Fifo fifo) {
  char buffer[16];
  uint32_t size = 0;
  EXPECT_EQ(FifoGetItem(fifo, buffer, sizeof buffer, &size), 1);
  return std::string(buffer, size);
}

// The other thread's call; what it took, if anything, goes to *out.
using Call = int (*)(Fifo, std::string* out);

int AddD(Fifo fifo, std::string*) { return FifoAddItem(fifo, "d", 1); }
int AddNull(Fifo fifo, std::string*) { return FifoAddItem(fifo, nullptr, 3); }
int GetItem(Fifo fifo, std::string* out) {
  char buffer[16];
  uint32_t size = 0;
  const int result = FifoGetItem(fifo, buffer, sizeof buffer, &size);
  *out = std::string(buffer, size);
  return result;
}
int GetTwo(Fifo fifo, std::string* out) {
  char buffer[16];
  uint32_t size = 0;
  const int result = FifoGetData(fifo, 2, buffer, sizeof buffer, &size);
  *out = std::string(buffer, size);
  return result;
}
int GetFourIntoTwo(Fifo fifo, std::string* out) {
  char buffer[2];
  uint32_t size = 0;
  const int result = FifoGetData(fifo, 4, buffer, sizeof buffer, &size);
  *out = std::string(buffer, size);
  return result;
}
int Flush(Fifo fifo, std::string*) { return FifoFlush(fifo); }

struct HeldCase {
  const char* name;
  const char* before;  // queued before the holder takes the lock ("" for none)
  bool empty_inside;   // the holder takes the block queued before
  const char* added_inside;  // then queues this one ("" for none)
  Call call;           // the other thread's call, made while the queue is held
  int result;          // what the call returns after the unlock
  std::string taken;   // what it delivers
  uint32_t status;     // the status afterwards
  uint32_t count;      // blocks queued afterwards
};

TEST(FifoHeldLock, OtherThreadsWaitForTheUnlockThenSeeTheHoldersQueue) {
  const HeldCase cases[] = {
      // Full when the lock is taken, room made inside.
      {"AddItem, full, emptied inside", "abc", true, "", AddD, 1, "", FIFO_NO_ERROR, 1},
      {"AddItem, full, stays full", "abc", false, "", AddD, 0, "", FIFO_FULL, 1},
      {"GetItem, full, refilled inside", "abc", true, "x", GetItem, 1, "x", FIFO_NO_ERROR, 0},
      {"GetData, full, refilled inside", "abc", true, "xy", GetTwo, 1, "xy", FIFO_NO_ERROR, 0},
      {"Flush, full, refilled inside", "abc", true, "x", Flush, 1, "", FIFO_NO_ERROR, 0},
      // Empty when the lock is taken, filled inside.
      {"GetItem, empty, filled inside", "", false, "x", GetItem, 1, "x", FIFO_NO_ERROR, 0},
      {"GetItem, empty, stays empty", "", false, "", GetItem, 0, "", FIFO_EMPTY, 0},
      {"GetData, empty, filled inside", "", false, "xy", GetTwo, 1, "xy", FIFO_NO_ERROR, 0},
      {"GetData, empty, stays empty", "", false, "", GetTwo, 0, "", FIFO_EMPTY, 0},
      {"Flush, empty, filled inside", "", false, "xy", Flush, 1, "", FIFO_NO_ERROR, 0},
      {"AddItem, empty, filled to full inside", "", false, "abc", AddD, 0, "", FIFO_FULL, 1},
      // A call refused for its arguments waits as well.
      {"AddItem, null pointer", "", false, "x", AddNull, 0, "", FIFO_INVALID_PARAMETER, 1},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fifo fifo = FifoCreate(kCapacity);
    ASSERT_NE(fifo, nullptr);
    if (*c.before != '\0') Add(fifo, c.before);

    ASSERT_EQ(FifoLock(fifo), 1);
    std::atomic<bool> started{false}, returned{false};
    std::string taken;
    auto other = std::async(std::launch::async, [&] {
      started = true;
      const int result = c.call(fifo, &taken);
      returned = true;
      return result;
    });
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);  // time enough to answer, were it allowed to
    EXPECT_FALSE(returned.load()) << "answered while the queue was held";
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);

    if (c.empty_inside) {
      EXPECT_EQ(Take(fifo), c.before);
    }
    if (*c.added_inside != '\0') Add(fifo, c.added_inside);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(returned.load()) << "answered while the queue was held";
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
    ASSERT_EQ(FifoUnlock(fifo), 1);

    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), c.status);
    EXPECT_EQ(FifoGetCount(fifo), c.count);
    FifoDestroy(fifo);
  }
}

// A FifoGetData whose buffer is shorter than what it asks for reads nothing
// of the queue: it fails at once, also while another thread holds the queue,
// takes nothing and records its status without the lock.
TEST(FifoHeldLock, GetDataWithTooShortABufferAnswersAtOnce) {
  for (const char* before : {"", "xy"}) {
    SCOPED_TRACE(*before == '\0' ? "empty queue" : "one block queued");
    Fifo fifo = FifoCreate(kCapacity);
    ASSERT_NE(fifo, nullptr);
    if (*before != '\0') Add(fifo, before);
    ASSERT_EQ(FifoLock(fifo), 1);
    std::string taken = "untouched";
    auto other = std::async(std::launch::async, [&] { return GetFourIntoTwo(fifo, &taken); });
    const bool ready = other.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ready) << "waited for the holder";
    if (ready) {
      EXPECT_EQ(other.get(), 0);
      EXPECT_EQ(taken, "");
      EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_INVALID_PARAMETER);
    }
    EXPECT_EQ(FifoGetCount(fifo), *before != '\0' ? 1u : 0u);
    ASSERT_EQ(FifoUnlock(fifo), 1);
    if (!ready) other.get();
    if (*before != '\0') {
      EXPECT_EQ(Take(fifo), before);
    }
    FifoDestroy(fifo);
  }
}

// A full or empty answer decided without the lock is recorded only while no
// FifoLock section began since: here the call is paused between its decision
// and its record while another thread takes the queue. It then waits for the
// unlock and answers on the holder's queue, and the status the holder reads
// stays as it was throughout its section.
TEST(FifoHeldLock, AnUnlockedAnswerOvertakenByFifoLockWaitsForTheUnlock) {
  struct RaceCase {
    const char* name;
    const char* before;        // queued first: "" empty, "abc" full
    bool empty_inside;         // the holder takes that block
    const char* added_inside;  // then queues this one ("" for none)
    Call call;
    int result;
    std::string taken;
    uint32_t status;
    uint32_t count;
  };
  const RaceCase cases[] = {
      {"GetItem, empty, filled inside", "", false, "x", GetItem, 1, "x", FIFO_NO_ERROR, 0},
      {"GetItem, empty, stays empty", "", false, "", GetItem, 0, "", FIFO_EMPTY, 0},
      {"AddItem, full, emptied inside", "abc", true, "", AddD, 1, "", FIFO_NO_ERROR, 1},
      {"AddItem, full, stays full", "abc", false, "", AddD, 0, "", FIFO_FULL, 1},
  };
  struct Pause {
    std::promise<void> reached;
    std::shared_future<void> go;
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fifo fifo = FifoCreate(kCapacity);
    ASSERT_NE(fifo, nullptr);
    if (*c.before != '\0') Add(fifo, c.before);
    std::promise<void> go;
    Pause pause{{}, go.get_future().share()};
    std::future<void> reached = pause.reached.get_future();
    std::atomic<bool> returned{false};
    std::string taken;
    auto other = std::async(std::launch::async, [&] {
      q5::testing::PauseBeforeUnlockedRecord(
          [](void* context) {
            auto* p = static_cast<Pause*>(context);
            p->reached.set_value();
            p->go.wait();
          },
          &pause);
      const int result = c.call(fifo, &taken);
      q5::testing::PauseBeforeUnlockedRecord(nullptr, nullptr);
      returned = true;
      return result;
    });
    const bool paused = reached.wait_for(10s) == std::future_status::ready;
    ASSERT_EQ(FifoLock(fifo), 1);
    go.set_value();
    EXPECT_TRUE(paused) << "the call was not answered without the lock";
    std::this_thread::sleep_for(30ms);  // time enough to record, were it allowed to
    EXPECT_FALSE(returned.load()) << "answered while the queue was held";
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
    if (c.empty_inside) {
      EXPECT_EQ(Take(fifo), c.before);
    }
    if (*c.added_inside != '\0') Add(fifo, c.added_inside);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(returned.load()) << "answered while the queue was held";
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
    ASSERT_EQ(FifoUnlock(fifo), 1);

    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), c.status);
    EXPECT_EQ(FifoGetCount(fifo), c.count);
    FifoDestroy(fifo);
  }
}

// Re-entered and held several levels deep, the queue is let go only by the
// last unlock.
TEST(FifoHeldLock, OthersWaitUntilTheOutermostUnlock) {
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(FifoLock(fifo), 1);
  std::atomic<bool> returned{false};
  std::string taken;
  auto other = std::async(std::launch::async, [&] {
    const int result = GetItem(fifo, &taken);
    returned = true;
    return result;
  });
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(FifoUnlock(fifo), 1);
    EXPECT_FALSE(returned.load()) << "answered while the queue was still held";
  }
  Add(fifo, "z");
  ASSERT_EQ(FifoUnlock(fifo), 1);
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(other.get(), 1);
  EXPECT_EQ(taken, "z");
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
  FifoDestroy(fifo);
}

// The counters and the status never wait, also while another thread holds
// the queue.
TEST(FifoHeldLock, CountersAndStatusAreReadWithoutWaiting) {
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  Add(fifo, "ab");
  ASSERT_EQ(FifoAddItem(fifo, "abc", 3), 0);  // FIFO_FULL
  ASSERT_EQ(FifoLock(fifo), 1);
  auto reader = std::async(std::launch::async, [&] {
    char text[64];
    return std::to_string(FifoGetCount(fifo)) + " " + std::to_string(FifoGetBufferSize(fifo)) +
           " " + std::to_string(FifoGetLastError(fifo, text, sizeof text) == FIFO_FULL);
  });
  const bool ready = reader.wait_for(10s) == std::future_status::ready;
  ASSERT_EQ(FifoUnlock(fifo), 1);
  ASSERT_TRUE(ready) << "a reader waited for the holder";
  EXPECT_EQ(reader.get(), "1 2 1");
  FifoDestroy(fifo);
}

// The holder's own calls keep their rules inside its section: a block over
// the budget is refused without a byte of it being read.
TEST(FifoHeldLock, HoldersOwnCallsInsideItsSection) {
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  ASSERT_EQ(FifoLock(fifo), 1);
  const char one = 'x';
  EXPECT_EQ(FifoAddItem(fifo, &one, 0xFFFFFFF0u), 0);  // only one byte behind the pointer
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_FULL);
  Add(fifo, "abc");
  EXPECT_EQ(FifoAddItem(fifo, &one, 1), 0);
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_FULL);
  EXPECT_EQ(Take(fifo), "abc");
  std::string taken;
  EXPECT_EQ(GetItem(fifo, &taken), 0);
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_EMPTY);
  ASSERT_EQ(FifoUnlock(fifo), 1);
  FifoDestroy(fifo);
}

}  // namespace
