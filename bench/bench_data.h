/* SPDX-License-Identifier: MIT */
// Inputs shared by the benchmarks.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace q5bench {

// n pseudo-random bytes, the same in every run.
inline std::vector<unsigned char> RandomBytes(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

}  // namespace q5bench
