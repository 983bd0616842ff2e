// SPDX-License-Identifier: MIT
// Sixteen producers and sixteen consumers on one queue, with FifoLock
// sections, flushes and gathering reads mixed in.
//
// Every block is made of 8-byte units that each name their block (producer,
// number, length in units), their place in it and a check derived from all
// three, so that any piece of a block can be traced, also a piece left by a
// split. Afterwards:
// - every unit came out at most once, and of every block a front part (none,
//   some or all of it); the blocks not delivered whole are exactly as many,
//   and their missing bytes exactly as many, as the flushes found queued;
// - each consumer saw each producer's units in increasing order;
// - whatever one call, or one FifoLock section, took is a stretch of the
//   queue: its blocks lie whole one after the other (only the first may
//   start inside a block, only the last may end inside one), each producer's
//   units in it follow each other without a gap, and the blocks that a
//   producer queued together under FifoLock lie side by side;
// - counts read under FifoLock change by exactly what the holder did.
#include <gtest/gtest.h>

#include "support/valgrind.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "q5util.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kProducers = 16;
constexpr uint32_t kConsumers = 16;
constexpr uint32_t kCapacity = 16 * 1024;
constexpr uint32_t kUnit = 8;
constexpr uint32_t kMaxUnits = 128 + 99;  // a block of at most 1816 bytes
constexpr uint32_t kBurst = 3;            // blocks queued in one FifoLock section
constexpr uint32_t kMaxWanted = 4096;     // the largest gathering read
constexpr uint32_t kFlushesPerFlusher = 8;
// A producer that finds no room, or a consumer that finds nothing, for this
// long gives up, and so do all: a queue that loses count would stay full or
// empty for ever.
constexpr auto kGiveUp = 60s;

// Blocks per producer: fewer under valgrind, which runs one thread at a time.
uint32_t BlocksPerProducer() { return RUNNING_ON_VALGRIND ? 500 : 4000; }

// Units of block `seq` of producer `p`: mostly 1 to 24 (8 to 192 bytes), now
// and then 128 to 227 (over 1 KiB).
uint32_t Units(uint32_t p, uint32_t seq) {
  return (seq * 7 + p) % 29 == 3 ? 128 + (seq * 13 + p) % 100 : 1 + (seq * 5 + p * 3) % 24;
}

uint32_t Check(uint32_t p, uint32_t seq, uint32_t index) {
  uint32_t h = (p + 1) * 2654435761u ^ (seq + 1) * 2246822519u ^ (index + 1) * 3266489917u;
  h ^= h >> 15;
  return h & 0x7FFF;
}

// A unit: word 0 is producer << 24 | seq; word 1 is units << 24 | index << 16
// | follows << 15 | check, where `follows` marks a block queued together with
// the producer's next one.
struct Unit {
  uint32_t p, seq, units, index;
  bool follows;
};

uint64_t Pack(uint32_t w0, uint32_t w1) { return uint64_t{w0} << 32 | w1; }

Unit Decode(uint64_t packed) {
  const auto w0 = static_cast<uint32_t>(packed >> 32), w1 = static_cast<uint32_t>(packed);
  return {w0 >> 24, w0 & 0xFFFFFF, w1 >> 24, (w1 >> 16) & 0xFF, ((w1 >> 15) & 1) != 0};
}

bool Valid(uint64_t packed, uint32_t blocks) {
  const Unit u = Decode(packed);
  return u.p < kProducers && u.seq < blocks && u.units == Units(u.p, u.seq) && u.index < u.units &&
         (static_cast<uint32_t>(packed) & 0x7FFF) == Check(u.p, u.seq, u.index);
}

// Fills `block` with block `seq` of producer `p`; its size in bytes.
uint32_t Fill(uint32_t* block, uint32_t p, uint32_t seq, bool follows) {
  const uint32_t units = Units(p, seq);
  for (uint32_t i = 0; i < units; ++i) {
    block[2 * i] = p << 24 | seq;
    block[2 * i + 1] = units << 24 | i << 16 | uint32_t{follows} << 15 | Check(p, seq, i);
  }
  return units * kUnit;
}

// The units of what one call, or one FifoLock section, took: a stretch of
// the queue.
using Stretch = std::vector<uint64_t>;

// Failures seen by the threads, by kind.
struct Failures {
  std::atomic<uint32_t> burst_counts{0};    // a producer's section saw other changes
  std::atomic<uint32_t> burst_refused{0};   // a block that fitted under the lock was refused
  std::atomic<uint32_t> section_counts{0};  // a consumer's section saw other changes
  std::atomic<uint32_t> section_missed{0};  // a block counted under the lock did not come
  std::atomic<uint32_t> torn_item{0};       // FifoGetItem gave not one block, or a rest, whole
  std::atomic<uint32_t> odd_size{0};        // a delivery not made of whole units
  std::atomic<uint32_t> over_budget{0};     // counts beyond the budget
  std::atomic<uint32_t> flush_left{0};      // something queued right after FifoFlush
};

