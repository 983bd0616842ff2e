// SPDX-License-Identifier: MIT
// Writing a byte block to a log file as lines of "0" and "1".
#include "coding/pseudo_random_log.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "coding/bit_string.h"
#include "frame/alloc.h"
#include "q5util.h"

namespace q5::coding {

namespace {
constexpr std::uint64_t kLineWidth = 60;
}  // namespace

int LogSequence(LogFile log, const unsigned char* data, std::uint32_t dataLen) noexcept {
  if (data == nullptr || dataLen == 0) {
    Log(log, nullptr, "PseudoRandomLogSequence invalid param");
    return PSEUDORANDOM_INVALID_PARAMETER;
  }
  // Sized in 64 bits: 8 characters per byte and the terminator overflow 32
  // bits from 2^29 bytes on.
  const std::uint64_t n = std::uint64_t{kBitsPerByte} * dataLen;
  char* text = nullptr;
  if (n < std::numeric_limits<std::size_t>::max()) {
    text = static_cast<char*>(q5::MemAlloc(static_cast<std::size_t>(n + 1)));
  }
  if (text == nullptr) {
    Log(log, nullptr, "PseudoRandomLogSequence not enough memory to perform operation");
    return PSEUDORANDOM_NOT_ENOUGH_MEMORY;
  }
  for (std::uint64_t i = 0; i < dataLen; ++i) ByteToBits(data[i], text + kBitsPerByte * i);
  text[n] = '\0';

  // Lines of 60 characters; the last one holds the rest, 1 to 60 of them.
  char line[kLineWidth + 1];
  for (std::uint64_t a = 0; a < n; a += kLineWidth) {
    const std::uint64_t width = n - a < kLineWidth ? n - a : kLineWidth;
    std::memcpy(line, text + a, static_cast<std::size_t>(width));
    line[width] = '\0';
    Log(log, nullptr, line);
  }
  q5::MemFree(text);
  return PSEUDORANDOM_NO_ERROR;
}

}  // namespace q5::coding
