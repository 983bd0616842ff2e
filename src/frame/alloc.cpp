// SPDX-License-Identifier: MIT
#include "frame/alloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace q5 {

#ifdef Q5UTIL_TESTING
namespace {
thread_local unsigned tFailAt = 0;
thread_local unsigned tMade = 0;
thread_local long long tBytesHeld = 0;
// Test builds keep each block's size in front of it, for BytesHeld.
constexpr std::size_t kHeader = alignof(std::max_align_t) < sizeof(std::size_t)
                                    ? sizeof(std::size_t)
                                    : alignof(std::max_align_t);
}  // namespace

namespace testing {
void FailNthAllocation(unsigned n) noexcept {
  tFailAt = n;
  tMade = 0;
}
unsigned AllocationsMade() noexcept { return tMade; }
long long BytesHeld() noexcept { return tBytesHeld; }
}  // namespace testing
#endif

void* MemAlloc(std::size_t size) noexcept {
  // malloc(0) may return null; every caller asks for at least one byte, but
  // keep the result meaningful anyway.
  if (size == 0) size = 1;
#ifdef Q5UTIL_TESTING
  if (++tMade == tFailAt) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  tBytesHeld += static_cast<long long>(size);
  return block + kHeader;
#else
  return std::malloc(size);
#endif
}

void MemFree(void* block) noexcept {
#ifdef Q5UTIL_TESTING
  if (block == nullptr) return;
  auto* start = static_cast<unsigned char*>(block) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  tBytesHeld -= static_cast<long long>(size);
  block = start;
#endif
  std::free(block);
}

}  // namespace q5