// Whether a FifoGetItem delivery is one block, or the rest of one, to its end.
bool OneBlockToItsEnd(const uint32_t* words, uint32_t size) {
  if (size == 0 || size % kUnit != 0) return false;
  const Unit first = Decode(Pack(words[0], words[1]));
  const uint32_t n = size / kUnit;
  if (first.index + n != first.units) return false;
  for (uint32_t i = 1; i < n; ++i) {
    const Unit u = Decode(Pack(words[2 * i], words[2 * i + 1]));
    if (u.p != first.p || u.seq != first.seq || u.index != first.index + i) return false;
  }
  return true;
}

void Append(Stretch& stretch, const uint32_t* words, uint32_t size) {
  for (uint32_t i = 0; i < size / kUnit; ++i)
    stretch.push_back(Pack(words[2 * i], words[2 * i + 1]));
}

// The first fault of a stretch, or "" when it is a stretch of the queue.
std::string StretchFault(const Stretch& stretch, uint32_t blocks) {
  struct Last {
    bool seen = false;
    Unit unit{};
  };
  std::vector<Last> last(kProducers);
  for (size_t i = 0; i < stretch.size(); ++i) {
    if (!Valid(stretch[i], blocks))
      return "a unit not made by any producer at " + std::to_string(i);
    const Unit u = Decode(stretch[i]);
    const std::string at = " at unit " + std::to_string(i) + " (producer " + std::to_string(u.p) +
                           ", block " + std::to_string(u.seq) + ", unit " +
                           std::to_string(u.index) + ")";
    if (i > 0) {
      const Unit before = Decode(stretch[i - 1]);
      const bool same = before.p == u.p && before.seq == u.seq;
      if (same && before.follows != u.follows) return "a block of two kinds" + at;
      if (!same) {
        if (before.index + 1 != before.units) return "a block cut off inside the stretch" + at;
        if (u.index != 0) return "a block entered in its middle" + at;
        if (before.follows && (u.p != before.p || u.seq != before.seq + 1)) {
          return "blocks queued together under FifoLock apart" + at;
        }
      }
    }
    Last& l = last[u.p];
    if (l.seen) {
      const bool next_unit = u.seq == l.unit.seq && u.index == l.unit.index + 1;
      const bool next_block =
          u.seq == l.unit.seq + 1 && u.index == 0 && l.unit.index + 1 == l.unit.units;
      if (!next_unit && !next_block) return "a gap in the producer's units" + at;
    }
    l = {true, u};
  }
  return "";
}

