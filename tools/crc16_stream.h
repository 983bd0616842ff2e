// SPDX-License-Identifier: MIT
// The library's CRC-16 over a stream that arrives in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace q5tool {

// Get_CRC16_CheckSum always starts from a register of 0. To go on from the
// register r reached so far, a piece is checksummed behind two bytes that
// take the register from 0 to r: from 0, the first byte b gives T[b], the
// second c gives (T[b] >> 8) ^ T[(T[b] ^ c) & 0xFF], where T[x] is the
// checksum of the single byte x. The high bytes of the 256 T[x] are all
// different, so b and c follow from r.
class Crc16Stream {
 public:
  Crc16Stream();
  void Add(std::span<const std::byte> piece);
  std::uint16_t Value() const { return register_; }

 private:
  std::array<std::uint16_t, 256> single_;       // T[x]
  std::array<std::uint8_t, 256> byHighByte_;    // x by the high byte of T[x]
  std::vector<std::byte> buffer_;               // the two bytes, then the piece
  std::uint16_t register_ = 0;
};

}  // namespace q5tool
