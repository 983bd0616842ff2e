// SPDX-License-Identifier: MIT
#include "containers/fifo.h"

#include <cstddef>
#include <cstring>
#include <chrono>
#include <new>

#include "frame/alloc.h"

namespace q5::containers {
namespace {

constexpr std::uint64_t kOneBlock = std::uint64_t{1} << 32;  // in the totals and counts
constexpr std::uint64_t kOneEpoch = std::uint64_t{1} << 32;  // in FifoRecord::gate
constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;  // bytes in counts, status in gate

std::uint32_t Blocks(std::uint64_t counts) noexcept {
  return static_cast<std::uint32_t>(counts >> 32);
}
std::uint32_t Epoch(std::uint64_t gate) noexcept { return static_cast<std::uint32_t>(gate >> 32); }
bool Held(std::uint64_t gate) noexcept { return (Epoch(gate) & 1) != 0; }

struct Adopt {};  // a Guard for a lock already taken

class Guard {
 public:
  explicit Guard(platform::RecursiveLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
  Guard(platform::RecursiveLock& lock, Adopt) noexcept : lock_(lock) {}
  ~Guard() { lock_.Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  platform::RecursiveLock& lock_;
};

// The counts of the blocks between the two totals. The totals only grow and
// the bytes queued stay below 2^32, so their difference carries no borrow
// from the bytes into the blocks.
std::uint64_t Between(std::uint64_t added, std::uint64_t taken) noexcept { return added - taken; }

// Counts read from both totals, one of which may move meanwhile.
//
// For a consumer: the head's total first. The counts are then not less than
// those of the moment the tail's total was read, so "empty" held then.
std::uint64_t CountsToTake(const FifoRecord& fifo) noexcept {
  const std::uint64_t taken = fifo.head.total.load(std::memory_order_acquire);
  return Between(fifo.tail.total.load(std::memory_order_acquire), taken);
}
// For a producer: the tail's total first. The counts are then not more than
// those of the moment the head's total was read, so "full" held then (below
// 0, when consumers took blocks queued after the first read, they count as
// 0).
std::uint64_t CountsToAdd(const FifoRecord& fifo) noexcept {
  const std::uint64_t added = fifo.tail.total.load(std::memory_order_acquire);
  const std::uint64_t counts = Between(added, fifo.head.total.load(std::memory_order_acquire));
  return static_cast<std::int64_t>(counts) < 0 ? 0 : counts;
}

// The counts as a producer's view gives them: the tail's total against the
// head's as last read under the tail lock, which lags, so they are not less
// than the counts of the moment the view was read (below 0 without the lock,
// when the view was refreshed after the tail's total was read: 0).
std::uint64_t ViewToAdd(const FifoRecord& fifo) noexcept {
  const std::uint64_t added = fifo.tail.total.load(std::memory_order_acquire);
  const std::uint64_t counts = Between(added, fifo.tail.other.load(std::memory_order_relaxed));
  return static_cast<std::int64_t>(counts) < 0 ? 0 : counts;
}
// The counts as a consumer's view gives them: the tail's total as last read
// under the head lock against the head's, not more than the counts of the
// moment the view was read, or, without the lock, of the moment the head's
// total was read.
std::uint64_t ViewToTake(const FifoRecord& fifo) noexcept {
  const std::uint64_t taken = fifo.head.total.load(std::memory_order_acquire);
  return Between(fifo.head.other.load(std::memory_order_relaxed), taken);
}

// Adds to the total of an end, under its lock.
void Count(FifoRecord::End& end, std::uint64_t amount) noexcept {
  end.total.store(end.total.load(std::memory_order_relaxed) + amount, std::memory_order_release);
}

// Whether a block of `size` bytes fits beside the bytes of `counts`; in 64
// bits, so that a sum beyond the 32-bit range counts as full.
bool Fits(const FifoRecord& fifo, std::uint64_t counts, std::uint32_t size) noexcept {
  return (counts & kLow32) + size < fifo.dwMaxBufferSize;
}

// Records a failure, under either lock or, for a refused buffer length in
// GetData, without one. The epoch is kept as it is; an unlocked answer may
// change the status beside it.
void Record(FifoRecord& fifo, std::uint32_t code) noexcept {
  std::uint64_t gate = fifo.gate.load(std::memory_order_relaxed);
  while (static_cast<std::uint32_t>(gate) != code &&
         !fifo.gate.compare_exchange_weak(gate, (gate & ~kLow32) | code,
                                          std::memory_order_relaxed)) {
  }
}

// Records a failure decided without a lock on totals read (with acquire)
// after `seen`, a gate without holder. Succeeds only while the epoch is still
// the one in `seen`: then no FifoLock section began before the totals were
// read, nor before the status is written. (A total changed inside a section
// is released after the epoch that opened it, so a read of it makes the gate
// read below see that epoch.) False when one did; the caller then decides
// again under the lock.
#ifdef Q5UTIL_TESTING
thread_local void (*tPause)(void*) = nullptr;
thread_local void* tPauseContext = nullptr;
thread_local void (*tStepPause)(void*) = nullptr;
thread_local void* tStepContext = nullptr;
thread_local HandOffStep tStep = HandOffStep::kLocked;
#endif

void AtStep([[maybe_unused]] HandOffStep step) noexcept {
#ifdef Q5UTIL_TESTING
  if (tStepPause != nullptr && tStep == step) {
    void (*pause)(void*) = tStepPause;
    tStepPause = nullptr;
    pause(tStepContext);
  }
#endif
}

bool RecordUnheld(FifoRecord& fifo, std::uint64_t seen, std::uint32_t code) noexcept {
#ifdef Q5UTIL_TESTING
  if (tPause != nullptr) {
    void (*pause)(void*) = tPause;
    tPause = nullptr;
    pause(tPauseContext);
  }
#endif
  std::uint64_t gate = fifo.gate.load(std::memory_order_relaxed);
  for (;;) {
    if (Epoch(gate) != Epoch(seen)) return false;
    if (static_cast<std::uint32_t>(gate) == code) return true;  // nothing to write
    if (fifo.gate.compare_exchange_weak(gate, (gate & ~kLow32) | code,
                                        std::memory_order_relaxed)) {
      return true;
    }
  }
}

// Whether a block of `size` bytes fits, without a lock: from the producer's
// view, and from both totals only when the view says no.
bool FitsNow(const FifoRecord& fifo, std::uint32_t size) noexcept {
  return Fits(fifo, ViewToAdd(fifo), size) || Fits(fifo, CountsToAdd(fifo), size);
}

// A full queue (for a block of `size` bytes) or an empty one, told without
// a lock; false when it is not so or when a FifoLock section is open. The
// gate is read only once the view says full or empty, so that calls which
// go on to the lock leave its cache line alone; the answer itself comes from
// totals read after the gate.
bool ToldFull(FifoRecord& fifo, std::uint32_t size) noexcept {
  if (Fits(fifo, ViewToAdd(fifo), size)) return false;
  const std::uint64_t seen = fifo.gate.load(std::memory_order_acquire);
  return !Held(seen) && !Fits(fifo, CountsToAdd(fifo), size) && RecordUnheld(fifo, seen, FIFO_FULL);
}
bool ToldEmpty(FifoRecord& fifo) noexcept {
  if (Blocks(ViewToTake(fifo)) > 0) return false;
  const std::uint64_t seen = fifo.gate.load(std::memory_order_acquire);
  return !Held(seen) && Blocks(CountsToTake(fifo)) == 0 && RecordUnheld(fifo, seen, FIFO_EMPTY);
}

// The counts under the tail lock, for a block of `size` bytes: from the
// view while the block fits that way, else exact, the view refreshed.
std::uint64_t CountsUnderTail(FifoRecord& fifo, std::uint32_t size) noexcept {
  const std::uint64_t added = fifo.tail.total.load(std::memory_order_relaxed);
  std::uint64_t counts = Between(added, fifo.tail.other.load(std::memory_order_relaxed));
  if (Fits(fifo, counts, size)) return counts;
  const std::uint64_t taken = fifo.head.total.load(std::memory_order_acquire);
  fifo.tail.other.store(taken, std::memory_order_relaxed);
  return Between(added, taken);
}
// The counts under the head lock: from the view while it shows at least
// `blocks` blocks, else exact, the view refreshed.
std::uint64_t CountsUnderHead(FifoRecord& fifo, std::uint32_t blocks) noexcept {
  const std::uint64_t taken = fifo.head.total.load(std::memory_order_relaxed);
  const std::uint64_t counts = Between(fifo.head.other.load(std::memory_order_relaxed), taken);
  if (Blocks(counts) >= blocks) return counts;
  const std::uint64_t added = fifo.tail.total.load(std::memory_order_acquire);
  fifo.head.other.store(added, std::memory_order_relaxed);
  return Between(added, taken);
}

// Takes the lock for a call that may be answered without it. While the lock
// is busy the answer is tried again between attempts, so that of the many
// consumers that saw one block only the one that gets it waits for the lock,
// and the rest give up as soon as the queue is empty again (producers alike
// on a full queue). True with the lock taken; false when answered.
template <class Answered>
bool TakeUnless(platform::RecursiveLock& lock, Answered answered) noexcept {
  // Pauses between attempts: 1, 2, then 4. Short, since sections last a few
  // hundred nanoseconds and a lock left free between attempts is time lost.
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    if (lock.TryLock()) return true;
    if (answered()) return false;
    for (int i = 0, pauses = round < 2 ? 1 << round : 4; i < pauses; ++i) platform::SpinPause();
  }
  lock.Lock();
  return true;
}

void FreeChain(ChnListNodeRecord* node) noexcept {
  while (node != nullptr) {
    ChnListNodeRecord* next = node->pNext;
    FreeNode(node);
    node = next;
  }
}

// Whether a spare node of `room` bytes takes a block of `size` bytes without
// wasting more than a quarter of itself.
bool Suits(std::uint32_t room, std::uint32_t size) noexcept {
  return size <= room && room - size <= room / 4;
}

// A spare node for a block of `size` bytes (above 0), or null. A spare that
// does not suit is put back, or freed when its slot was filled meanwhile.
ChnListNodeRecord* TakeSpare(FifoRecord& fifo, std::uint32_t size) noexcept {
  for (std::atomic<ChnListNodeRecord*>& slot : fifo.spares) {
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    ChnListNodeRecord* node = slot.exchange(nullptr, std::memory_order_acquire);
    if (node == nullptr) continue;
    if (Suits(CopyRoom(*node), size)) return node;
    ChnListNodeRecord* empty = nullptr;
    if (!slot.compare_exchange_strong(empty, node, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      FreeNode(node);
    }
    return nullptr;
  }
  return nullptr;
}

// Spares are kept for blocks of at least this many bytes. Smaller ones the
// allocator's per-thread caches serve without a shared line, which the spare
// slots would add.
constexpr std::uint32_t kSpareMinRoom = 1024;

// A node holding a copy of the block: a spare refilled, else a new one.
ChnListNodeRecord* MakeNode(FifoRecord& fifo, const void* data, std::uint32_t size) noexcept {
  if (size >= kSpareMinRoom) {
    if (ChnListNodeRecord* node = TakeSpare(fifo, size)) {
      RefillNode(*node, data, size);
      return node;
    }
  }
  return NewNode(data, size);
}

// A node done with: kept as a spare when there is a free slot and its room
// is within a spare's share of the budget, else freed.
void Recycle(FifoRecord& fifo, ChnListNodeRecord* node) noexcept {
  const std::uint32_t room = CopyRoom(*node);
  if (room >= kSpareMinRoom && room <= fifo.dwMaxBufferSize / FifoRecord::kSpares) {
    for (std::atomic<ChnListNodeRecord*>& slot : fifo.spares) {
      if (slot.load(std::memory_order_relaxed) != nullptr) continue;
      ChnListNodeRecord* empty = nullptr;
      if (slot.compare_exchange_strong(empty, node, std::memory_order_release,
                                       std::memory_order_relaxed)) {
        return;
      }
    }
  }
  FreeNode(node);
}

void FreeSpares(FifoRecord& fifo) noexcept {
  for (std::atomic<ChnListNodeRecord*>& slot : fifo.spares) {
    if (ChnListNodeRecord* node = slot.exchange(nullptr, std::memory_order_acquire)) {
      FreeNode(node);
    }
  }
}

// Nodes taken out under a lock, recycled once it is given back.
class Spent {
 public:
  explicit Spent(FifoRecord& fifo) noexcept : fifo_(fifo) {}
  Spent(const Spent&) = delete;
  Spent& operator=(const Spent&) = delete;
  ~Spent() {
    while (head_ != nullptr) {
      ChnListNodeRecord* next = head_->pNext;
      Recycle(fifo_, head_);
      head_ = next;
    }
  }
  void Add(ChnListNodeRecord* node) noexcept {
    node->pNext = head_;
    head_ = node;
  }

 private:
  FifoRecord& fifo_;
  ChnListNodeRecord* head_ = nullptr;
};

// A placeholder is done with by two calls: the one that took its block, once
// the bytes are copied out, and the one that moves the placeholder past it.
// Whichever comes second frees it; true for that one.
bool LetGo(ChnListNodeRecord* placeholder) noexcept {
  return placeholder->dwLetGo.fetch_add(1, std::memory_order_acq_rel) == 1;
}

// The oldest node, under the head lock (null when there is none).
ChnListNodeRecord* Oldest(const FifoRecord& fifo) noexcept {
  return fifo.head.next != nullptr ? fifo.head.next : fifo.head.node->pNext;
}

// Moves the placeholder on to the oldest block, under the head lock, which is
// thereby taken out of the queue; the old placeholder goes to `spent` when
// this is the second call to let go of it.
void AdvanceHead(FifoRecord& fifo, Spent& spent) noexcept {
  ChnListNodeRecord* before = fifo.head.node;
  ChnListNodeRecord* oldest = Oldest(fifo);
  Count(fifo.head, kOneBlock + oldest->dwSize);
  fifo.head.node = oldest;
  fifo.head.next = nullptr;
  if (LetGo(before)) spent.Add(before);
}

// Links a copied node at the tail, under the tail lock, when it fits the
// budget: 1, or FIFO_FULL recorded. Consumers only lower the bytes meanwhile,
// so a block that fits now still fits when it is counted.
std::uint32_t Link(FifoRecord& fifo, ChnListNodeRecord* node, std::uint32_t size) noexcept {
  if (!Fits(fifo, CountsUnderTail(fifo, size), size)) {
    Record(fifo, FIFO_FULL);
    return FIFO_FULL;
  }
  fifo.tail.node->pNext = node;
  fifo.tail.node = node;
  Count(fifo.tail, kOneBlock + size);  // publishes the link
  return 1;
}

// Takes the oldest block for a consumer, under the head lock, into
// waiter.node, .size and .placeholder: 1, or the
// failure recorded (FIFO_EMPTY, FIFO_INVALID_PARAMETER when it is larger than
// the buffer, waiter.size; it stays for a larger one). The node's bytes are
// the waiter's to copy out.
std::uint32_t Take(FifoRecord& fifo, FifoRecord::Waiter& waiter, Spent& spent) noexcept {
  // Two blocks tell whether the oldest is the newest.
  const std::uint64_t counts = CountsUnderHead(fifo, 2);
  std::uint32_t code = 1;
  if (Blocks(counts) == 0) {
    code = FIFO_EMPTY;
  } else {
    ChnListNodeRecord* taken = Oldest(fifo);
    if (taken->dwSize > waiter.size) {
      code = FIFO_INVALID_PARAMETER;
    } else {
      waiter.node = taken;
      waiter.size = taken->dwSize;
      if (Blocks(counts) > 1) {
        // A newer block is linked behind it, so no producer writes its link
        // any more: it leaves the chain and is this call's alone.
        fifo.head.next = taken->pNext;
        Count(fifo.head, kOneBlock + taken->dwSize);
      } else {
        // Perhaps the newest, which a producer may be linking to: it becomes
        // the placeholder, shared with the call that will move past it.
        AdvanceHead(fifo, spent);
        waiter.placeholder = true;
      }
    }
  }
  if (code != 1) Record(fifo, code);
  return code;
}

// How often a holder looks at the waiters anew before it lets go of its end;
// the ones that arrive later take the lock themselves.
constexpr int kServeRounds = 2;

// Serves every waiter published on `waiting` with serve(waiter), which
// returns its result, and tells it the result; under the end's lock, outside
// a FifoLock section. Only the holder empties a slot, so a plain store does.
template <class Serve>
void ServeWaiting(FifoRecord::Waiting& waiting, Serve serve) noexcept {
  for (int round = 0; round < kServeRounds; ++round) {
    bool found = false;
    for (std::atomic<FifoRecord::Waiter*>& slot : waiting) {
      FifoRecord::Waiter* waiter = slot.load(std::memory_order_acquire);
      if (waiter == nullptr) continue;
      slot.store(nullptr, std::memory_order_relaxed);
      found = true;
      AtStep(HandOffStep::kCollected);
      waiter->done.store(serve(*waiter), std::memory_order_release);  // it may leave now
    }
    if (!found) return;
  }
}

// Links the nodes of the waiting producers.
void ServeAdders(FifoRecord& fifo) noexcept {
  ServeWaiting(fifo.adding, [&](FifoRecord::Waiter& waiter) {
    return Link(fifo, waiter.node, waiter.size);
  });
}

// Takes blocks for the waiting consumers.
void ServeTakers(FifoRecord& fifo, Spent& spent) noexcept {
  ServeWaiting(fifo.taking, [&](FifoRecord::Waiter& waiter) { return Take(fifo, waiter, spent); });
}

// Publishes the call in a free slot, looked for from one that the address of
// its record picks, so that threads start apart; false when all are taken.
bool Publish(FifoRecord::Waiting& waiting, FifoRecord::Waiter& self) noexcept {
  const auto mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&self)) *
                     0x9E3779B97F4A7C15u;
  const auto first = static_cast<unsigned>(mixed >> 32);
  for (unsigned i = 0; i < FifoRecord::kWaiterSlots; ++i) {
    std::atomic<FifoRecord::Waiter*>& slot = waiting[(first + i) % FifoRecord::kWaiterSlots];
    FifoRecord::Waiter* empty = nullptr;
    if (slot.load(std::memory_order_relaxed) == nullptr &&
        slot.compare_exchange_strong(empty, &self, std::memory_order_release,
                                     std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Publishes a call for the holder of `lock` and waits until the holder did
// its work (true) or until this call has the lock itself (false), which
// happens when the holder let go before it saw the call, or when no slot was
// free. The waiter spins on its own line and looks at the lock, the holder's
// busiest line, only after 1 µs, then 2, 4, ...: a holder serves its waiters
// in a few microseconds, and a lock that is free while calls wait is rare.
// Once it has waited about as long as a sleep and a wake-up cost, its holder
// has lost its processor or keeps the queue held, and the waiter sleeps on
// the lock.
bool Handed(FifoRecord::Waiting& waiting, platform::RecursiveLock& lock,
            FifoRecord::Waiter& self) noexcept {
  if (!Publish(waiting, self)) {
    lock.Lock();
    return false;
  }
  AtStep(HandOffStep::kHandedOver);
  using Clock = std::chrono::steady_clock;
  constexpr auto kFirstLook = std::chrono::microseconds(1);
  constexpr auto kSleepAfter = std::chrono::microseconds(32);
  constexpr int kPausesPerClock = 8;
  const Clock::time_point start = Clock::now();
  auto look = kFirstLook;
  for (;;) {
    for (int i = 0; i < kPausesPerClock; ++i) {
      if (self.done.load(std::memory_order_acquire) != 0) return true;
      platform::SpinPause();
    }
    const auto waited = Clock::now() - start;
    if (waited < look) continue;
    if (lock.TryLock()) break;
    if (waited >= kSleepAfter) {
      lock.Lock();
      break;
    }
    look *= 2;
  }
  if (self.done.load(std::memory_order_acquire) == 0) return false;
  lock.Unlock();
  return true;
}

// How a call came to its end's work.
enum class Turn {
  kLocked,  // it holds the end's lock
  kServed,  // the holder did its work
};

// Takes the lock of an end at once, or hands the call to the lock's holder:
// a call that queued up for the lock would add one more hand-over of the
// lock and its line to the holder's work, where the holder serves it within
// its own hold.
Turn TakeOrHand(platform::RecursiveLock& lock, FifoRecord::Waiting& waiting,
                FifoRecord::Waiter& self) noexcept {
  if (lock.TryLock()) return Turn::kLocked;
  return Handed(waiting, lock, self) ? Turn::kServed : Turn::kLocked;
}

}  // namespace

FifoRecord* CreateFifo(std::uint32_t maxBufferSize) noexcept {
  void* block = MemAlloc(sizeof(FifoRecord) + alignof(FifoRecord));
  if (block == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  void* at = reinterpret_cast<void*>((address + alignof(FifoRecord) - 1) &
                                     ~std::uintptr_t{alignof(FifoRecord) - 1});
  ChnListNodeRecord* placeholder = NewNode(nullptr, 0);
  if (placeholder != nullptr) placeholder->dwLetGo.store(1, std::memory_order_relaxed);  // no bytes to copy
  return new (at) FifoRecord(maxBufferSize, placeholder, block);
}

void DestroyFifo(FifoRecord* fifo) noexcept {
  if (fifo->hasChain) {
    ChnListNodeRecord* oldest = Oldest(*fifo);
    FreeNode(fifo->head.node);
    FreeChain(oldest);
  }
  FreeSpares(*fifo);
  void* block = fifo->block;
  fifo->~FifoRecord();
  MemFree(block);
}

bool AddItem(FifoRecord& fifo, const void* data, std::uint32_t size) noexcept {
  const bool invalid = data == nullptr && size > 0;
  // A full queue is told at once unless a FifoLock section is open.
  if (!invalid && ToldFull(fifo, size)) return false;
  // The node is private until it is linked: copy into it before the lock. A
  // block that does not fit now (the queue is held) is read only once it
  // fits, under the lock.
  const bool copyFirst = !invalid && fifo.hasChain && FitsNow(fifo, size);
  ChnListNodeRecord* node = copyFirst ? MakeNode(fifo, data, size) : nullptr;
  std::uint32_t code;
  if (node != nullptr) {
    // A copied block is linked by whoever holds the tail: this call when it
    // gets the lock at once, else the holder, to whom it hands the node.
    FifoRecord::Waiter self{node, size, false, {0}};
    switch (TakeOrHand(fifo.tail.lock, fifo.adding, self)) {
      case Turn::kServed:
        break;
      case Turn::kLocked: {
        Guard guard(fifo.tail.lock, Adopt{});
        AtStep(HandOffStep::kLocked);
        // Outside a FifoLock section the holder links the waiting nodes too,
        // this call's own among them when it was handed over.
        if (fifo.holdDepth == 0) ServeAdders(fifo);
        if (self.done.load(std::memory_order_relaxed) == 0) {
          self.done.store(Link(fifo, node, size), std::memory_order_relaxed);
        }
        break;
      }
    }
    if (self.done.load(std::memory_order_acquire) == 1) return true;
    Recycle(fifo, node);
    return false;
  }
  if (invalid) {
    fifo.tail.lock.Lock();
  } else if (!TakeUnless(fifo.tail.lock, [&] { return ToldFull(fifo, size); })) {
    return false;
  }
  {
    Guard guard(fifo.tail.lock, Adopt{});
    if (invalid) {
      code = FIFO_INVALID_PARAMETER;
    } else if (!Fits(fifo, CountsUnderTail(fifo, size), size)) {
      code = FIFO_FULL;
    } else {
      // A node that failed before the lock is not tried again.
      if (!copyFirst && fifo.hasChain) node = MakeNode(fifo, data, size);
      if (node != nullptr) return Link(fifo, node, size) == 1;
      code = FIFO_NOT_ENOUGH_MEMORY;
    }
    Record(fifo, code);
  }
  return false;
}

bool GetItem(FifoRecord& fifo, void* buffer, std::uint32_t bufferLen,
             std::uint32_t* size) noexcept {
  // An empty queue is told at once unless a FifoLock section is open: polling
  // consumers then never hold up the threads that make progress.
  if (ToldEmpty(fifo)) return false;
  FifoRecord::Waiter self{nullptr, bufferLen, false, {0}};
  {
    Spent spent(fifo);  // recycled after the guard
    switch (TakeOrHand(fifo.head.lock, fifo.taking, self)) {
      case Turn::kServed:
        break;
      case Turn::kLocked: {
        Guard guard(fifo.head.lock, Adopt{});
        AtStep(HandOffStep::kLocked);
        if (fifo.holdDepth == 0) ServeTakers(fifo, spent);
        if (self.done.load(std::memory_order_relaxed) == 0) {
          self.done.store(Take(fifo, self, spent), std::memory_order_relaxed);
        }
        break;
      }
    }
  }
  if (self.done.load(std::memory_order_acquire) != 1) return false;
  ChnListNodeRecord* taken = self.node;  // its bytes are copied out after the lock
  *size = self.size;
  if (*size > 0) std::memcpy(buffer, taken->pData, *size);
  if (!self.placeholder || LetGo(taken)) Recycle(fifo, taken);
  return true;
}

bool GetData(FifoRecord& fifo, std::uint32_t wanted, void* buffer, std::uint32_t bufferLen,
             std::uint32_t* size) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t gathered = 0;
  bool consumed = false;
  // A buffer too short for what is asked reads nothing of the queue: it is
  // refused before the lock, also while the queue is held.
  if (bufferLen < wanted) {
    Record(fifo, FIFO_INVALID_PARAMETER);
    return false;
  }
  Spent spent(fifo);  // recycled after the guard
  Guard guard(fifo.head.lock);
  do {
    if (Blocks(CountsUnderHead(fifo, 1)) == 0) {
      if (!consumed) Record(fifo, FIFO_EMPTY);
      break;
    }
    ChnListNodeRecord* oldest = Oldest(fifo);
    const std::uint32_t room = wanted - gathered;
    consumed = true;
    if (oldest->dwSize > room) {
      // Take the front of the block; its rest stays queued as the oldest block.
      if (room > 0) std::memcpy(out + gathered, oldest->pData, room);
      DropFront(*oldest, room);
      Count(fifo.head, room);
      gathered += room;
      break;
    }
    if (oldest->dwSize > 0) std::memcpy(out + gathered, oldest->pData, oldest->dwSize);
    gathered += oldest->dwSize;
    AdvanceHead(fifo, spent);
    LetGo(oldest);  // copied: the next call to move past it frees it
  } while (gathered < wanted);
  *size = gathered;
  return consumed;
}

bool Flush(FifoRecord& fifo) noexcept {
  ChnListNodeRecord* chain = nullptr;
  {
    Guard tail(fifo.tail.lock);
    Guard head(fifo.head.lock);
    if (!fifo.hasChain) return false;
    chain = Oldest(fifo);
    fifo.head.node->pNext = nullptr;
    fifo.head.next = nullptr;
    fifo.tail.node = fifo.head.node;
    // The head's view first: whoever reads the new total then reads a view
    // not behind it.
    const std::uint64_t added = fifo.tail.total.load(std::memory_order_relaxed);
    fifo.head.other.store(added, std::memory_order_relaxed);
    fifo.tail.other.store(added, std::memory_order_relaxed);
    fifo.head.total.store(added, std::memory_order_release);
  }
  FreeChain(chain);
  FreeSpares(fifo);
  return true;
}

std::uint64_t QueuedCounts(const FifoRecord& fifo) noexcept {
  // The tail's total read between two equal reads of the head's: the counts
  // of the moment it was read.
  std::uint64_t taken = fifo.head.total.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t added = fifo.tail.total.load(std::memory_order_acquire);
    const std::uint64_t again = fifo.head.total.load(std::memory_order_acquire);
    if (again == taken) return Between(added, taken);
    taken = again;
  }
}

void Hold(FifoRecord& fifo) noexcept {
  fifo.tail.lock.Lock();
  fifo.head.lock.Lock();
  if (fifo.holdDepth++ == 0) fifo.gate.fetch_add(kOneEpoch, std::memory_order_acq_rel);
}

void Release(FifoRecord& fifo) noexcept {
  if (--fifo.holdDepth == 0) fifo.gate.fetch_add(kOneEpoch, std::memory_order_release);
  fifo.head.lock.Unlock();
  fifo.tail.lock.Unlock();
}

}  // namespace q5::containers

#ifdef Q5UTIL_TESTING
namespace q5::testing {
void PauseBeforeUnlockedRecord(void (*pause)(void*), void* context) noexcept {
  containers::tPause = pause;
  containers::tPauseContext = context;
}

void PauseAtHandOff(containers::HandOffStep step, void (*pause)(void*), void* context) noexcept {
  containers::tStep = step;
  containers::tStepPause = pause;
  containers::tStepContext = context;
}
}  // namespace q5::testing
#endif
