// SPDX-License-Identifier: MIT
// A FifoAddItem or FifoGetItem that finds its end's lock taken hands its work
// to the lock's holder. Here the threads are stopped at each step of that
// hand-off: every block still comes out exactly once and whole, also while a
// party is stopped, and a waiter whose holder stopped waits for it without
// its call answering early.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "containers/fifo.h"
#include "q5util.h"

namespace {

using namespace std::chrono_literals;
using q5::containers::HandOffStep;

// Stops the thread that arms it at a series of hand-off steps, one after the
// other: each stop tells the test that it was reached and waits for its go.
class Stops {
 public:
  explicit Stops(std::vector<HandOffStep> steps) : steps_(std::move(steps)), at_(steps_.size()) {
    for (Stop& stop : at_) stop.go_future = stop.go.get_future().share();
  }
  // On the stopped thread, before its call.
  void Arm() { ArmNext(); }
  bool WaitReached(size_t i) {
    return at_[i].reached.get_future().wait_for(10s) == std::future_status::ready;
  }
  void Go(size_t i) { at_[i].go.set_value(); }

 private:
  struct Stop {
    std::promise<void> reached, go;
    std::shared_future<void> go_future;
  };
  void ArmNext() {
    if (next_ == steps_.size()) return;
    q5::testing::PauseAtHandOff(steps_[next_], &Stops::Pause, this);
  }
  static void Pause(void* context) {
    auto* self = static_cast<Stops*>(context);
    Stop& stop = self->at_[self->next_++];
    stop.reached.set_value();
    stop.go_future.wait();
    self->ArmNext();
  }
  std::vector<HandOffStep> steps_;
  std::vector<Stop> at_;
  size_t next_ = 0;
};

std::string Take(Fifo fifo) {
  char buffer[16];
  uint32_t size = 0;
  EXPECT_EQ(FifoGetItem(fifo, buffer, sizeof buffer, &size), 1);
  return std::string(buffer, size);
}

std::vector<std::string> Sorted(std::vector<std::string> blocks) {
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

// The holder is stopped with the tail lock; a second producer hands its
// block over and is stopped right after. The holder links both blocks and
// returns; the stopped waiter's block can be taken before it runs again.
TEST(FifoHandOff, AWaitingProducerIsServedWhileItIsStopped) {
  Fifo fifo = FifoCreate(100);
  ASSERT_NE(fifo, nullptr);
  Stops holder_stops({HandOffStep::kLocked});
  Stops waiter_stops({HandOffStep::kHandedOver});
  auto holder = std::async(std::launch::async, [&] {
    holder_stops.Arm();
    return FifoAddItem(fifo, "a", 1);
  });
  ASSERT_TRUE(holder_stops.WaitReached(0));
  auto waiter = std::async(std::launch::async, [&] {
    waiter_stops.Arm();
    return FifoAddItem(fifo, "bb", 2);
  });
  ASSERT_TRUE(waiter_stops.WaitReached(0)) << "the second producer did not hand its block over";
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  holder_stops.Go(0);
  ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(holder.get(), 1);
  // The waiter has not run since it handed its block over.
  EXPECT_EQ(FifoGetCount(fifo), 2u);
  EXPECT_EQ(FifoGetBufferSize(fifo), 3u);
  EXPECT_EQ(Sorted({Take(fifo), Take(fifo)}), (std::vector<std::string>{"a", "bb"}));
  waiter_stops.Go(0);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 1);
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_NO_ERROR);
  FifoDestroy(fifo);
}

// A holder stopped after it took the waiters off the list, before serving
// them: the waiter's call neither returns nor queues anything meanwhile, also
// once it has waited long enough to sleep on the lock; it is served once the
// holder goes on.
TEST(FifoHandOff, AWaiterWaitsForAHolderStoppedBeforeServingIt) {
  Fifo fifo = FifoCreate(100);
  ASSERT_NE(fifo, nullptr);
  Stops holder_stops({HandOffStep::kLocked, HandOffStep::kCollected});
  Stops waiter_stops({HandOffStep::kHandedOver});
  auto holder = std::async(std::launch::async, [&] {
    holder_stops.Arm();
    return FifoAddItem(fifo, "a", 1);
  });
  ASSERT_TRUE(holder_stops.WaitReached(0));
  std::atomic<bool> returned{false};
  auto waiter = std::async(std::launch::async, [&] {
    waiter_stops.Arm();
    const int result = FifoAddItem(fifo, "bb", 2);
    returned = true;
    return result;
  });
  ASSERT_TRUE(waiter_stops.WaitReached(0));
  waiter_stops.Go(0);
  holder_stops.Go(0);
  ASSERT_TRUE(holder_stops.WaitReached(1));
  std::this_thread::sleep_for(50ms);  // far beyond a waiter's spinning
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  holder_stops.Go(1);
  ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(holder.get(), 1);
  EXPECT_EQ(waiter.get(), 1);
  EXPECT_EQ(Sorted({Take(fifo), Take(fifo)}), (std::vector<std::string>{"a", "bb"}));
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  FifoDestroy(fifo);
}

