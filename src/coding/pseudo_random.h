/* SPDX-License-Identifier: MIT */
// Pseudo-random sequences of the shift register of pseudo_random_tables.h:
// sizing, generation and the combination of a block with a sequence.
#pragma once

#include <cstdint>

#include "coding/cpu_features.h"

namespace q5::coding {

// The smallest L with 2^L >= 8 * size (0 for size 0); not limited to the
// generator's range.
int ShiftRegLengthFor(std::uint32_t size) noexcept;
// 2^L / 8 in 32-bit arithmetic: 0 below 3 and from 32 on.
std::uint32_t SequenceLengthFor(std::uint32_t shiftRegLength) noexcept;

// Writes the SequenceLengthFor(L) bytes of the sequence for L, which must lie
// in kMinShiftRegLength..kMaxShiftRegLength, to out. Allocates nothing.
void GenerateSequence(std::uint32_t shiftRegLength, unsigned char* out) noexcept;

// data[i] ^= sequence[i] for i in 0..size-1, in increasing i.
void CombineWithSequence(unsigned char* data, const unsigned char* sequence,
                         std::uint32_t size) noexcept;

// data[i] ^= byte i of the sequence for L, for i in 0..size-1, in one pass
// that makes the sequence as it goes: no buffer for it, no allocation. L must
// lie in kMinShiftRegLength..kMaxShiftRegLength and size be at most
// SequenceLengthFor(L).
void RandomizeWithSequenceOf(std::uint32_t shiftRegLength, unsigned char* data,
                             std::uint32_t size) noexcept;

namespace detail {
// The same two operations without any optional instruction set: what the
// ones above fall back to on a processor that lacks it, and the same
// functions where the target has no optional vector instructions.
void GenerateSequencePortable(std::uint32_t shiftRegLength, unsigned char* out) noexcept;
void CombineWithSequencePortable(unsigned char* data, const unsigned char* sequence,
                                 std::uint32_t size) noexcept;

// The one-pass randomizing on one instruction set: the portable one always,
// the others where RandomizePathBuilt says so and the processor runs them.
bool RandomizePathBuilt(Isa isa) noexcept;
void RandomizeWithSequenceOfOn(Isa isa, std::uint32_t shiftRegLength, unsigned char* data,
                               std::uint32_t size) noexcept;
}  // namespace detail

}  // namespace q5::coding
