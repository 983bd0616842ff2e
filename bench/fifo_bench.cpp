// FIFO queue throughput: producers queue numbered blocks, consumers take them
// until all are out, against a std::mutex + std::deque<std::vector<char>>
// queue with the same byte budget and the copy under its lock as well. A full
// or empty queue is polled with std::this_thread::yield by both.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "q5util.h"

namespace {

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

class MutexDeque {
 public:
  explicit MutexDeque(uint32_t capacity) : capacity_(capacity) {}

  bool Push(const void* data, uint32_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (uint64_t{bytes_} + size >= capacity_) return false;
    const auto* p = static_cast<const char*>(data);
    blocks_.emplace_back(p, p + size);
    bytes_ += size;
    return true;
  }
  bool Pop(void* buffer, uint32_t len, uint32_t* size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (blocks_.empty() || blocks_.front().size() > len) return false;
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

// Arguments: threads on each side, block size.
template <class Queue>
void BM_FifoTransfer(benchmark::State& state) {
  const auto sides = static_cast<uint32_t>(state.range(0));
  const auto block = static_cast<uint32_t>(state.range(1));
  const uint32_t per_producer = (block <= 64 ? 200000 : 50000) / sides;
  const uint64_t total = uint64_t{per_producer} * sides;
  const uint32_t capacity = 256 * block + 1;  // room for 256 blocks

  for (auto _ : state) {
    Queue queue(capacity);
    std::atomic<uint64_t> taken{0};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < sides; ++p) {
      threads.emplace_back([&, p] {
        std::vector<char> data(block, static_cast<char>(p));
        for (uint32_t i = 0; i < per_producer; ++i) {
          std::memcpy(data.data(), &i, sizeof i);
          while (!queue.Push(data.data(), block)) std::this_thread::yield();
        }
      });
    }
    for (uint32_t c = 0; c < sides; ++c) {
      threads.emplace_back([&] {
        std::vector<char> buffer(block);
        uint32_t size = 0;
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
    for (std::thread& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total * block));
}

void TransferArgs(benchmark::internal::Benchmark* b) {
  for (int sides : {1, 4}) {
    for (int block : {64, 4096}) b->Args({sides, block});
  }
  b->ArgNames({"threads", "block"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_FifoTransfer, Q5Fifo)->Apply(TransferArgs);
BENCHMARK_TEMPLATE(BM_FifoTransfer, MutexDeque)->Apply(TransferArgs);

}  // namespace
