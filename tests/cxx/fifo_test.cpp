// SPDX-License-Identifier: MIT
// q5::fifo over the C FIFO queue.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "q5util.hpp"
#include "support/faults.h"

namespace {

static_assert(!std::is_copy_constructible_v<q5::fifo>);
static_assert(std::is_nothrow_move_constructible_v<q5::fifo>);
static_assert(std::is_nothrow_move_assignable_v<q5::fifo>);

// The size must not exceed the 16 bytes of the buffer. It is passed on explicitly because the
// queue's bytes carry no terminator.
std::string Text(const std::array<std::byte, 16>& buffer, uint32_t size) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

TEST(CxxFifo, BlocksComeOutInOrderWholeOrAcrossBlocks) {
  q5::fifo queue(100);
  ASSERT_TRUE(queue.push("abc"));
  ASSERT_TRUE(queue.push("defg"));
  ASSERT_TRUE(queue.push("hijkl"));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.bytes(), 12u);
  std::array<std::byte, 16> buffer{};
  // Six bytes take all of "abc" and the first three of "defg". The remaining "g" stays at the
  // front as a shorter block, which is why the next pop returns it alone.
  auto got = queue.read(6, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(Text(buffer, *got), "abcdef");
  got = queue.pop(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(Text(buffer, *got), "g");
  got = queue.read(buffer);  // wants 16, gets what is queued
  ASSERT_TRUE(got);
  EXPECT_EQ(Text(buffer, *got), "hijkl");
  EXPECT_TRUE(queue.empty());
}

TEST(CxxFifo, FailuresCarryTheQueuesStatusAndText) {
  q5::fifo queue(10);
  std::array<std::byte, 16> buffer{};
  auto empty = queue.pop(buffer);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), q5::fifo_status::empty);
  // Ten bytes do not fit a budget of 10 even in an empty queue: the total has to stay below the
  // budget. Five bytes are accepted afterwards.
  auto full = queue.push("0123456789");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), q5::fifo_status::full);
  EXPECT_EQ(queue.last_error_text(), "Fifo is full. Can not add new item.");
  EXPECT_EQ(queue.last_error_text(), q5::to_string(queue.last_error()));
  ASSERT_TRUE(queue.push("12345"));
  std::array<std::byte, 2> small{};
  // The block of 5 bytes is not cut to fit the 2-byte buffer. The call fails and the block stays
  // queued, so the caller can try again with more room.
  auto too_small = queue.pop(small);
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.error(), q5::fifo_status::invalid_parameter);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(queue.flush());
  EXPECT_TRUE(queue.empty());
}

// A reference counts as a block but adds no bytes to the budget. Popping it succeeds with size 0,
// so success must be judged by the result and not by the size.
TEST(CxxFifo, ReferencesStayTheCallersMemory) {
  q5::fifo queue(4);
  int mine = 7;
  ASSERT_TRUE(queue.push_ref(&mine));
  EXPECT_EQ(queue.bytes(), 0u);
  std::array<std::byte, 1> buffer{};
  auto got = queue.pop(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);
  EXPECT_EQ(mine, 7);
}

TEST(CxxFifo, LockGuardHoldsOtherThreadsOff) {
  q5::fifo queue(100);
  std::atomic<bool> pushed{false};
  // Declared outside the block because the join has to come after the guard has let go. Joining
  // while holding the lock would wait for ever, since the other thread's push needs that lock.
  std::thread other;
  {
    std::lock_guard<q5::fifo> hold(queue);
    other = std::thread([&] {
      EXPECT_TRUE(queue.push("x"));
      pushed = true;
    });
    ASSERT_TRUE(queue.push("mine"));  // re-entrant for the holder
    // Gives the other thread time to reach its push; without the wait the check could pass merely
    // because the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pushed);
    EXPECT_EQ(queue.size(), 1u);
  }
  other.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.size(), 2u);
}

// The handle passes from a to b, then to c and at last to adopted, with one owner at a time. A
// queue without a handle reports an error or a size of 0 instead of failing hard.
TEST(CxxFifo, MovesTransferTheHandleAndLeaveAnEmptyQueue) {
  q5::fifo a(50);
  ASSERT_TRUE(a.push("one"));
  const Fifo handle = a.get();
  q5::fifo b(std::move(a));
  EXPECT_EQ(b.get(), handle);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  auto r = a.push("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), q5::fifo_status::invalid_parameter);
  EXPECT_EQ(a.size(), 0u);
  a.lock();  // no handle: no effect
  a.unlock();

  q5::fifo c(5);
  ASSERT_TRUE(c.push("two"));
  c = std::move(b);
  // The handle is the telling check here: "one" and "two" are both 3 bytes long, so the byte count
  // alone would not show which queue c holds.
  EXPECT_EQ(c.get(), handle);
  EXPECT_EQ(c.bytes(), 3u);
  q5::fifo adopted(c.release());
  EXPECT_FALSE(c);
  EXPECT_EQ(adopted.get(), handle);
}

TEST(CxxFifo, CreationFailureThrowsOrGivesNoQueue) {
  q5test::FaultScope faults;
  q5::testing::FailNthAllocation(1);
  EXPECT_THROW(q5::fifo(10), std::bad_alloc);
  // The failure is set up anew before make(), which reports it without throwing.
  q5::testing::FailNthAllocation(1);
  EXPECT_FALSE(q5::fifo::make(10).has_value());
}

}  // namespace
