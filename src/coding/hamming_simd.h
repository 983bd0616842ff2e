/* SPDX-License-Identifier: MIT */
// Vector paths of the Hamming block operations: sixteen bytes at a time with
// the code tables held in vector registers. Each returns how many input bytes
// it handled; the caller finishes the rest (and every block that holds an
// uncorrectable byte) with the scalar loop, so results equal the scalar ones.
#pragma once

#include <cstddef>

namespace q5::coding {

// Encodes whole groups of 16 data bytes into 32 code bytes each.
std::size_t EncodeBlocksVector(const unsigned char* data, std::size_t dataLen,
                               unsigned char* code) noexcept;

// Decodes whole groups of 32 code bytes into 16 data bytes each, stopping
// before the first group that holds an uncorrectable byte.
std::size_t DecodeBlocksVector(const unsigned char* code, std::size_t codeLen,
                               unsigned char* data) noexcept;

}  // namespace q5::coding
