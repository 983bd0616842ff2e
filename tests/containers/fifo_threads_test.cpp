// SPDX-License-Identifier: MIT
// The FIFO queue shared by threads: nothing lost or duplicated, order kept per
// producer, the budget held, and the lock held across calls and re-entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "q5util.h"

namespace {

using namespace std::chrono_literals;

// Producers queue blocks of 1 to 4 words; each word is (producer << 24 | n),
// with n counting the producer's words, so every byte out can be traced back.
constexpr uint32_t kProducers = 3;
constexpr uint32_t kConsumers = 3;
constexpr uint32_t kBlocksPerProducer = 3000;
constexpr uint32_t kCapacity = 64;  // at most 15 words queued

uint32_t BlockWords(uint32_t producer, uint32_t block) { return (producer + block) % 4 + 1; }

struct Schedule {
  std::vector<std::vector<uint32_t>> block_starts;  // per producer: first word of each block
  std::vector<uint32_t> words;                      // per producer: words in all
  uint32_t total_words = 0;
  Schedule() : block_starts(kProducers), words(kProducers, 0) {
    for (uint32_t p = 0; p < kProducers; ++p) {
      for (uint32_t b = 0; b < kBlocksPerProducer; ++b) {
        block_starts[p].push_back(words[p]);
        words[p] += BlockWords(p, b);
      }
      total_words += words[p];
    }
  }
};

enum class Taking { kWholeBlocks, kMixed };

void MoveNumberedBlocks(Taking taking) {
  const Schedule schedule;
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);

  std::atomic<uint32_t> words_taken{0};
  std::atomic<uint32_t> producers_left{kProducers};
  std::atomic<bool> done{false};
  std::atomic<uint32_t> budget_violations{0};
  // A queue that loses count of its bytes would stay full for ever; give up
  // instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::atomic<bool> gave_up{false};

  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      uint32_t n = 0;
      for (uint32_t b = 0; b < kBlocksPerProducer; ++b) {
        uint32_t block[4];
        const uint32_t words = BlockWords(p, b);
        for (uint32_t i = 0; i < words; ++i) block[i] = p << 24 | (n + i);
        while (FifoAddItem(fifo, block, words * 4) == 0 && !gave_up.load()) {
          if (std::chrono::steady_clock::now() > deadline) gave_up = true;
          std::this_thread::yield();
        }
        n += words;
      }
      --producers_left;
    });
  }

  // Each consumer keeps what it took, one delivery per entry.
  std::vector<std::vector<std::vector<uint32_t>>> taken(kConsumers);
  for (uint32_t c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      uint32_t buffer[8];
      uint32_t round = 0;
      for (;;) {
        // Once every producer is done, an empty queue stays empty.
        const bool last_round = producers_left.load() == 0 || gave_up.load();
        uint32_t size = 0;
        int result;
        if (taking == Taking::kMixed && (c + round) % 2 == 1) {
          const uint32_t wanted = 4 * ((c + round) % 8 + 1);  // splits land on words
          result = FifoGetData(fifo, wanted, buffer, sizeof buffer, &size);
        } else {
          result = FifoGetItem(fifo, buffer, sizeof buffer, &size);
        }
        ++round;
        if (result == 0) {
          if (last_round) break;
          std::this_thread::yield();
          continue;
        }
        taken[c].emplace_back(buffer, buffer + size / 4);
        words_taken += size / 4;
      }
    });
  }

  // Unlocked readers see only states that hold between operations.
  std::thread watcher([&] {
    while (!done.load()) {
      const uint32_t bytes = FifoGetBufferSize(fifo);
      const uint32_t count = FifoGetCount(fifo);
      if (bytes >= kCapacity || count * 4 >= kCapacity) ++budget_violations;
    }
  });

  for (std::thread& t : threads) t.join();
  done = true;
  watcher.join();

  EXPECT_FALSE(gave_up.load()) << "the producers never found room";
  EXPECT_EQ(budget_violations.load(), 0u);
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo), 0u);
  EXPECT_EQ(words_taken.load(), schedule.total_words);

  // Every word exactly once, each producer's words in order within every
  // consumer, and with whole-block taking every delivery exactly one block.
  std::vector<std::vector<int>> seen(kProducers);
  for (uint32_t p = 0; p < kProducers; ++p) seen[p].assign(schedule.words[p], 0);
  for (uint32_t c = 0; c < kConsumers; ++c) {
    std::vector<int64_t> last(kProducers, -1);
    for (const std::vector<uint32_t>& delivery : taken[c]) {
      for (uint32_t word : delivery) {
        const uint32_t p = word >> 24, n = word & 0xFFFFFF;
        ASSERT_LT(p, kProducers);
        ASSERT_LT(n, schedule.words[p]);
        ++seen[p][n];
        EXPECT_GT(int64_t{n}, last[p]) << "producer " << p << " out of order at consumer " << c;
        last[p] = n;
      }
      if (taking == Taking::kWholeBlocks) {
        ASSERT_FALSE(delivery.empty());
        const uint32_t p = delivery[0] >> 24, first = delivery[0] & 0xFFFFFF;
        const auto& starts = schedule.block_starts[p];
        const auto it = std::lower_bound(starts.begin(), starts.end(), first);
        ASSERT_TRUE(it != starts.end() && *it == first) << "delivery not at a block start";
        const auto b = static_cast<uint32_t>(it - starts.begin());
        ASSERT_EQ(delivery.size(), BlockWords(p, b));
        for (size_t i = 0; i < delivery.size(); ++i) {
          EXPECT_EQ(delivery[i], p << 24 | (first + static_cast<uint32_t>(i)));
        }
      }
    }
  }
  for (uint32_t p = 0; p < kProducers; ++p) {
    for (uint32_t n = 0; n < schedule.words[p]; ++n) {
      ASSERT_EQ(seen[p][n], 1) << "producer " << p << " word " << n;
    }
  }
  FifoDestroy(fifo);
}

