// SPDX-License-Identifier: MIT
// The library's CRC-16 of a block.
#pragma once

#include <cstdint>

namespace q5::coding {

// The checksum of size bytes at data (start value 0; see crc16.cpp for the
// table and its one deviating entry).
std::uint16_t Crc16(const unsigned char* data, std::uint32_t size) noexcept;

}  // namespace q5::coding
