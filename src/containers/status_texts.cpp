#include "containers/status_texts.h"

#include "q5util.h"

namespace q5::containers {
namespace {

// Indexed by the code minus the family's first code. The list family keeps
// its texts in fixed slots of 120 characters, the FIFO family as pointers.
constexpr char kChnListTexts[3][120] = {
    "No error",
    "Memory allocation error",
    "Invalid parameter",
};

constexpr const char* kFifoTexts[6] = {
    "No error registered",
    "Invalid parameter",
    "Fifo is full. Can not add new item.",
    "Not enough memory",
    "Fifo is empty. Can not get new item.",
    "The data is invalid in the fifo.",
};

}  // namespace

const char* ChnListStatusText(std::uint32_t code) noexcept {
  return kChnListTexts[code - CHNLIST_NO_ERROR];
}

const char* FifoStatusText(std::uint32_t code) noexcept {
  return kFifoTexts[code - FIFO_NO_ERROR];
}

}  // namespace q5::containers
