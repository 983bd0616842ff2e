/* SPDX-License-Identifier: MIT */
// The constants of the pseudo-random sequences: the start value of the shift
// register and the tap table. Both ends of a randomized link must use the same
// values, so they never change.
//
// The register R shifts towards bit 0 and takes the new bit into bit 31; the
// window of length L is bits 31 down to 32 - L. A tap at bit t reads the bit
// produced e = 32 - t steps earlier, so the output obeys
//   b[i] = XOR over the taps of b[i - e],
// whose characteristic polynomial is x^L + sum of x^(L - e) (the oldest
// window bit, e = L, gives the constant term 1). Each row's polynomial is
// primitive, so every row is maximal-length: period 2^L - 1.
//
// Among the primitive polynomials with the required number of terms, each row
// takes one whose middle terms have the lowest degrees: its delays e are then
// all large, which lets the word-parallel generator combine far-apart words.
#pragma once

#include <cstdint>

namespace q5::coding {

inline constexpr std::uint32_t kMinShiftRegLength = 5;
inline constexpr std::uint32_t kMaxShiftRegLength = 20;

// Loaded into R at the start of every generation. Its five most significant
// bits are not all zero, so every window starts non-zero.
inline constexpr std::uint32_t kStartValue = 0x9E3779B9u;

struct TapRow {
  std::uint32_t dwMask[4];  // a single bit (a tap) or 0 (an empty slot)
};

namespace detail {
// The row of x^L + x^a + x^b + x^c + 1 (0 for an absent middle term).
constexpr TapRow Row(unsigned L, unsigned a, unsigned b = 0, unsigned c = 0) {
  const unsigned oldest = 32 - L;
  return TapRow{{1u << oldest, 1u << (oldest + a), b ? 1u << (oldest + b) : 0u,
                 c ? 1u << (oldest + c) : 0u}};
}
}  // namespace detail

// Row L - 5 is the row for register length L.
inline constexpr TapRow kTapRows[kMaxShiftRegLength - kMinShiftRegLength + 1] = {
    detail::Row(5, 2),           // x^5 + x^2 + 1
    detail::Row(6, 1),           // x^6 + x + 1
    detail::Row(7, 1),           // x^7 + x + 1
    detail::Row(8, 4, 3, 2),     // x^8 + x^4 + x^3 + x^2 + 1
    detail::Row(9, 4),           // x^9 + x^4 + 1
    detail::Row(10, 3),          // x^10 + x^3 + 1
    detail::Row(11, 2),          // x^11 + x^2 + 1
    detail::Row(12, 6, 4, 1),    // x^12 + x^6 + x^4 + x + 1
    detail::Row(13, 4, 3, 1),    // x^13 + x^4 + x^3 + x + 1
    detail::Row(14, 5, 3, 1),    // x^14 + x^5 + x^3 + x + 1
    detail::Row(15, 1),          // x^15 + x + 1
    detail::Row(16, 5, 3, 2),    // x^16 + x^5 + x^3 + x^2 + 1
    detail::Row(17, 3),          // x^17 + x^3 + 1
    detail::Row(18, 7),          // x^18 + x^7 + 1
    detail::Row(19, 5, 2, 1),    // x^19 + x^5 + x^2 + x + 1
    detail::Row(20, 3),          // x^20 + x^3 + 1
};

constexpr const TapRow& TapRowFor(std::uint32_t shiftRegLength) {
  return kTapRows[shiftRegLength - kMinShiftRegLength];
}

}  // namespace q5::coding