TEST(FifoThreads, WholeBlocksOutExactlyOnceInProducerOrder) {
  MoveNumberedBlocks(Taking::kWholeBlocks);
}

TEST(FifoThreads, SplittingConsumersLoseAndDuplicateNothing) { MoveNumberedBlocks(Taking::kMixed); }

// A holder of FifoLock works through several calls while another thread's
// FifoAddItem waits for the matching FifoUnlock.
TEST(FifoThreads, LockKeepsOtherThreadsOutAcrossCalls) {
  Fifo fifo = FifoCreate(100);
  ASSERT_NE(fifo, nullptr);
  ASSERT_EQ(FifoLock(fifo), 1);

  std::atomic<bool> started{false}, added{false};
  std::thread other([&] {
    started = true;
    EXPECT_EQ(FifoAddItem(fifo, "B", 1), 1);
    added = true;
  });
  while (!started.load()) std::this_thread::yield();

  for (const char* s : {"A1", "A2", "A3"}) ASSERT_EQ(FifoAddItem(fifo, s, 2), 1);
  std::this_thread::sleep_for(20ms);  // time for the other thread to get in, if it could
  EXPECT_FALSE(added.load());
  // Read the count, then take exactly that many blocks: all of them ours.
  const uint32_t count = FifoGetCount(fifo);
  EXPECT_EQ(count, 3u);
  for (uint32_t i = 0; i < count; ++i) {
    char buffer[4];
    uint32_t size = 0;
    ASSERT_EQ(FifoGetItem(fifo, buffer, sizeof buffer, &size), 1);
    EXPECT_EQ(std::string(buffer, size), "A" + std::to_string(i + 1));
  }
  EXPECT_FALSE(added.load());
  EXPECT_EQ(FifoGetCount(fifo), 0u);

  ASSERT_EQ(FifoUnlock(fifo), 1);
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(FifoGetCount(fifo), 1u);
  FifoDestroy(fifo);
}

// The holder may take the lock again, also inside the queue's own calls, and
// must give it back as often as it took it.
TEST(FifoThreads, LockIsReentrant) {
  Fifo fifo = FifoCreate(100);
  ASSERT_NE(fifo, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(FifoLock(fifo), 1);
  ASSERT_EQ(FifoAddItem(fifo, "abc", 3), 1);
  char buffer[4];
  uint32_t size = 0;
  ASSERT_EQ(FifoGetData(fifo, 2, buffer, sizeof buffer, &size), 1);
  ASSERT_EQ(FifoUnlock(fifo), 1);
  ASSERT_EQ(FifoUnlock(fifo), 1);

  // Still held once: another thread must wait until the last unlock.
  std::atomic<bool> in{false};
  auto other = std::async(std::launch::async, [&] {
    FifoLock(fifo);
    in = true;
    FifoGetItem(fifo, buffer, sizeof buffer, &size);
    FifoUnlock(fifo);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(in.load());
  ASSERT_EQ(FifoUnlock(fifo), 1);
  EXPECT_EQ(other.wait_for(10s), std::future_status::ready);
  other.get();
  EXPECT_TRUE(in.load());
  EXPECT_EQ(std::string(buffer, size), "c");
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  FifoDestroy(fifo);
}

}  // namespace
