/* SPDX-License-Identifier: MIT */
// The FIFO queue: byte blocks in a chained list, newest at the first node and
// oldest at the last, with a byte budget and a re-entrant lock.
//
// Every change of the queue happens under the lock. Copies into a node that is
// not yet linked, and out of one already unlinked, need no lock and are made
// outside it, so the lock is held only for the budget check and the links.
// The byte count, the block count and the status are atomics so that the
// getters may read them without the lock and without a data race.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/chained_list.h"
#include "frame/platform/platform.h"
#include "q5util.h"

struct FifoRecord {
  FifoRecord(std::uint32_t maxBufferSize, ChnListRecord* list) noexcept
      : pList(list), dwMaxBufferSize(maxBufferSize) {}

  ChnListRecord* pList;                          // the blocks; null when it could not be made
  q5::platform::RecursiveLock csLock;            // guards everything below and the list
  const std::uint32_t dwMaxBufferSize;           // capacity in bytes; a queue stays below it
  std::atomic<std::uint32_t> dwBufferSize{0};    // bytes queued
  std::atomic<std::uint32_t> dwLastError{FIFO_NO_ERROR};  // code of the last failure
  std::atomic<std::uint32_t> dwCount{0};         // blocks queued (mirror of the list's count)
};

namespace q5::containers {

// A new empty queue, or null when its record cannot be allocated. When only
// the list cannot be made, the queue is returned without one: it stays empty
// and refuses every block with FIFO_NOT_ENOUGH_MEMORY.
FifoRecord* CreateFifo(std::uint32_t maxBufferSize) noexcept;
// Frees the blocks, the list and the record; takes no lock.
void DestroyFifo(FifoRecord* fifo) noexcept;

// Queues a copy of the block (the pointer itself for size 0). False with the
// cause recorded: FIFO_INVALID_PARAMETER for a null pointer with a size above
// 0, FIFO_FULL when the bytes queued plus size would reach the capacity,
// FIFO_NOT_ENOUGH_MEMORY when the node cannot be allocated (nothing queued).
bool AddItem(FifoRecord& fifo, const void* data, std::uint32_t size) noexcept;

// Takes the oldest block whole into buffer and sets *size to its size. False
// with FIFO_EMPTY when there is none, FIFO_INVALID_PARAMETER when it is larger
// than bufferLen (it stays queued).
bool GetItem(FifoRecord& fifo, void* buffer, std::uint32_t bufferLen,
             std::uint32_t* size) noexcept;

// Gathers up to `wanted` bytes from the oldest blocks on into buffer (which
// holds at least `wanted` bytes), splitting the last block it touches in
// place, and sets *size to the bytes delivered. True when some block was
// consumed in whole or in part; false with FIFO_EMPTY when the queue is empty.
bool GetData(FifoRecord& fifo, std::uint32_t wanted, void* buffer, std::uint32_t* size) noexcept;

// Discards every block; false for a queue without list. The status stays.
bool Flush(FifoRecord& fifo) noexcept;

// Records a failure; callable without the lock.
inline void RecordFailure(FifoRecord& fifo, std::uint32_t code) noexcept {
  fifo.dwLastError.store(code, std::memory_order_relaxed);
}

}  // namespace q5::containers
