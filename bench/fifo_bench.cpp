// SPDX-License-Identifier: MIT
// FIFO queue throughput: producers queue numbered blocks, consumers take them
// until all are out. Against a std::mutex + std::deque<std::vector<char>>
// queue with the same byte budget and the copy under its lock, GLib's
// GAsyncQueue, TBB's concurrent_bounded_queue and moodycamel's lock-free
// ConcurrentQueue (shown for context). Every queue copies a block in when it
// is queued and out when it is taken, one allocation per block; the peers
// without a byte budget are held to the same 256 blocks. A full or empty queue
// is polled with std::this_thread::yield by all.
#include <benchmark/benchmark.h>
#include <concurrentqueue.h>
#include <glib.h>
#include <tbb/concurrent_queue.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "q5util.h"

namespace {

// Gives the library's FIFO the shape that BM_FifoTransfer expects of every queue: a constructor
// taking a byte capacity, and Push and Pop that return false when the caller should yield and
// retry. Copying is deleted because the destructor destroys the handle, and a copy would destroy
// it twice.
class Q5Fifo {
 public:
  explicit Q5Fifo(uint32_t capacity) : fifo_(FifoCreate(capacity)) {}
  ~Q5Fifo() { FifoDestroy(fifo_); }
  Q5Fifo(const Q5Fifo&) = delete;
  Q5Fifo& operator=(const Q5Fifo&) = delete;

  bool Push(const void* data, uint32_t size) { return FifoAddItem(fifo_, data, size) == 1; }
  bool Pop(void* buffer, uint32_t len, uint32_t* size) {
    return FifoGetItem(fifo_, buffer, len, size) == 1;
  }

 private:
  Fifo fifo_;
};

// One mutex guards both members that change. Whenever the lock is free, bytes_ equals the summed
// size of the queued blocks.
class MutexDeque {
 public:
  explicit MutexDeque(uint32_t capacity) : capacity_(capacity) {}

  bool Push(const void* data, uint32_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The sum is widened so that it cannot wrap, and it must stay below the capacity. With 64-byte
    // blocks the capacity is 16385: the 256th block brings the sum to 16384 and fits, the 257th
    // would make 16448.
    if (uint64_t{bytes_} + size >= capacity_) return false;
    const auto* p = static_cast<const char*>(data);
    blocks_.emplace_back(p, p + size);
    bytes_ += size;
    return true;
  }
  bool Pop(void* buffer, uint32_t len, uint32_t* size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (blocks_.empty() || blocks_.front().size() > len) return false;
    // This refers to the front element itself, so the copy and the size must be taken before
    // pop_front destroys it.
    const std::vector<char>& block = blocks_.front();
    std::memcpy(buffer, block.data(), block.size());
    *size = static_cast<uint32_t>(block.size());
    bytes_ -= *size;
    blocks_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<char>> blocks_;
  uint32_t bytes_ = 0;
  const uint32_t capacity_;
};

// One heap block per queued item for the peers that store pointers.
struct Block {
  uint32_t size;
  // The payload starts here and runs past the declared array, into the extra bytes that Make
  // allocates behind the struct.
  char data[1];

  static Block* Make(const void* data, uint32_t size) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) throw std::bad_alloc();
    b->size = size;
    std::memcpy(b->data, data, size);
    return b;
  }
  // Copies the block out and frees it.
  static void Take(Block* b, void* buffer, uint32_t* size) {
    // The length of the buffer is not checked here, so it must hold at least b->size bytes. The
    // benchmark uses one block size for both sides.
    std::memcpy(buffer, b->data, b->size);
    *size = b->size;
    std::free(b);
  }
};

constexpr uint32_t kBlocksInFlight = 256;

class GlibAsyncQueue {
 public:
  explicit GlibAsyncQueue(uint32_t) : queue_(g_async_queue_new()) {}
  // Releasing the queue does not free blocks still in it. The benchmark destroys it only after the
  // consumers have taken every block.
  ~GlibAsyncQueue() { g_async_queue_unref(queue_); }
  GlibAsyncQueue(const GlibAsyncQueue&) = delete;
  GlibAsyncQueue& operator=(const GlibAsyncQueue&) = delete;

  bool Push(const void* data, uint32_t size) {
    // The length is read and the block pushed in two steps, so several producers may pass the test
    // together and briefly exceed 256. Testing first spares a full queue the allocation.
    if (g_async_queue_length(queue_) >= static_cast<gint>(kBlocksInFlight)) return false;
    g_async_queue_push(queue_, Block::Make(data, size));
    return true;
  }
  bool Pop(void* buffer, uint32_t, uint32_t* size) {
    auto* b = static_cast<Block*>(g_async_queue_try_pop(queue_));
    if (b == nullptr) return false;
    Block::Take(b, buffer, size);
    return true;
  }

 private:
  GAsyncQueue* queue_;
};

