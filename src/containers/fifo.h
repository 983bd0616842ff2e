/* SPDX-License-Identifier: MIT */
// The FIFO queue: byte blocks with a byte budget and a re-entrant lock.
//
// The blocks are chained list nodes linked through pNext from the oldest to
// the newest, behind a placeholder node. Producers and consumers keep apart
// (the two-lock queue of Michael and Scott): a producer links at the tail
// under the tail lock, a consumer unlinks at the head under the head lock,
// each on its own cache lines. Each end also keeps a running total of the
// blocks and bytes that passed it (blocks << 32 plus bytes, modulo 2^64);
// the queued counts are their difference. A producer raises the tail's total
// after linking and a consumer the head's after unlinking, each under its
// own lock, so a consumer that finds blocks queued finds them linked.
// Blocks are copied in before the tail lock and out after the head lock.
// Each end also keeps the other's total as it last read it, so that a call
// reads the other end's line only when that view says full or empty.
//
// A FifoAddItem or FifoGetItem that finds its end's lock taken does not queue
// up for it: it publishes its call in a slot of that end and waits on its own
// line, and the holder, before it lets go, does the work of every published
// call, one after the other, as if each had taken the lock in turn, and tells
// each its result (the queue's group commit). A lock hand-over and its cache
// lines then cost once per batch instead of once per block. A waiter that is
// not served (the holder let go before it saw it, or holds the queue through
// FifoLock) takes the lock itself; the holder serves no one inside a FifoLock
// section, so that the other threads' calls wait for its FifoUnlock.
//
// FifoLock takes both locks, the tail's first, so that a holder keeps every
// other changing call out across several calls. A full or an empty queue is
// told without a lock only while no thread holds it that way: the status
// shares its word with an epoch that FifoLock and FifoUnlock advance (odd
// while held), and such an answer is recorded only while the epoch is still
// the even one seen before the counts were read; otherwise the call waits
// for the lock like any other.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/chained_list.h"
#include "frame/platform/platform.h"
#include "q5util.h"

struct alignas(64) FifoRecord {
  // One end of the chain: its lock alone on a cache line, which the waiters
  // look at and a lock hand-over moves, and on the next line what the holder
  // writes at every block, together with the totals that the calls answered
  // without a lock read.
  struct alignas(64) End {
    q5::platform::RecursiveLock lock;
    alignas(64) ChnListNodeRecord* node;  // tail: the newest node; head: the placeholder before the oldest
    // Head only: the oldest node, once a consumer unlinked the one before it,
    // so that the placeholder is not written for every block; null when the
    // placeholder's pNext tells it.
    ChnListNodeRecord* next = nullptr;
    std::atomic<std::uint64_t> total{0};  // blocks << 32 plus bytes that passed this end
    // The other end's total as last read under this end's lock; it lags
    // behind that total, so the counts it gives err on the side of the
    // caller waiting (a producer sees more queued, a consumer fewer).
    std::atomic<std::uint64_t> other{0};
  };

  // A call that found its end's lock taken and left its work to the holder:
  // it waits on its own line until the holder did the work for it, or takes
  // the lock itself when the holder let it go first. Lives on the caller's
  // stack; the holder touches it no more once it stored `done`.
  struct Waiter {
    ChnListNodeRecord* node;  // producer: the node to link; consumer: the node taken
    std::uint32_t size;       // producer: the block's size; consumer: the buffer's length in, the block's size out
    bool placeholder;         // consumer: the node taken became the placeholder
    std::atomic<std::uint32_t> done{0};  // 0 while waiting; then 1 or the failure's code
  };
  // Where the waiters of one end are published, one per slot, so that the
  // holder reads them side by side rather than one through the other. A
  // call that finds every slot taken waits for the lock.
  static constexpr unsigned kWaiterSlots = 32;
  using Waiting = std::atomic<Waiter*>[kWaiterSlots];

  FifoRecord(std::uint32_t maxBufferSize, ChnListNodeRecord* placeholder, void* allocation) noexcept
      : hasChain(placeholder != nullptr), dwMaxBufferSize(maxBufferSize), block(allocation) {
    tail.node = head.node = placeholder;
  }

