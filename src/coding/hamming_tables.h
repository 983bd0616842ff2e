/* SPDX-License-Identifier: MIT */
// The Hamming 8/4 code of Enhanced Teletext, computed at compile time from
// its parity rules.
//
// Code byte layout, bit 0 first: P1 D1 P2 D2 P3 D3 P4 D4, with
//   P1 = 1 ^ D1 ^ D3 ^ D4,  P2 = 1 ^ D1 ^ D2 ^ D4,  P3 = 1 ^ D1 ^ D2 ^ D3,
//   P4 = 1 ^ (all seven other bits)   (every code byte has odd parity).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace q5::coding {

constexpr unsigned char EncodeNibble(unsigned nibble) {
  const unsigned d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1,
                 d4 = (nibble >> 3) & 1;
  const unsigned p1 = 1 ^ d1 ^ d3 ^ d4;
  const unsigned p2 = 1 ^ d1 ^ d2 ^ d4;
  const unsigned p3 = 1 ^ d1 ^ d2 ^ d3;
  const unsigned p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<unsigned char>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 |
                                    p4 << 6 | d4 << 7);
}

constexpr std::array<unsigned char, 16> MakeEncodeTable() {
  std::array<unsigned char, 16> table{};
  for (unsigned n = 0; n < 16; ++n) table[n] = EncodeNibble(n);
  return table;
}

// Entry for a received byte: N for the code byte of nibble N, 0x10 + N for a
// byte one bit away from it, 0xFF for a byte two or more bits from every code
// byte. The code's minimum distance of 4 makes the nearest code byte unique.
constexpr std::array<unsigned char, 256> MakeDecodeTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = 0xFF;
    for (unsigned n = 0; n < 16; ++n) {
      const int distance = std::popcount(b ^ EncodeNibble(n));
      if (distance == 0) table[b] = static_cast<unsigned char>(n);
      if (distance == 1) table[b] = static_cast<unsigned char>(0x10 + n);
    }
  }
  return table;
}

inline constexpr auto kEncodeTable = MakeEncodeTable();
inline constexpr auto kDecodeTable = MakeDecodeTable();

inline constexpr unsigned char kUncorrectable = 0xFF;

}  // namespace q5::coding
