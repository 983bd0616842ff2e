/* SPDX-License-Identifier: MIT */
// The sequence generator run one step per bit, storing the whole register
// every 32 steps: the reference that the tests and the benchmarks hold the
// library's generator against.
#pragma once

#include <cstdint>
#include <vector>

#include "coding/pseudo_random_tables.h"

namespace q5test {

// Writes the 2^L / 8 bytes of the sequence for register length L to out.
inline void ReferenceSequence(std::uint32_t L, unsigned char* out) {
  const auto& row = q5::coding::TapRowFor(L);
  const std::uint32_t last = (std::uint32_t{1} << L) - 1;
  auto store = [&out](std::uint32_t r) {
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(r >> shift);
  };
  std::uint32_t r = q5::coding::kStartValue;
  for (std::uint32_t i = L; i <= last; ++i) {
    std::uint32_t f = 0;
    for (std::uint32_t mask : row.dwMask) f ^= (r & mask) != 0 ? 1u : 0u;
    r = (r >> 1) | (f << 31);
    if (i % 32 == 0) store(r);
  }
  store(r >> 1);
}

inline std::vector<unsigned char> ReferenceSequence(std::uint32_t L) {
  std::vector<unsigned char> out((std::uint32_t{1} << L) / 8);
  ReferenceSequence(L, out.data());
  return out;
}

}  // namespace q5test
