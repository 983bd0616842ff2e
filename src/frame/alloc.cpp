// SPDX-License-Identifier: MIT
#include "frame/alloc.h"

#include <cstdlib>

namespace q5 {

#ifdef Q5UTIL_TESTING
namespace {
thread_local unsigned tFailAt = 0;
thread_local unsigned tMade = 0;
}  // namespace

namespace testing {
void FailNthAllocation(unsigned n) noexcept {
  tFailAt = n;
  tMade = 0;
}
unsigned AllocationsMade() noexcept { return tMade; }
}  // namespace testing
#endif

void* MemAlloc(std::size_t size) noexcept {
#ifdef Q5UTIL_TESTING
  if (++tMade == tFailAt) return nullptr;
#endif
  // malloc(0) may return null; every caller asks for at least one byte, but
  // keep the result meaningful anyway.
  return std::malloc(size == 0 ? 1 : size);
}

void MemFree(void* block) noexcept { std::free(block); }

}  // namespace q5
