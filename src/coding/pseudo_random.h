/* SPDX-License-Identifier: MIT */
// Pseudo-random sequences of the shift register of pseudo_random_tables.h:
// sizing, generation and the combination of a block with a sequence.
#pragma once

#include <cstdint>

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

namespace detail {
// The same two operations without any optional instruction set: what the
// ones above fall back to on a processor that lacks it, and the same
// functions where the target has no optional vector instructions.
void GenerateSequencePortable(std::uint32_t shiftRegLength, unsigned char* out) noexcept;
void CombineWithSequencePortable(unsigned char* data, const unsigned char* sequence,
                                 std::uint32_t size) noexcept;
}  // namespace detail

}  // namespace q5::coding