// A waiter handed a block that does not fit gets FIFO_FULL from the holder,
// and the holder's own block is linked.
TEST(FifoHandOff, TheHolderRefusesAWaitersBlockOverTheBudget) {
  Fifo fifo = FifoCreate(4);
  ASSERT_NE(fifo, nullptr);
  ASSERT_EQ(FifoAddItem(fifo, "x", 1), 1);
  Stops holder_stops({HandOffStep::kLocked});
  Stops waiter_stops({HandOffStep::kHandedOver});
  auto holder = std::async(std::launch::async, [&] {
    holder_stops.Arm();
    return FifoAddItem(fifo, "a", 1);
  });
  ASSERT_TRUE(holder_stops.WaitReached(0));
  auto waiter = std::async(std::launch::async, [&] {
    waiter_stops.Arm();
    return FifoAddItem(fifo, "bb", 2);  // fits now, not beside "a"
  });
  ASSERT_TRUE(waiter_stops.WaitReached(0));
  waiter_stops.Go(0);
  holder_stops.Go(0);
  ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  // Served first, the waiter's block fits and the holder's does not.
  const int holder_result = holder.get(), waiter_result = waiter.get();
  EXPECT_EQ(holder_result + waiter_result, 1);
  EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), FIFO_FULL);
  EXPECT_EQ(Take(fifo), "x");
  EXPECT_EQ(Take(fifo), waiter_result == 1 ? "bb" : "a");
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  FifoDestroy(fifo);
}

// Consumers: the holder is stopped with the head lock and a second consumer
// hands its call over and is stopped right after. The holder takes a block
// for each; while the waiter is still stopped, more blocks pass through the
// queue, past the node that the waiter has yet to copy out of; the waiter
// then delivers its block whole.
TEST(FifoHandOff, AWaitingConsumerIsServedWhileItIsStopped) {
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "the waiter's block is the newest" : "a newer block follows");
    Fifo fifo = FifoCreate(100);
    ASSERT_NE(fifo, nullptr);
    const std::vector<std::string> blocks =
        last ? std::vector<std::string>{"first", "second"}
             : std::vector<std::string>{"first", "second", "third"};
    for (const std::string& b : blocks) {
      ASSERT_EQ(FifoAddItem(fifo, b.data(), static_cast<uint32_t>(b.size())), 1);
    }
    Stops holder_stops({HandOffStep::kLocked});
    Stops waiter_stops({HandOffStep::kHandedOver});
    auto holder = std::async(std::launch::async, [&] {
      holder_stops.Arm();
      return Take(fifo);
    });
    ASSERT_TRUE(holder_stops.WaitReached(0));
    auto waiter = std::async(std::launch::async, [&] {
      waiter_stops.Arm();
      return Take(fifo);
    });
    ASSERT_TRUE(waiter_stops.WaitReached(0)) << "the second consumer did not hand its call over";
    holder_stops.Go(0);
    ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
    const std::string held = holder.get();
    EXPECT_EQ(FifoGetCount(fifo), blocks.size() - 2);
    for (const char* more : {"m1", "m2"}) ASSERT_EQ(FifoAddItem(fifo, more, 2), 1);
    std::vector<std::string> rest;
    while (FifoGetCount(fifo) > 0) rest.push_back(Take(fifo));
    waiter_stops.Go(0);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    const std::string waited = waiter.get();
    EXPECT_EQ(Sorted({held, waited}), (std::vector<std::string>{"first", "second"}));
    std::vector<std::string> expected_rest(blocks.begin() + 2, blocks.end());
    expected_rest.push_back("m1");
    expected_rest.push_back("m2");
    EXPECT_EQ(rest, expected_rest);
    EXPECT_EQ(FifoGetBufferSize(fifo), 0u);
    FifoDestroy(fifo);
  }
}

// The holder answers a waiting consumer's failures: of two consumers for one
// block one gets it and the other FIFO_EMPTY; a waiter whose buffer is too
// small for the oldest block gets FIFO_INVALID_PARAMETER and the block stays.
TEST(FifoHandOff, TheHolderAnswersAWaitingConsumersFailures) {
  struct Case {
    const char* name;
    uint32_t blocks;         // of "ab", queued first
    uint32_t waiter_buffer;  // the holder's is large enough
    uint32_t status;
    uint32_t left;
  };
  const Case cases[] = {
      {"one block for two", 1, 16, FIFO_EMPTY, 0},
      {"buffer too small", 2, 1, FIFO_INVALID_PARAMETER, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fifo fifo = FifoCreate(100);
    ASSERT_NE(fifo, nullptr);
    for (uint32_t i = 0; i < c.blocks; ++i) ASSERT_EQ(FifoAddItem(fifo, "ab", 2), 1);
    Stops holder_stops({HandOffStep::kLocked});
    Stops waiter_stops({HandOffStep::kHandedOver});
    struct Got {
      int result;
      std::string bytes;
    };
    auto call = [&](Stops& stops, uint32_t len) {
      stops.Arm();
      char buffer[16];
      uint32_t size = 99;
      const int result = FifoGetItem(fifo, buffer, len, &size);
      return Got{result, std::string(buffer, size)};
    };
    auto holder = std::async(std::launch::async, call, std::ref(holder_stops), 16u);
    ASSERT_TRUE(holder_stops.WaitReached(0));
    auto waiter = std::async(std::launch::async, call, std::ref(waiter_stops), c.waiter_buffer);
    ASSERT_TRUE(waiter_stops.WaitReached(0));
    waiter_stops.Go(0);
    holder_stops.Go(0);
    ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    const Got h = holder.get(), w = waiter.get();
    EXPECT_EQ(h.result + w.result, 1);
    EXPECT_EQ(Sorted({h.bytes, w.bytes}), (std::vector<std::string>{"", "ab"}));
    if (c.status == FIFO_INVALID_PARAMETER) {
      EXPECT_EQ(w.result, 0);
    }
    EXPECT_EQ(FifoGetLastError(fifo, nullptr, 0), c.status);
    EXPECT_EQ(FifoGetCount(fifo), c.left);
    FifoDestroy(fifo);
  }
}

}  // namespace
