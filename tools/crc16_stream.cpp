// SPDX-License-Identifier: MIT
#include "crc16_stream.h"

#include <cstring>
#include <stdexcept>

#include "q5util.hpp"

namespace q5tool {

Crc16Stream::Crc16Stream() {
  for (unsigned x = 0; x < 256; ++x) {
    const auto byte = static_cast<std::byte>(x);
    single_[x] = q5::crc16(std::span<const std::byte>(&byte, 1));
    byHighByte_[single_[x] >> 8] = static_cast<std::uint8_t>(x);
  }
}

void Crc16Stream::Add(std::span<const std::byte> piece) {
  if (piece.empty()) return;
  // b and c with (T[b] >> 8) ^ T[k] == register_ for k = (T[b] ^ c) & 0xFF:
  // T[k]'s high byte is the register's, and T[b] >> 8 makes up the low byte.
  const unsigned k = byHighByte_[register_ >> 8];
  const unsigned b = byHighByte_[(register_ ^ single_[k]) & 0xFF];
  const unsigned c = (single_[b] ^ k) & 0xFF;
  const std::byte lead[2] = {static_cast<std::byte>(b), static_cast<std::byte>(c)};
  if (q5::crc16(lead) != register_) throw std::runtime_error("the checksum cannot be continued");
  buffer_.resize(2 + piece.size());
  buffer_[0] = static_cast<std::byte>(b);
  buffer_[1] = static_cast<std::byte>(c);
  std::memcpy(buffer_.data() + 2, piece.data(), piece.size());
  register_ = q5::crc16(buffer_);
}

}  // namespace q5tool
