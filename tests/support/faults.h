/* SPDX-License-Identifier: MIT */
// Helpers for tests that make allocations or system calls fail.
#pragma once

#include <functional>

#include "frame/alloc.h"
#include "frame/platform/platform.h"

namespace q5test {

// A system error number of no cause that callers tell apart (EINVAL,
// ERROR_INVALID_PARAMETER).
#ifdef _WIN32
inline constexpr int kOtherError = 87;
#else
inline constexpr int kOtherError = 22;
#endif

// Runs `attempt` once for every allocation it makes, with exactly that
// allocation failing (1st, 2nd, ...), and a last time in which no allocation
// fails. `attempt` gets the number of the failing allocation and tells with
// AllocationFailed(n) whether its call met it. Returns how many allocation
// sites were swept.
inline unsigned SweepAllocationFailures(const std::function<void(unsigned)>& attempt) {
  unsigned n = 1;
  for (;; ++n) {
    q5::testing::FailNthAllocation(n);
    attempt(n);
    const unsigned made = q5::testing::AllocationsMade();
    q5::testing::FailNthAllocation(0);
    if (made < n) break;
  }
  return n - 1;
}

// True when the call under test met the allocation set to fail.
inline bool AllocationFailed(unsigned n) { return q5::testing::AllocationsMade() >= n; }

// Disarms every injected fault when the scope ends.
struct FaultScope {
  FaultScope() { Reset(); }
  ~FaultScope() { Reset(); }
  static void Reset() {
    q5::testing::FailNthAllocation(0);
    q5::platform::testing::ResetFaults();
  }
};

}  // namespace q5test
