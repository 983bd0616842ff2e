/* SPDX-License-Identifier: MIT */
// The states of a queue slot and the steps that change them, shared by the
// group writes (line_queue.cpp) and the settling of lines that a holder
// left when it died (line_settle.cpp).
//
// A slot's state is one 64-bit word. Its low half, on which the slot's
// writer sleeps, holds the status, a mark that the writer may sleep, and a
// generation that every change advances: a compare-and-swap made from a
// state read earlier fails once the slot has moved on, even when it has come
// back to the same status (a whole cycle), and every nudge changes the value
// that a sleeper waits on. The high half holds the process id of the writer
// that owns the slot (0 when free), set in the same step that takes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/platform/platform.h"
#include "frame/platform/posix/path_lock/lock_file.h"

namespace q5::platform::slots {

using State = std::uint64_t;

enum : std::uint32_t {
  kSlotFree = 0,
  kSlotFilling = 1,   // a writer took it and copies its line in
  kSlotReady = 2,     // handed over, waiting for a holder
  kSlotClaimed = 3,   // the lock's holder writes it
  kSlotDone = 4,      // the holder set its result
  kSlotRefused = 5,   // given back to its writer, which writes the line itself
  kSlotOrphaned = 6,  // claimed or being settled by a holder that died
  kSlotSettling = 7,  // the lock's holder settles it from the file
};
inline constexpr std::uint32_t kStatusMask = 7;
inline constexpr std::uint32_t kSleeping = 8;
inline constexpr std::uint32_t kGenerationUnit = 16;

constexpr std::uint32_t StatusOf(State s) { return static_cast<std::uint32_t>(s) & kStatusMask; }
constexpr bool IsSleeping(State s) { return (s & kSleeping) != 0; }
constexpr std::uint32_t OwnerPid(State s) { return static_cast<std::uint32_t>(s >> 32); }
constexpr std::uint32_t Low(State s) { return static_cast<std::uint32_t>(s); }

// The state after a change to `status`: the generation advanced, the owner
// and the sleeping mark kept.
constexpr State Moved(State s, std::uint32_t status) {
  const std::uint32_t low = Low(s);
  const std::uint32_t next =
      ((low & ~(kGenerationUnit - 1)) + kGenerationUnit) | (low & kSleeping) | status;
  return (s & ~State{0xffffffffu}) | next;
}
// The same without the sleeping mark.
constexpr State MovedAwake(State s, std::uint32_t status) {
  return Moved(s, status) & ~State{kSleeping};
}
// A free slot: no owner, nobody asleep on it.
constexpr State Freed(State s) { return MovedAwake(s, kSlotFree) & State{0xffffffffu}; }
// A slot that `pid` has just taken.
constexpr State TakenBy(State s, std::uint32_t pid) {
  return (State{pid} << 32) | Low(MovedAwake(s, kSlotFilling));
}

constexpr std::uint64_t Bit(unsigned i) { return std::uint64_t{1} << i; }

// Moves the slot from `from` to `to` in as many tries as the writer's
// sleeping mark needs; false when it is in another status. `was` gets the
// state that it left.
inline bool Move(Slot& slot, std::uint32_t from, std::uint32_t to, State* was = nullptr) {
  State s = slot.state.load(std::memory_order_acquire);
  while (StatusOf(s) == from) {
    if (slot.state.compare_exchange_weak(s, Moved(s, to), std::memory_order_acq_rel)) {
      if (was != nullptr) *was = s;
      return true;
    }
  }
  return false;
}

// Sets the result of a slot that the caller claimed or settles; true when
// its writer may sleep.
inline bool Finish(Slot& slot, std::uint32_t from, LineStatus status, int error) {
  slot.status = static_cast<std::int16_t>(status);
  slot.error = error;
  State was = 0;
  return Move(slot, from, kSlotDone, &was) && IsSleeping(was);
}

// Gives a claimed line back to its writer; true when it may sleep.
inline bool Refuse(Slot& slot, std::uint32_t from) {
  State was = 0;
  return Move(slot, from, kSlotRefused, &was) && IsSleeping(was);
}

// Puts a line that is being settled back in the queue for a holder.
inline void Requeue(LineQueue& q, unsigned i) {
  Move(q.slots[i], kSlotSettling, kSlotReady);
  q.ready.fetch_or(Bit(i));
}

}  // namespace q5::platform::slots

// The steps of the parties, at which tests stop or kill them.
#ifdef Q5UTIL_TESTING
#define Q5_QUEUE_STEP(step) ::q5::platform::testing::AtQueueStep(::q5::platform::testing::QueueStep::step)
#else
#define Q5_QUEUE_STEP(step) ((void)0)
#endif

namespace q5::platform {

// Settles, as the lock's holder, the lines of `target`'s file (open,
// regular) that a holder took and then died with: from the file's content,
// each is found written whole (done), cut at the file's end (completed, or
// taken back and queued again) or not reached (queued again, to be written
// now). Returns the slots whose writers are to be woken.
std::uint64_t SettleOrphans(LineQueue& q, AppendTarget& target, LineEnd* end) noexcept;

}  // namespace q5::platform
