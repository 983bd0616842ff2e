// SPDX-License-Identifier: MIT
// A bounded soak of one small queue shared by many producers and consumers,
// part of whose work happens inside FifoLock sections: a producer queues a
// burst of blocks under the lock and sees the byte count grow by exactly its
// own bytes; a consumer reads the count under the lock and takes exactly that
// many blocks, none taken away by another thread in between. Afterwards
// every block came out exactly once and each producer's blocks in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "q5util.h"

namespace {

constexpr uint32_t kProducers = 8;
constexpr uint32_t kConsumers = 8;
constexpr uint32_t kCapacity = 256;
// The soak runs for kDuration and until kMinBlocks were queued (slow under
// valgrind), but never longer than kLimit.
constexpr auto kDuration = std::chrono::milliseconds(700);
constexpr auto kLimit = std::chrono::seconds(60);
constexpr uint32_t kMinBlocks = 2000;

// A block: its producer, its number among the producer's blocks, and padding
// words that repeat the number, 0 to 5 of them (a block of 8 to 28 bytes).
uint32_t PadWords(uint32_t producer, uint32_t n) { return (producer * 7 + n) % 6; }

struct Delivery {
  uint32_t producer;
  uint32_t n;
};

TEST(FifoSoak, ProducersAndConsumersWithLockSections) {
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<uint32_t> queued{0};
  auto go_on = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now < start + kLimit && (now < start + kDuration || queued.load() < kMinBlocks);
  };
  std::atomic<bool> producing{true};
  std::vector<uint32_t> produced(kProducers, 0);
  std::vector<std::vector<Delivery>> taken(kConsumers);
  std::atomic<uint32_t> failures{0}, locked_sections{0};

  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      uint32_t n = 0;
      uint32_t block[7];
      auto fill = [&](uint32_t number) {
        block[0] = p;
        block[1] = number;
        for (uint32_t i = 0; i < PadWords(p, number); ++i) block[2 + i] = number;
        return 4 * (2 + PadWords(p, number));
      };
      for (uint32_t round = 0; go_on(); ++round) {
        if (round % 8 == 0) {
          // A burst under the lock: nobody else changes the queue meanwhile.
          FifoLock(fifo);
          const uint32_t before = FifoGetBufferSize(fifo);
          uint32_t added = 0;
          for (int k = 0; k < 3; ++k) {
            const uint32_t size = fill(n);
            if (FifoAddItem(fifo, block, size) == 0) break;
            added += size;
            ++n;
            ++queued;
          }
          if (FifoGetBufferSize(fifo) != before + added) ++failures;
          FifoUnlock(fifo);
          ++locked_sections;
        } else {
          const uint32_t size = fill(n);
          if (FifoAddItem(fifo, block, size) == 1) {
            ++n;
            ++queued;
          }
        }
        std::this_thread::yield();
      }
      produced[p] = n;
    });
  }
  for (uint32_t c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      uint32_t block[7];
      uint32_t size = 0;
      auto take = [&]() {
        if (FifoGetItem(fifo, block, sizeof block, &size) == 0) return false;
        if (size < 8 || size != 4 * (2 + PadWords(block[0], block[1]))) ++failures;
        for (uint32_t i = 2; i < size / 4; ++i) {
          if (block[i] != block[1]) ++failures;
        }
        taken[c].push_back({block[0], block[1]});
        return true;
      };
      for (uint32_t round = 0;; ++round) {
        if (round % 5 == 0) {
          // Take exactly the blocks counted under the lock: each must come.
          FifoLock(fifo);
          const uint32_t count = FifoGetCount(fifo);
          for (uint32_t i = 0; i < count; ++i) {
            if (!take()) ++failures;
          }
          if (FifoGetCount(fifo) != 0) ++failures;
          FifoUnlock(fifo);
          ++locked_sections;
        } else if (!take()) {
          if (!producing.load() && FifoGetCount(fifo) == 0) break;
          std::this_thread::yield();
        }
      }
    });
  }
  for (uint32_t p = 0; p < kProducers; ++p) threads[p].join();
  producing = false;
  for (uint32_t c = 0; c < kConsumers; ++c) threads[kProducers + c].join();

  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo), 0u);
  // Every block exactly once; within each consumer, each producer's blocks
  // in increasing order.
  uint64_t total = 0;
  std::vector<std::vector<uint8_t>> seen(kProducers);
  for (uint32_t p = 0; p < kProducers; ++p) {
    seen[p].assign(produced[p], 0);
    total += produced[p];
  }
  uint64_t delivered = 0;
  for (uint32_t c = 0; c < kConsumers; ++c) {
    std::vector<int64_t> last(kProducers, -1);
    for (const Delivery& d : taken[c]) {
      ASSERT_LT(d.producer, kProducers);
      ASSERT_LT(d.n, produced[d.producer]);
      ++seen[d.producer][d.n];
      EXPECT_GT(int64_t{d.n}, last[d.producer]) << "consumer " << c << " producer " << d.producer;
      last[d.producer] = d.n;
      ++delivered;
    }
  }
  EXPECT_EQ(delivered, total);
  for (uint32_t p = 0; p < kProducers; ++p) {
    for (uint32_t n = 0; n < produced[p]; ++n) ASSERT_EQ(seen[p][n], 1) << p << " " << n;
  }
  EXPECT_GE(total, kMinBlocks);  // the soak did move blocks
  EXPECT_GT(locked_sections.load(), 10u);
  RecordProperty("blocks", static_cast<int>(total));
  std::printf("fifo soak: %llu blocks through %u producers and %u consumers, %u lock sections\n",
              static_cast<unsigned long long>(total), kProducers, kConsumers,
              locked_sections.load());
  FifoDestroy(fifo);
}

}  // namespace
