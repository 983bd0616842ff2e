// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {

// A re-entrant lock over one word. The sections it guards are a few pointer
// moves, so a waiter first spins on the word, reading it only, with a short
// pause between reads (a longer one leaves the word free while the waiters
// pause); then it gives its processor away a few times, for a holder that
// was preempted; only then does it sleep in the kernel (a futex, through
// std::atomic::wait). The holder pays for a wake-up only when a waiter may
// sleep.
//
// word: 0 free, 1 held, 2 held and a waiter may be asleep. The owner and the
// depth are written only by the holder; the owner is read by every locker to
// tell re-entry, which is sound because only this thread can have stored its
// own identity.
struct State {
  std::atomic<std::uint32_t> word;
  unsigned depth;                  // times the holder has locked
  std::atomic<const void*> owner;  // identity of the holding thread, null when free
};
static_assert(sizeof(State) <= 16 && alignof(State) <= 8);

State* StateOf(unsigned char* storage) { return std::launder(reinterpret_cast<State*>(storage)); }

// A distinct address per live thread.
const void* Self() noexcept {
  static thread_local const char identity = 0;
  return &identity;
}

constexpr int kSpinRounds = 250;  // pauses per round: 1, 2, then 4; about 1000 in all
constexpr int kYieldRounds = 8;

bool TryTake(std::atomic<std::uint32_t>& word) noexcept {
  std::uint32_t expected = 0;
  return word.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                      std::memory_order_relaxed);
}

void TakeContended(std::atomic<std::uint32_t>& word) noexcept {
  for (int round = 0; round < kSpinRounds + kYieldRounds; ++round) {
    if (round < kSpinRounds) {
      for (int i = 0, pauses = round < 2 ? 1 << round : 4; i < pauses; ++i) SpinPause();
    } else {
      std::this_thread::yield();
    }
    if (word.load(std::memory_order_relaxed) == 0 && TryTake(word)) return;
  }
  // Sleep until the word is given back; marking it 2 tells the holder to
  // wake a sleeper, and whoever takes it this way keeps the mark, since more
  // sleepers may be waiting.
  while (word.exchange(2, std::memory_order_acquire) != 0) word.wait(2, std::memory_order_relaxed);
}

}  // namespace

RecursiveLock::RecursiveLock() noexcept {
  State* state = new (storage_) State;
  state->word.store(0, std::memory_order_relaxed);
  state->owner.store(nullptr, std::memory_order_relaxed);
  state->depth = 0;
}

RecursiveLock::~RecursiveLock() { StateOf(storage_)->~State(); }

void RecursiveLock::Lock() noexcept {
  State* state = StateOf(storage_);
  const void* self = Self();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->depth;
    return;
  }
  if (!TryTake(state->word)) TakeContended(state->word);
  state->owner.store(self, std::memory_order_relaxed);
  state->depth = 1;
}

bool RecursiveLock::TryLock() noexcept {
  State* state = StateOf(storage_);
  const void* self = Self();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->depth;
    return true;
  }
  if (state->word.load(std::memory_order_relaxed) != 0 || !TryTake(state->word)) return false;
  state->owner.store(self, std::memory_order_relaxed);
  state->depth = 1;
  return true;
}

void RecursiveLock::Unlock() noexcept {
  State* state = StateOf(storage_);
  if (--state->depth > 0) return;
  state->owner.store(nullptr, std::memory_order_relaxed);
  if (state->word.exchange(0, std::memory_order_release) == 2) state->word.notify_one();
}

}  // namespace q5::platform
