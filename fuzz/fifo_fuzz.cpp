// SPDX-License-Identifier: MIT
// Sequences of queue operations decoded from the input, checked after every
// step against a std::deque model: blocks added (copies, caller pointers,
// null pointers, blocks over the budget, sizes whose sum overflows 32 bits,
// failed allocations), taken whole or gathered with splits, flushes,
// nested FifoLock sections; after each step the bytes delivered, *pdwSize,
// the result, the status, the byte count and the block count.
//
// Caller buffers are heap blocks of exactly the stated length, so that ASan
// reports any write past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "frame/alloc.h"
#include "check.h"
#include "q5util.h"

namespace {

// A block of size 0 is an ordinary empty block, whatever its pointer (null
// included): nothing the queue accepted may jam its out end.
struct Block {
  std::vector<unsigned char> bytes;  // empty for a block of size 0
};

unsigned char gReferenced[2];  // caller memory queued with size 0

class Checker {
 public:
  explicit Checker(uint32_t capacity) : capacity_(capacity), fifo_(FifoCreate(capacity)) {
    Q5_CHECK(fifo_ != nullptr);
  }
  ~Checker() {
    while (locks_ > 0) Unlock();
    FifoDestroy(fifo_);
    q5::testing::FailNthAllocation(0);
  }

  void Step(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: case 1: case 2: Add(in); break;
      case 3: AddOverBudget(in); break;
      case 4: GetItem(in); break;
      case 5: case 6: GetData(in); break;
      case 7: Flush(); break;
      case 8: if (in.ConsumeBool()) AddWithFailingAllocation(in); else AddNullWithSize(in); break;
      default: if (in.ConsumeBool() || locks_ == 0) Lock(); else Unlock(); break;
    }
    CheckCounters();
  }

 private:
  uint64_t Queued() const {
    uint64_t n = 0;
    for (const Block& b : model_) n += b.bytes.size();
    return n;
  }

  // Mostly small blocks; now and then one of 1 KiB or more, of the sizes
  // whose nodes the queue keeps for reuse.
  void Add(FuzzedDataProvider& in) {
    const auto size = in.ConsumeIntegralInRange<int>(0, 7) == 0
                          ? in.ConsumeIntegralInRange<uint32_t>(1000, 1400)
                          : in.ConsumeIntegralInRange<uint32_t>(0, 80);
    Block b{in.ConsumeBytes<unsigned char>(size)};
    b.bytes.resize(size, 0x3C);
    const void* data = nullptr;
    unsigned char* source = nullptr;
    if (size > 0) {
      source = static_cast<unsigned char*>(std::malloc(size));
      std::memcpy(source, b.bytes.data(), size);
      data = source;
    } else {
      const auto kind = in.ConsumeIntegralInRange<int>(0, 3);
      data = kind == 0 ? nullptr : &gReferenced[kind % 2];
    }
    const int result = FifoAddItem(fifo_, data, size);
    std::free(source);
    if (Queued() + size >= capacity_) {
      Expect(result, 0, FIFO_FULL);
    } else {
      Expect(result, 1, status_);
      model_.push_back(std::move(b));
    }
  }

  // A size that, with the bytes queued, reaches the budget or passes the
  // 32-bit range: refused without reading a byte of it.
  void AddOverBudget(FuzzedDataProvider& in) {
    const uint64_t over = in.ConsumeIntegralInRange<uint64_t>(0, 0xFFFFFFFFull);
    uint64_t size = capacity_ > Queued() ? capacity_ - Queued() + over : over;
    if (size > 0xFFFFFFFFull) size = 0xFFFFFFFFull;
    if (Queued() + size < capacity_) return;  // would fit: not this case
    unsigned char one = 0;
    Expect(FifoAddItem(fifo_, &one, static_cast<uint32_t>(size)), 0, FIFO_FULL);
  }

  // A null pointer with a size above 0 is refused; nothing is read.
  void AddNullWithSize(FuzzedDataProvider& in) {
    const auto size = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    if (Queued() + size >= capacity_) return;
    Expect(FifoAddItem(fifo_, nullptr, size), 0, FIFO_INVALID_PARAMETER);
  }

  // The first allocation of the insertion fails: refused, queue unchanged.
  void AddWithFailingAllocation(FuzzedDataProvider& in) {
    const auto size = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    if (Queued() + size >= capacity_) return;
    unsigned char bytes[8] = {};
    q5::testing::FailNthAllocation(1);
    const int result = FifoAddItem(fifo_, size ? bytes : &gReferenced[0], size);
    q5::testing::FailNthAllocation(0);
    Expect(result, 0, FIFO_NOT_ENOUGH_MEMORY);
  }

