/* SPDX-License-Identifier: MIT */
// The library's one heap: every allocation of the library goes through
// MemAlloc and MemFree, so that test builds can make any allocation fail.
#pragma once

#include <cstddef>

namespace q5 {

// Returns size bytes aligned for any type, or null when the heap is exhausted.
void* MemAlloc(std::size_t size) noexcept;
// Releases a block of MemAlloc; null is ignored.
void MemFree(void* block) noexcept;

#ifdef Q5UTIL_TESTING
namespace testing {
// Makes the nth allocation (1-based, counted from now) on this thread fail;
// n = 0 disarms it. Also restarts the count of AllocationsMade().
void FailNthAllocation(unsigned n) noexcept;
// Allocations attempted on this thread since the last FailNthAllocation.
unsigned AllocationsMade() noexcept;
// Bytes asked for by the allocations made on this thread minus those of the
// blocks freed on this thread, since the thread began.
long long BytesHeld() noexcept;
}  // namespace testing
#endif

}  // namespace q5
