/* SPDX-License-Identifier: MIT */
// What the word-parallel sequence makers share: the delays of a row, the
// first bytes of a sequence computed by the compiler, and tables of one
// function per register length.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "coding/pseudo_random_tables.h"

namespace q5::coding::words {

struct Plan {
  unsigned taps = 0;
  unsigned delay[4] = {};  // e of each tap, in steps
};

constexpr Plan MakePlan(std::uint32_t L) {
  Plan plan;
  for (std::uint32_t mask : TapRowFor(L).dwMask) {
    if (mask != 0) plan.delay[plan.taps++] = 32 - static_cast<unsigned>(std::countr_zero(mask));
  }
  return plan;
}

// The first kBytes bytes of the sequence for L, one register step per bit:
// the whole register is stored every 32 steps, and after the last step the
// register shifted once more.
template <std::uint32_t L, std::uint32_t kBytes>
constexpr std::array<unsigned char, kBytes> StepByStep() {
  const TapRow& row = TapRowFor(L);
  std::array<unsigned char, kBytes> out{};
  std::uint32_t p = 0;
  auto store = [&](std::uint32_t r) {
    for (int shift = 24; shift >= 0; shift -= 8) out[p++] = static_cast<unsigned char>(r >> shift);
  };
  std::uint32_t r = kStartValue;
  const std::uint32_t last = (std::uint32_t{1} << L) - 1;
  for (std::uint32_t i = L; i <= last && p < kBytes; ++i) {
    std::uint32_t f = 0;
    for (std::uint32_t mask : row.dwMask) f ^= (r & mask) != 0 ? 1u : 0u;
    r = (r >> 1) | (f << 31);
    if (i % 32 == 0) store(r);
  }
  if (p < kBytes) store(r >> 1);
  return out;
}

using Lengths = std::make_index_sequence<kMaxShiftRegLength - kMinShiftRegLength + 1>;

// {&Variant<5>::Run, ..., &Variant<20>::Run}: entry L - 5 serves length L.
template <class Fn, template <std::uint32_t> class Variant, std::size_t... I>
constexpr auto MakeDispatch(std::index_sequence<I...>) {
  return std::array<Fn, sizeof...(I)>{&Variant<kMinShiftRegLength + I>::Run...};
}

}  // namespace q5::coding::words
