// SPDX-License-Identifier: MIT
#include "frame/platform/posix/forks.h"

#include <pthread.h>

#include <atomic>

namespace q5::platform {
namespace {

// The one value of the process that fork() changes; the child handler runs
// in the child's only thread, before fork() returns there.
std::atomic<std::uint64_t> gForks{1};

void CountFork() noexcept { gForks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::uint64_t ForkGeneration() noexcept {
  static const bool registered = pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  (void)registered;
  return gForks.load(std::memory_order_relaxed);
}

}  // namespace q5::platform
