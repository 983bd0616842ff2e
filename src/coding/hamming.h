// SPDX-License-Identifier: MIT
// The Hamming 8/4 operations on nibbles, code bytes and blocks.
#pragma once

#include <cstdint>

#include "coding/cpu_features.h"

namespace q5::coding {

// The code byte of the low nibble of nibble.
unsigned char CodeOfNibble(unsigned char nibble) noexcept;

// Decodes one code byte: HAMMING_NO_ERROR, HAMMING_CORRECTED (nibble holds
// the corrected value) or HAMMING_UNCORRECTABLE (nibble holds the table's
// marker byte).
unsigned char DecodeCode(unsigned char code, unsigned char& nibble) noexcept;

// Two code bytes per data byte, low nibble first, into code[0..2*dataLen).
void EncodeBlock(const unsigned char* data, std::uint32_t dataLen, unsigned char* code) noexcept;

// Decodes pairs of code bytes into data bytes, a lone last code byte into a
// byte of its nibble. False at the first uncorrectable code byte: the bytes
// before it are written, and the low nibble of a pair whose high code byte
// fails.
bool DecodeBlock(const unsigned char* code, std::uint32_t codeLen, unsigned char* data) noexcept;

namespace detail {
// The same two block operations on a given vector path, which this build must
// have and this processor run (see HammingPathBuilt and CpuRuns).
void EncodeBlockOn(Isa isa, const unsigned char* data, std::uint32_t dataLen,
                   unsigned char* code) noexcept;
bool DecodeBlockOn(Isa isa, const unsigned char* code, std::uint32_t codeLen,
                   unsigned char* data) noexcept;
}  // namespace detail

}  // namespace q5::coding