class TbbBoundedQueue {
 public:
  explicit TbbBoundedQueue(uint32_t) { queue_.set_capacity(kBlocksInFlight); }

  bool Push(const void* data, uint32_t size) {
    Block* b = Block::Make(data, size);
    if (queue_.try_push(b)) return true;
    // A refused block still belongs to this call, so it is freed here before the caller retries.
    std::free(b);
    return false;
  }
  bool Pop(void* buffer, uint32_t, uint32_t* size) {
    Block* b = nullptr;
    if (!queue_.try_pop(b)) return false;
    Block::Take(b, buffer, size);
    return true;
  }

 private:
  tbb::concurrent_bounded_queue<Block*> queue_;
};

class MoodycamelQueue {
 public:
  explicit MoodycamelQueue(uint32_t) {}

  bool Push(const void* data, uint32_t size) {
    if (queue_.size_approx() >= kBlocksInFlight) return false;
    Block* b = Block::Make(data, size);
    if (queue_.enqueue(b)) return true;
    std::free(b);
    return false;
  }
  bool Pop(void* buffer, uint32_t, uint32_t* size) {
    Block* b = nullptr;
    if (!queue_.try_dequeue(b)) return false;
    Block::Take(b, buffer, size);
    return true;
  }

 private:
  moodycamel::ConcurrentQueue<Block*> queue_;
};

// Arguments: producers, consumers, block size. The producers share the
// blocks of a case between them.
template <class Queue>
void BM_FifoTransfer(benchmark::State& state) {
  const auto producers = static_cast<uint32_t>(state.range(0));
  const auto consumers = static_cast<uint32_t>(state.range(1));
  const auto block = static_cast<uint32_t>(state.range(2));
  // Both counts divide evenly by the 1, 2, 4, 8 or 16 producers used: 16 producers of small blocks
  // push 12500 each. The total is computed back from the share, so consumers wait for exactly the
  // number that is pushed.
  const uint32_t per_producer = (block <= 64 ? 200000 : 50000) / producers;
  const uint64_t total = uint64_t{per_producer} * producers;
  const uint32_t capacity = kBlocksInFlight * block + 1;  // room for 256 blocks

  for (auto _ : state) {
    Queue queue(capacity);
    std::atomic<uint64_t> taken{0};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < producers; ++p) {
      // p is copied because the loop variable changes while the thread runs.
      threads.emplace_back([&, p] {
        std::vector<char> data(block, static_cast<char>(p));
        for (uint32_t i = 0; i < per_producer; ++i) {
          std::memcpy(data.data(), &i, sizeof i);
          while (!queue.Push(data.data(), block)) std::this_thread::yield();
        }
      });
    }
    for (uint32_t c = 0; c < consumers; ++c) {
      threads.emplace_back([&] {
        std::vector<char> buffer(block);
        uint32_t size = 0;
        // A shared count ends the consumers, since an empty queue may only mean that the producers
        // are behind. Relaxed order is enough because the counter only counts; the queue itself
        // hands over the contents.
        while (taken.load(std::memory_order_relaxed) < total) {
          if (queue.Pop(buffer.data(), block, &size)) {
            taken.fetch_add(1, std::memory_order_relaxed);
            benchmark::DoNotOptimize(buffer.data());
          } else {
            std::this_thread::yield();
          }
        }
      });
    }
    // The threads hold references to queue and taken, so they must all end before these go out of
    // scope.
    for (std::thread& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total * block));
}

template <class Queue>
void Register(const char* peer) {
  struct Sides {
    int producers, consumers;
  };
  for (const Sides sides : {Sides{1, 1}, Sides{2, 2}, Sides{4, 4}, Sides{8, 8}, Sides{16, 16},
                            Sides{1, 8}, Sides{8, 1}}) {
    for (int block : {64, 4096}) {
      const std::string name = "Fifo/" + std::to_string(sides.producers) + "x" +
                               std::to_string(sides.consumers) + "_" +
                               (block == 64 ? "64B" : "4KiB") + "/" + peer;
      // Real time is used because the work runs in threads started by the benchmark, while its own
      // thread mostly waits in join.
      benchmark::RegisterBenchmark(name.c_str(), &BM_FifoTransfer<Queue>)
          ->Args({sides.producers, sides.consumers, block})
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Producers x consumers, block size, then the queue.
const bool kRegistered = [] {
  // The calls run while static objects are initialised, and each registers 14 cases: seven pairs
  // of sides with two block sizes.
  Register<Q5Fifo>("ours");
  Register<MutexDeque>("std_mutex_deque");
  Register<GlibAsyncQueue>("glib_GAsyncQueue");
  Register<TbbBoundedQueue>("tbb_concurrent_bounded_queue");
  Register<MoodycamelQueue>("moodycamel_ConcurrentQueue_lockfree");
  return true;
}();

}  // namespace