  // Nodes kept for reuse: a consumer leaves a spent node here and a producer
  // of a block of about its room takes it, so that the two do not meet in
  // the allocator. At most kSpares nodes, each of at most 1/kSpares of the
  // capacity, so that a drained queue keeps no more than its budget.
  static constexpr unsigned kSpares = 8;

  End tail;
  End head;
  // The calls waiting for each end's holder.
  alignas(64) Waiting adding = {};
  alignas(64) Waiting taking = {};
  alignas(64) std::atomic<ChnListNodeRecord*> spares[kSpares] = {};
  alignas(64) std::atomic<std::uint64_t> gate{FIFO_NO_ERROR};  // epoch << 32 | status code
  const bool hasChain;  // false when the placeholder could not be allocated
  const std::uint32_t dwMaxBufferSize;  // capacity in bytes; a queue stays below it
  std::uint32_t holdDepth = 0;          // FifoLock depth, touched by the holder only
  void* const block;                    // the allocation that holds this record
};

static_assert(sizeof(FifoRecord::End) == 128, "one end: its lock's line and its chain's line");

namespace q5::containers {

// A new empty queue, or null when its record cannot be allocated. When only
// the placeholder cannot be made, the queue is returned without a chain: it
// stays empty and refuses every block with FIFO_NOT_ENOUGH_MEMORY.
FifoRecord* CreateFifo(std::uint32_t maxBufferSize) noexcept;
// Frees the blocks and the record; takes no lock.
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

// Gathers up to `wanted` bytes from the oldest blocks on into buffer,
// splitting the last block it touches in place, and sets *size to the bytes
// delivered. True when some block was consumed in whole or in part; false
// with FIFO_EMPTY when the queue is empty, FIFO_INVALID_PARAMETER when
// bufferLen is below wanted (nothing taken; told before the lock, also while
// another thread holds the queue).
bool GetData(FifoRecord& fifo, std::uint32_t wanted, void* buffer, std::uint32_t bufferLen,
             std::uint32_t* size) noexcept;

// Discards every block; false for a queue without chain. The status stays.
bool Flush(FifoRecord& fifo) noexcept;

// FifoLock and FifoUnlock: both ends, re-entrantly.
void Hold(FifoRecord& fifo) noexcept;
void Release(FifoRecord& fifo) noexcept;

// The getters, without a lock. The counts (blocks << 32 | bytes) are those
// of one moment.
std::uint64_t QueuedCounts(const FifoRecord& fifo) noexcept;
inline std::uint32_t QueuedBlocks(const FifoRecord& fifo) noexcept {
  return static_cast<std::uint32_t>(QueuedCounts(fifo) >> 32);
}
inline std::uint32_t QueuedBytes(const FifoRecord& fifo) noexcept {
  return static_cast<std::uint32_t>(QueuedCounts(fifo));
}
inline std::uint32_t LastStatus(const FifoRecord& fifo) noexcept {
  return static_cast<std::uint32_t>(fifo.gate.load(std::memory_order_relaxed));
}

// The steps of a call handed to the holder of its end (FifoAddItem and
// FifoGetItem), where a test build can stop a thread.
enum class HandOffStep {
  kLocked,      // the call holds its end's lock, no waiter served yet
  kHandedOver,  // the call is published for the holder, not yet waiting
  kCollected,   // the holder took a waiter off its slot, not yet served
};

}  // namespace q5::containers

#ifdef Q5UTIL_TESTING
namespace q5::testing {
// Calls pause(context) on this thread once, at the next full or empty answer
// decided without a lock, between the decision and its record; null disarms.
void PauseBeforeUnlockedRecord(void (*pause)(void*), void* context) noexcept;
// Calls pause(context) on this thread once, when it next reaches `step`;
// null disarms.
void PauseAtHandOff(containers::HandOffStep step, void (*pause)(void*), void* context) noexcept;
}  // namespace q5::testing
#endif
