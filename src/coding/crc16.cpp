// The library's CRC-16: reflected polynomial 0xA001, start value 0, no final
// inversion, four bits at a time through two 16-entry tables. H[15] is 0x4600
// instead of the polynomial's 0x4400; checksums of this library must keep that
// entry, so it deviates from CRC-16/ARC for some blocks.
#include <array>
#include <cstdint>

#include "q5util.h"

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

}  // namespace

extern "C" uint16_t Get_CRC16_CheckSum(const void* pData, uint32_t dwSize) {
  if (pData == nullptr) return 0;
  const auto* p = static_cast<const unsigned char*>(pData);
  std::uint16_t r = 0;
  for (uint32_t i = 0; i < dwSize; ++i) {
    const unsigned t = (r ^ p[i]) & 0xFF;
    r = static_cast<std::uint16_t>((r >> 8) ^ kLow[t & 0x0F] ^ kHigh[t >> 4]);
  }
  return r;
}
