/* SPDX-License-Identifier: MIT */
// The library's CRC-16 computed the textbook way, a byte at a time through one
// 256-entry table: the reference that the tests and the benchmarks hold
// Get_CRC16_CheckSum against. It is built from the polynomial, not from the
// library's tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace q5test {

// The plain reflected 0xA001 table, with 0x0200 added to the sixteen entries
// 0xF0 to 0xFF (the library's one deviating four-bit entry, seen byte-wise).
inline std::array<std::uint16_t, 256> Crc16ByteTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    auto r = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 8; ++i)
      r = (r & 1) ? static_cast<std::uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
    table[v] = static_cast<std::uint16_t>(v >= 0xF0 ? r ^ 0x0200 : r);
  }
  return table;
}

inline std::uint16_t Crc16Reference(const std::array<std::uint16_t, 256>& table,
                                    const unsigned char* data, std::size_t size) {
  std::uint16_t r = 0;
  for (std::size_t i = 0; i < size; ++i) {
    r = static_cast<std::uint16_t>((r >> 8) ^ table[(r ^ data[i]) & 0xFF]);
  }
  return r;
}

}  // namespace q5test
