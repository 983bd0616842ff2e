// SPDX-License-Identifier: MIT
#include "containers/status_texts.h"

#include <cstddef>
#include <iterator>

#include "q5util.h"

namespace q5::containers {
namespace {

#define Q5_STATUS_CODE(constant, name, text) constant,
#define Q5_STATUS_TEXT(constant, name, text) text,

// Both tables are indexed by the code minus the family's first code. The list
// family keeps its texts in fixed slots of 120 characters, the FIFO family as
// pointers.
constexpr std::uint32_t kChnListCodes[] = {Q5UTIL_CHNLIST_STATUS_MAP(Q5_STATUS_CODE)};
constexpr char kChnListTexts[][120] = {Q5UTIL_CHNLIST_STATUS_MAP(Q5_STATUS_TEXT)};
constexpr std::uint32_t kFifoCodes[] = {Q5UTIL_FIFO_STATUS_MAP(Q5_STATUS_CODE)};
constexpr const char* kFifoTexts[] = {Q5UTIL_FIFO_STATUS_MAP(Q5_STATUS_TEXT)};

#undef Q5_STATUS_CODE
#undef Q5_STATUS_TEXT

// The index rule holds only for a table whose codes run on without a gap.
template <std::size_t N>
constexpr bool Consecutive(const std::uint32_t (&codes)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (codes[i] != codes[0] + i) return false;
  }
  return true;
}
static_assert(Consecutive(kChnListCodes) && kChnListCodes[0] == CHNLIST_NO_ERROR);
static_assert(Consecutive(kFifoCodes) && kFifoCodes[0] == FIFO_NO_ERROR);

}  // namespace

const char* ChnListStatusText(std::uint32_t code) noexcept {
  const std::uint32_t index = code - CHNLIST_NO_ERROR;
  return index < std::size(kChnListTexts) ? kChnListTexts[index] : "";
}

const char* FifoStatusText(std::uint32_t code) noexcept {
  const std::uint32_t index = code - FIFO_NO_ERROR;
  return index < std::size(kFifoTexts) ? kFifoTexts[index] : "";
}

}  // namespace q5::containers
