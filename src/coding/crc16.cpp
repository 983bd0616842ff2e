// SPDX-License-Identifier: MIT
// The library's CRC-16: reflected polynomial 0xA001, start value 0, no final
// inversion, defined four bits at a time through two 16-entry tables L and H.
// H[15] is 0x4600 instead of the polynomial's 0x4400; checksums of this
// library must keep that entry, so it deviates from CRC-16/ARC for some blocks.
//
// The loop runs a byte at a time on the combined table T[16b + a] = L[a] ^ H[b],
// split into its low and high bytes. The state's high byte is known one step
// ahead, so each byte costs one dependent load and one exclusive or.
#include "coding/crc16.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::uint16_t ByteStep(std::uint16_t value) {
  for (int i = 0; i < 8; ++i) {
    value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001) : value >> 1;
  }
  return value;
}

constexpr std::array<std::uint16_t, 16> MakeLowTable() {
  std::array<std::uint16_t, 16> t{};
  for (unsigned n = 0; n < 16; ++n) t[n] = ByteStep(static_cast<std::uint16_t>(n));
  return t;
}

constexpr std::array<std::uint16_t, 16> MakeHighTable() {
  std::array<std::uint16_t, 16> t{};
  for (unsigned n = 0; n < 16; ++n) t[n] = ByteStep(static_cast<std::uint16_t>(16 * n));
  t[15] = 0x4600;  // the library's deviating entry (the byte step gives 0x4400)
  return t;
}

constexpr auto kLow = MakeLowTable();
constexpr auto kHigh = MakeHighTable();
static_assert(kLow[1] == 0xC0C1 && kLow[2] == 0xC181 && kLow[15] == 0x0440);
static_assert(kHigh[1] == 0xCC01 && kHigh[8] == 0xA001 && kHigh[14] == 0x8801);

struct ByteTables {
  std::array<std::uint8_t, 256> lo, hi;
};

constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint16_t entry = kLow[i & 0x0F] ^ kHigh[i >> 4];
    t.lo[i] = static_cast<std::uint8_t>(entry);
    t.hi[i] = static_cast<std::uint8_t>(entry >> 8);
  }
  return t;
}

constexpr ByteTables kBytes = MakeByteTables();

}  // namespace

namespace q5::coding {

std::uint16_t Crc16(const unsigned char* data, std::uint32_t size) noexcept {
  // With R = hi:lo, a byte b steps to index t = lo ^ b and R' = hi ^ T[t], so
  // the next index is T.lo[t] ^ (hi ^ b'), where hi ^ b' does not wait for
  // the load.
  unsigned lo = 0, hi = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    const unsigned t = lo ^ data[i];
    lo = kBytes.lo[t] ^ hi;
    hi = kBytes.hi[t];
  }
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

}  // namespace q5::coding
