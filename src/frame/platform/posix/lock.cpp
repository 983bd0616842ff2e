// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <atomic>
#include <new>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {

// Re-entrancy is kept here, over a plain mutex: the owner and the depth are
// only written by the holder. Where the C library offers it, the mutex is
// adaptive: a waiter spins briefly before it sleeps in the kernel, which
// suits the short sections the lock guards (a few pointer moves, one
// allocation, one copy) far better than a sleep and a wake-up.
struct State {
  pthread_mutex_t mutex;
  std::atomic<const void*> owner;  // identity of the holding thread, null when free
  unsigned depth;                  // times the holder has locked
};
static_assert(sizeof(State) <= 64 && alignof(State) <= 16);

State* StateOf(unsigned char* storage) { return std::launder(reinterpret_cast<State*>(storage)); }

// A distinct address per live thread.
const void* Self() noexcept {
  static thread_local const char identity = 0;
  return &identity;
}

}  // namespace

RecursiveLock::RecursiveLock() noexcept {
  State* state = new (storage_) State;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  pthread_mutex_init(&state->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  state->owner.store(nullptr, std::memory_order_relaxed);
  state->depth = 0;
}

RecursiveLock::~RecursiveLock() {
  State* state = StateOf(storage_);
  pthread_mutex_destroy(&state->mutex);
  state->~State();
}

void RecursiveLock::Lock() noexcept {
  State* state = StateOf(storage_);
  const void* self = Self();
  // Only this thread can have stored its own identity, so equality means it
  // holds the lock already.
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->depth;
    return;
  }
  pthread_mutex_lock(&state->mutex);
  state->owner.store(self, std::memory_order_relaxed);
  state->depth = 1;
}

void RecursiveLock::Unlock() noexcept {
  State* state = StateOf(storage_);
  if (--state->depth > 0) return;
  state->owner.store(nullptr, std::memory_order_relaxed);
  pthread_mutex_unlock(&state->mutex);
}

}  // namespace q5::platform