  void GetItem(FuzzedDataProvider& in) {
    const auto len = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 96)
                                      : in.ConsumeIntegralInRange<uint32_t>(0, 1500);
    auto* buffer = static_cast<unsigned char*>(std::malloc(len ? len : 1));
    uint32_t got = 0xFFFFFFFF;
    const int result = FifoGetItem(fifo_, buffer, len, &got);
    if (model_.empty()) {
      Expect(result, 0, FIFO_EMPTY);
      Q5_CHECK(got == 0);
    } else if (model_.front().bytes.size() > len) {
      Expect(result, 0, FIFO_INVALID_PARAMETER);
      Q5_CHECK(got == 0);
    } else {
      const auto& want = model_.front().bytes;
      Expect(result, 1, status_);
      Q5_CHECK(got == want.size());
      Q5_CHECK(want.empty() || std::memcmp(buffer, want.data(), want.size()) == 0);
      model_.pop_front();
    }
    std::free(buffer);
  }

  void GetData(FuzzedDataProvider& in) {
    const auto wanted = in.ConsumeIntegralInRange<uint32_t>(0, 200);
    uint32_t len = wanted;
    const auto shape = in.ConsumeIntegralInRange<int>(0, 7);
    if (shape == 0 && wanted > 0) len = wanted - 1;  // too small: refused
    if (shape == 1) len = wanted + 5;
    auto* buffer = static_cast<unsigned char*>(std::malloc(len ? len : 1));
    uint32_t got = 0xFFFFFFFF;
    const int result = FifoGetData(fifo_, wanted, buffer, len, &got);

    if (len < wanted) {
      Expect(result, 0, FIFO_INVALID_PARAMETER);
      Q5_CHECK(got == 0);
      std::free(buffer);
      return;
    }
    // The documented gathering, on the model.
    std::vector<unsigned char> want;
    int expected = 0;
    uint32_t status = status_;
    for (;;) {
      if (model_.empty()) {
        // Only a call that consumed nothing failed; one that took blocks of
        // size 0 and then met the end succeeded and records nothing.
        if (expected == 0) status = FIFO_EMPTY;
        break;
      }
      Block& oldest = model_.front();
      const std::size_t rest = wanted - want.size();
      if (oldest.bytes.size() > rest) {
        want.insert(want.end(), oldest.bytes.begin(), oldest.bytes.begin() + rest);
        oldest.bytes.erase(oldest.bytes.begin(), oldest.bytes.begin() + rest);
        expected = 1;
        break;
      }
      want.insert(want.end(), oldest.bytes.begin(), oldest.bytes.end());
      model_.pop_front();
      expected = 1;
      if (want.size() >= wanted) break;
    }
    Expect(result, expected, status);
    Q5_CHECK(got == want.size());
    Q5_CHECK(want.empty() || std::memcmp(buffer, want.data(), want.size()) == 0);
    std::free(buffer);
  }

  void Flush() {
    Expect(FifoFlush(fifo_), 1, status_);
    model_.clear();
  }

  void Lock() {
    if (locks_ >= 8) return;
    Q5_CHECK(FifoLock(fifo_) == 1);
    ++locks_;
  }
  void Unlock() {
    Q5_CHECK(FifoUnlock(fifo_) == 1);
    --locks_;
  }

  void Expect(int result, int want, uint32_t status) {
    Q5_CHECK(result == want);
    status_ = status;
    Q5_CHECK(FifoGetLastError(fifo_, nullptr, 0) == status_);
  }

  void CheckCounters() {
    Q5_CHECK(FifoGetBufferSize(fifo_) == Queued());
    Q5_CHECK(FifoGetCount(fifo_) == model_.size());
    Q5_CHECK(Queued() == 0 || Queued() < capacity_);
    for (unsigned char b : gReferenced) Q5_CHECK(b == 0);
  }

  uint32_t capacity_;
  Fifo fifo_;
  std::deque<Block> model_;  // oldest first
  uint32_t status_ = FIFO_NO_ERROR;
  int locks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  const uint32_t capacities[] = {0, 1, 2, 16, 100, 300, 4096, 12000, 0xFFFFFFFF};
  Checker checker(in.ConsumeBool() ? capacities[in.ConsumeIntegralInRange<int>(0, 8)]
                                   : in.ConsumeIntegralInRange<uint32_t>(0, 1000));
  while (in.remaining_bytes() > 0) checker.Step(in);
  return 0;
}
