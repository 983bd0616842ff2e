/* SPDX-License-Identifier: MIT */
// Vector paths of the Hamming block operations: sixteen or thirty-two bytes
// at a time with the code tables held in vector registers, chosen at run time. Each returns how many input bytes
// it handled; the caller finishes the rest (and every block that holds an
// uncorrectable byte) with the scalar loop, so results equal the scalar ones.
#pragma once

#include <cstddef>

#include "coding/cpu_features.h"

namespace q5::coding {

// Whether this build has a path for the instruction set (the portable one,
// which handles nothing, always), and the fastest path that this processor
// runs.
bool HammingPathBuilt(Isa isa) noexcept;
Isa BestHammingPath() noexcept;

// Encodes whole groups of 16 (32 with AVX2) data bytes into twice as many
// code bytes. The path must be built and run by the processor.
std::size_t EncodeBlocksVector(Isa isa, const unsigned char* data, std::size_t dataLen,
                               unsigned char* code) noexcept;

// Decodes whole groups of 32 (64 with AVX2, then one of 32) code bytes into
// half as many data bytes, stopping before the first group that holds an
// uncorrectable byte.
std::size_t DecodeBlocksVector(Isa isa, const unsigned char* code, std::size_t codeLen,
                               unsigned char* data) noexcept;

}  // namespace q5::coding
