// SPDX-License-Identifier: MIT
#include "containers/fifo.h"

#include <cstring>
#include <new>

#include "frame/alloc.h"

namespace q5::containers {
namespace {

class Guard {
 public:
  explicit Guard(FifoRecord& fifo) noexcept : lock_(fifo.csLock) { lock_.Lock(); }
  ~Guard() { lock_.Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  platform::RecursiveLock& lock_;
};

// The counters are only written under the lock, so a relaxed read-modify-write
// split into load and store is enough; the atomics only keep the unlocked
// readers race-free.
void Add(std::atomic<std::uint32_t>& counter, std::uint32_t amount) noexcept {
  counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}
void Subtract(std::atomic<std::uint32_t>& counter, std::uint32_t amount) noexcept {
  counter.store(counter.load(std::memory_order_relaxed) - amount, std::memory_order_relaxed);
}

// Nodes taken out of the queue under the lock, freed once it is given back:
// the lock is held no longer than the queue needs it.
class Released {
 public:
  Released() = default;
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  ~Released() {
    while (head_ != nullptr) {
      ChnListNodeRecord* next = head_->pNext;
      FreeNode(head_);
      head_ = next;
    }
  }
  void Add(ChnListNodeRecord* node) noexcept {
    node->pNext = head_;
    head_ = node;
  }

 private:
  ChnListNodeRecord* head_ = nullptr;
};

// Takes the oldest block out of the queue after its bytes were copied.
void DropOldest(FifoRecord& fifo, ChnListNodeRecord* node, Released& released) noexcept {
  Subtract(fifo.dwBufferSize, node->dwSize);
  Subtract(fifo.dwCount, 1);
  Unlink(*fifo.pList, node);
  released.Add(node);
}

ChnListNodeRecord* Oldest(const FifoRecord& fifo) noexcept {
  return fifo.pList != nullptr ? fifo.pList->pLast : nullptr;
}

// Whether a block of `size` bytes fits the budget now; in 64 bits, so that a
// sum beyond the 32-bit range counts as full.
bool Fits(const FifoRecord& fifo, std::uint32_t size) noexcept {
  return std::uint64_t{fifo.dwBufferSize.load(std::memory_order_relaxed)} + size <
         fifo.dwMaxBufferSize;
}

}  // namespace

FifoRecord* CreateFifo(std::uint32_t maxBufferSize) noexcept {
  void* block = MemAlloc(sizeof(FifoRecord));
  if (block == nullptr) return nullptr;
  return new (block) FifoRecord(maxBufferSize, CreateList());
}

void DestroyFifo(FifoRecord* fifo) noexcept {
  if (fifo->pList != nullptr) DestroyList(fifo->pList);
  fifo->~FifoRecord();
  MemFree(fifo);
}

bool AddItem(FifoRecord& fifo, const void* data, std::uint32_t size) noexcept {
  if (data == nullptr && size > 0) {
    RecordFailure(fifo, FIFO_INVALID_PARAMETER);
    return false;
  }
  // A full queue is told without the lock, as an empty one is to consumers.
  if (!Fits(fifo, size)) {
    RecordFailure(fifo, FIFO_FULL);
    return false;
  }
  // The block is copied into its node before the lock is taken: the node is
  // private until it is linked in, so the lock covers only the budget check
  // and the link.
  ChnListNodeRecord* node = fifo.pList != nullptr ? NewNode(data, size) : nullptr;
  {
    Guard guard(fifo);
    if (!Fits(fifo, size)) {
      RecordFailure(fifo, FIFO_FULL);
    } else {
      if (node == nullptr) {
        RecordFailure(fifo, FIFO_NOT_ENOUGH_MEMORY);
        return false;
      }
      LinkBefore(*fifo.pList, nullptr, node);
      Add(fifo.dwBufferSize, size);
      Add(fifo.dwCount, 1);
      return true;
    }
  }
  if (node != nullptr) FreeNode(node);  // refused as full after all
  return false;
}

bool GetItem(FifoRecord& fifo, void* buffer, std::uint32_t bufferLen,
             std::uint32_t* size) noexcept {
  // An empty queue is told without the lock: the count was 0 when it was read,
  // and polling consumers then never hold up the threads that make progress.
  if (fifo.dwCount.load(std::memory_order_acquire) == 0) {
    RecordFailure(fifo, FIFO_EMPTY);
    return false;
  }
  ChnListNodeRecord* node = nullptr;
  {
    Guard guard(fifo);
    node = Oldest(fifo);
    if (node == nullptr) {
      RecordFailure(fifo, FIFO_EMPTY);
      return false;
    }
    if (node->dwSize > bufferLen) {
      RecordFailure(fifo, FIFO_INVALID_PARAMETER);  // the block stays for a larger buffer
      return false;
    }
    Subtract(fifo.dwBufferSize, node->dwSize);
    Subtract(fifo.dwCount, 1);
    Unlink(*fifo.pList, node);
  }
  // Once unlinked the node is this call's alone: copy it out and free it
  // after the lock is given back.
  if (node->dwSize > 0) std::memcpy(buffer, node->pData, node->dwSize);
  *size = node->dwSize;
  FreeNode(node);
  return true;
}

bool GetData(FifoRecord& fifo, std::uint32_t wanted, void* buffer, std::uint32_t* size) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t gathered = 0;
  bool consumed = false;
  Released released;  // destroyed after the guard
  Guard guard(fifo);
  do {
    ChnListNodeRecord* node = Oldest(fifo);
    if (node == nullptr) {
      if (!consumed) RecordFailure(fifo, FIFO_EMPTY);
      break;
    }
    const std::uint32_t room = wanted - gathered;
    consumed = true;
    if (node->dwSize > room) {
      // Take the front of the block; its rest stays queued as the oldest block.
      if (room > 0) std::memcpy(out + gathered, node->pData, room);
      DropFront(*node, room);
      Subtract(fifo.dwBufferSize, room);
      gathered += room;
      break;
    }
    if (node->dwSize > 0) std::memcpy(out + gathered, node->pData, node->dwSize);
    gathered += node->dwSize;
    DropOldest(fifo, node, released);
  } while (gathered < wanted);
  *size = gathered;
  return consumed;
}

bool Flush(FifoRecord& fifo) noexcept {
  Guard guard(fifo);
  if (fifo.pList == nullptr) return false;
  while (fifo.pList->pFirst != nullptr) Delete(*fifo.pList, fifo.pList->pFirst);
  fifo.dwBufferSize.store(0, std::memory_order_relaxed);
  fifo.dwCount.store(0, std::memory_order_relaxed);
  return true;
}

}  // namespace q5::containers