TEST(FifoCrowd, SixteenBySixteenWithLockSectionsFlushesAndSplits) {
  const uint32_t blocks = BlocksPerProducer();
  Fifo fifo = FifoCreate(kCapacity);
  ASSERT_NE(fifo, nullptr);
  Failures failures;
  std::atomic<uint32_t> producers_left{kProducers};
  std::atomic<uint32_t> bursts{0}, sections{0}, rests{0};
  std::atomic<uint64_t> flushed_blocks{0}, flushed_bytes{0}, flushes{0};
  std::atomic<bool> gave_up{false};
  // Every thread starts once all exist, so that none has the queue to itself.
  std::atomic<bool> go{false};
  auto wait_for_all = [&] {
    while (!go.load()) std::this_thread::yield();
  };

  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      std::vector<uint32_t> block(2 * kMaxUnits);
      wait_for_all();
      for (uint32_t seq = 0; seq < blocks && !gave_up.load();) {
        // Half the producers queue every fifth block together with the two
        // after it, under FifoLock, when all three fit.
        if (p % 2 == 0 && seq % 5 == 0 && seq + kBurst <= blocks) {
          FifoLock(fifo);
          const uint32_t count = FifoGetCount(fifo), bytes = FifoGetBufferSize(fifo);
          uint32_t need = 0;
          for (uint32_t k = 0; k < kBurst; ++k) need += Units(p, seq + k) * kUnit;
          if (bytes + need < kCapacity) {
            for (uint32_t k = 0; k < kBurst; ++k) {
              const uint32_t size = Fill(block.data(), p, seq + k, k + 1 < kBurst);
              if (FifoAddItem(fifo, block.data(), size) != 1) ++failures.burst_refused;
            }
            if (FifoGetCount(fifo) != count + kBurst || FifoGetBufferSize(fifo) != bytes + need) {
              ++failures.burst_counts;
            }
            FifoUnlock(fifo);
            seq += kBurst;
            ++bursts;
            continue;
          }
          FifoUnlock(fifo);
        }
        const uint32_t size = Fill(block.data(), p, seq, false);
        if (FifoAddItem(fifo, block.data(), size) == 0) {
          const auto deadline = Clock::now() + kGiveUp;
          do {
            if (Clock::now() > deadline) gave_up = true;
            if (gave_up.load()) return;
            std::this_thread::yield();
          } while (FifoAddItem(fifo, block.data(), size) == 0);
        }
        ++seq;
      }
      --producers_left;
    });
  }

  // Consumers by c % 4: 0 takes whole blocks; 1 gathers reads of 8 bytes to
  // 4 KiB, which split blocks; 2 takes, every third round, the blocks counted
  // under FifoLock (re-entered), one to five of them; 3 gathers twice under
  // FifoLock every fourth round, and two of these flush now and then.
  std::vector<std::vector<Stretch>> taken(kConsumers);
  for (uint32_t c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      std::vector<uint32_t> buffer(kMaxWanted / 4);
      const auto bytes = static_cast<uint32_t>(buffer.size() * 4);
      std::vector<Stretch>& mine = taken[c];
      uint32_t flushes_left = (c == 3 || c == 11) ? kFlushesPerFlusher : 0;
      auto idle_until = Clock::time_point::max();
      wait_for_all();
      auto take_item = [&](Stretch& stretch) {
        uint32_t size = 0;
        if (FifoGetItem(fifo, buffer.data(), bytes, &size) == 0) return false;
        if (!OneBlockToItsEnd(buffer.data(), size)) ++failures.torn_item;
        if (Decode(Pack(buffer[0], buffer[1])).index != 0) ++rests;
        Append(stretch, buffer.data(), size);
        return true;
      };
      auto gather = [&](Stretch& stretch, uint32_t wanted) {
        uint32_t size = 0;
        if (FifoGetData(fifo, wanted, buffer.data(), bytes, &size) == 0) return false;
        if (size == 0 || size % kUnit != 0 || size > wanted) ++failures.odd_size;
        Append(stretch, buffer.data(), size);
        return true;
      };
      auto wanted_for = [&](uint32_t round) {
        return round % 16 == 0 ? kMaxWanted : kUnit * (1 + (round * 7 + c) % 40);
      };
      auto check_under_lock = [&] {
        const uint32_t count = FifoGetCount(fifo), queued = FifoGetBufferSize(fifo);
        if (queued >= kCapacity || uint64_t{count} * kUnit > queued) ++failures.over_budget;
      };
      for (uint32_t round = 0;; ++round) {
        // Once every producer is done, an empty queue stays empty.
        const bool last_round = producers_left.load() == 0 || gave_up.load();
        Stretch stretch;
        bool got = false;
        switch (c % 4) {
          case 0:
            got = take_item(stretch);
            break;
          case 1:
            got = gather(stretch, wanted_for(round));
            break;
          case 2:
            if (round % 3 == 0) {
              FifoLock(fifo);
              FifoLock(fifo);
              check_under_lock();
              const uint32_t count = FifoGetCount(fifo);
              const uint32_t n = std::min(count, 1 + round % 5);
              for (uint32_t i = 0; i < n; ++i) {
                if (!take_item(stretch)) ++failures.section_missed;
              }
              if (FifoGetCount(fifo) != count - n) ++failures.section_counts;
              FifoUnlock(fifo);
              FifoUnlock(fifo);
              ++sections;
              got = n > 0;
            } else {
              got = take_item(stretch);
            }
            break;
          default:
            if (flushes_left > 0 && mine.size() >= 40 * (kFlushesPerFlusher - flushes_left + 1)) {
              // What the flush discards is what the counts say under the lock.
              FifoLock(fifo);
              check_under_lock();
              const uint32_t count = FifoGetCount(fifo), queued = FifoGetBufferSize(fifo);
              if (count > 0) {
                if (FifoFlush(fifo) != 1 || FifoGetCount(fifo) != 0 ||
                    FifoGetBufferSize(fifo) != 0) {
                  ++failures.flush_left;
                }
                flushed_blocks += count;
                flushed_bytes += queued;
                ++flushes;
                --flushes_left;
              }
              FifoUnlock(fifo);
            }
            if (round % 4 == 0) {
              FifoLock(fifo);
              check_under_lock();
              got = gather(stretch, wanted_for(round));
              got = gather(stretch, wanted_for(round + 1)) || got;
              FifoUnlock(fifo);
              ++sections;
            } else {
              got = gather(stretch, wanted_for(round));
            }
            break;
        }
        // Without the lock, too, the bytes queued stay below the budget.
        if (FifoGetBufferSize(fifo) >= kCapacity) ++failures.over_budget;
        if (got) {
          mine.push_back(std::move(stretch));
          idle_until = Clock::time_point::max();
          // Now and then let the others in, also where threads share a
          // processor (valgrind runs one at a time).
          if (round % 8 == 7) std::this_thread::yield();
        } else {
          if ((last_round && FifoGetCount(fifo) == 0) || gave_up.load()) break;
          if (idle_until == Clock::time_point::max()) {
            idle_until = Clock::now() + kGiveUp;
          } else if (Clock::now() > idle_until) {
            gave_up = true;
          }
          std::this_thread::yield();
        }
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();

  ASSERT_FALSE(gave_up.load()) << "no progress for " << kGiveUp.count() << " s";
  EXPECT_EQ(failures.burst_counts.load(), 0u) << "counts under FifoLock moved by others' adds";
  EXPECT_EQ(failures.burst_refused.load(), 0u) << "a block that fitted under FifoLock refused";
  EXPECT_EQ(failures.section_counts.load(), 0u) << "counts under FifoLock moved by others' takes";
  EXPECT_EQ(failures.section_missed.load(), 0u) << "a block counted under FifoLock did not come";
  EXPECT_EQ(failures.torn_item.load(), 0u) << "FifoGetItem delivered no whole block";
  EXPECT_EQ(failures.odd_size.load(), 0u) << "FifoGetData delivered part of a unit";
  EXPECT_EQ(failures.over_budget.load(), 0u) << "counts beyond the budget";
  EXPECT_EQ(failures.flush_left.load(), 0u) << "FifoFlush left something queued";
  EXPECT_EQ(FifoGetCount(fifo), 0u);
  EXPECT_EQ(FifoGetBufferSize(fifo), 0u);

  // Each stretch is one of the queue; each consumer saw each producer's units
  // in order; each unit came out at most once.
  std::vector<std::vector<std::vector<uint8_t>>> seen(kProducers);
  for (uint32_t p = 0; p < kProducers; ++p) {
    seen[p].resize(blocks);
    for (uint32_t s = 0; s < blocks; ++s) seen[p][s].assign(Units(p, s), 0);
  }
  uint64_t splits = 0;  // stretches that end inside a block
  for (uint32_t c = 0; c < kConsumers; ++c) {
    SCOPED_TRACE("consumer " + std::to_string(c));
    std::vector<int64_t> last(kProducers, -1);
    for (size_t k = 0; k < taken[c].size(); ++k) {
      const Stretch& stretch = taken[c][k];
      const std::string fault = StretchFault(stretch, blocks);
      ASSERT_EQ(fault, "") << "in stretch " << k;
      for (uint64_t packed : stretch) {
        const Unit u = Decode(packed);
        const int64_t key = int64_t{u.seq} << 8 | u.index;
        ASSERT_GT(key, last[u.p]) << "producer " << u.p << " out of order in stretch " << k;
        last[u.p] = key;
        ASSERT_EQ(++seen[u.p][u.seq][u.index], 1)
            << "delivered twice: producer " << u.p << ", block " << u.seq << ", unit " << u.index;
      }
      const Unit end = Decode(stretch.back());
      if (end.index + 1 != end.units) ++splits;
    }
  }
  // Of each block a front part came out; those not whole went in flushes.
  uint64_t short_blocks = 0, missing_bytes = 0;
  for (uint32_t p = 0; p < kProducers; ++p) {
    for (uint32_t s = 0; s < blocks; ++s) {
      const std::vector<uint8_t>& units = seen[p][s];
      const auto front =
          static_cast<size_t>(std::find(units.begin(), units.end(), 0) - units.begin());
      ASSERT_TRUE(std::all_of(units.begin() + static_cast<std::ptrdiff_t>(front), units.end(),
                              [](uint8_t n) { return n == 0; }))
          << "producer " << p << ", block " << s << ": a unit after a missing one came out";
      if (front < units.size()) {
        ++short_blocks;
        missing_bytes += (units.size() - front) * kUnit;
      }
    }
  }
  EXPECT_EQ(short_blocks, flushed_blocks.load());
  EXPECT_EQ(missing_bytes, flushed_bytes.load());

  // The run did what it is for.
  EXPECT_GT(flushes.load(), 0u);
  EXPECT_GT(bursts.load(), 0u);
  EXPECT_GT(sections.load(), 0u);
  EXPECT_GT(splits, 0u);
  std::printf(
      "fifo crowd: %u blocks, %llu flushed in %llu flushes, %u bursts, %u lock sections, "
      "%llu splits, %u rests taken by FifoGetItem\n",
      kProducers * blocks, static_cast<unsigned long long>(flushed_blocks.load()),
      static_cast<unsigned long long>(flushes.load()), bursts.load(), sections.load(),
      static_cast<unsigned long long>(splits), rests.load());
  FifoDestroy(fifo);
}

}  // namespace
