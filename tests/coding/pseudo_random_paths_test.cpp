// SPDX-License-Identifier: MIT
// The one-pass randomizing on every instruction set that this build has and
// this processor runs, against the step-by-step register; and the one-call
// form at every block size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coding/cpu_features.h"
#include "coding/pseudo_random.h"
#include "coding/pseudo_random_tables.h"
#include "q5util.h"
#include "support/sequence_reference.h"

namespace {

using q5::coding::Isa;

class RandomizePath : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    if (!q5::coding::detail::RandomizePathBuilt(GetParam())) {
      GTEST_SKIP() << "no " << IsaName(GetParam()) << " path in this build";
    }
    if (!q5::coding::CpuRuns(GetParam())) {
      GTEST_SKIP() << "this processor lacks " << IsaName(GetParam());
    }
  }
};

constexpr size_t kGuard = 64;  // bytes on either side that must stay as they were

// Random bytes to fill the buffers from, the same in every run.
const std::vector<unsigned char>& Pool() {
  static const std::vector<unsigned char> pool = [] {
    std::mt19937 rng(23);
    std::vector<unsigned char> v(131072 + 2 * kGuard);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
  }();
  return pool;
}

// Randomizes n bytes at offset `at` of a buffer of random bytes through the
// path and checks them against the reference sequence, and the bytes around
// them.
void CheckBlock(Isa isa, uint32_t L, const std::vector<unsigned char>& seq, uint32_t n,
                size_t at) {
  const auto first = Pool().begin() + static_cast<std::ptrdiff_t>(n % kGuard);
  std::vector<unsigned char> buffer(first, first + static_cast<std::ptrdiff_t>(at + n + kGuard));
  auto want = buffer;
  for (uint32_t i = 0; i < n; ++i) want[at + i] ^= seq[i];
  q5::coding::detail::RandomizeWithSequenceOfOn(isa, L, buffer.data() + at, n);
  ASSERT_TRUE(buffer == want) << IsaName(isa) << " L " << L << " size " << n << " offset " << at;
}

// Every length from 0 to a few hundred bytes at every alignment within a
// cache line, then every length up to past the point where the history first
// moves, and the lengths that end on the sequence's last bytes.
TEST_P(RandomizePath, EqualsTheRegisterAtEveryLengthAndAlignment) {
  for (uint32_t L = q5::coding::kMinShiftRegLength; L <= q5::coding::kMaxShiftRegLength; ++L) {
    const auto seq = q5test::ReferenceSequence(L);
    const auto S = static_cast<uint32_t>(seq.size());
    for (uint32_t n = 0; n <= S && n <= 300; ++n) {
      for (size_t at = 0; at < 64; ++at) {
        CheckBlock(GetParam(), L, seq, n, at);
        if (HasFatalFailure()) return;
      }
    }
    for (uint32_t n = 301; n <= S && n <= 4400; ++n) {
      CheckBlock(GetParam(), L, seq, n, n % 64);
      if (HasFatalFailure()) return;
    }
    for (uint32_t n = S < 4700 ? 4401 : S - 300; n <= S; ++n) {
      CheckBlock(GetParam(), L, seq, n, n % 3);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Isas, RandomizePath, ::testing::ValuesIn(q5::coding::kAllIsas),
                         [](const auto& param) { return IsaName(param.param); });

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer, which looks for nothing here, makes the 17 GB that every
// size takes cost minutes: past the first sizes, a step that meets every
// residue of the vector widths, and the last size of every register length.
constexpr uint32_t kSizeStep = 61;
#else
constexpr uint32_t kSizeStep = 1;
#endif

// The one-call form at every size up to the longest: a block of zeros
// becomes the first bytes of its sequence, nothing after it changes, and
// un-randomizing gives the zeros back.
TEST(PseudoRandomSimpleRandomize, EverySizeUpToTheLongest) {
  constexpr uint32_t kLongest = 131072;
  std::vector<std::vector<unsigned char>> sequences(q5::coding::kMaxShiftRegLength + 1);
  for (uint32_t L = q5::coding::kMinShiftRegLength; L <= q5::coding::kMaxShiftRegLength; ++L) {
    sequences[L] = q5test::ReferenceSequence(L);
  }
  const std::vector<unsigned char> zeros(kLongest + kGuard, 0);
  std::vector<unsigned char> block(kLongest + kGuard, 0);
  for (uint32_t n = 0; n <= kLongest; ++n) {
    if (n > 8192 && n % kSizeStep != 0 && (n & (n - 1)) != 0) continue;
    const auto L = static_cast<uint32_t>(PseudoRandomGetShiftRegLength(n < 3 ? 3 : n));
    ASSERT_EQ(PseudoRandomSimpleRandomize(block.data(), n), 1) << n;
    ASSERT_EQ(std::memcmp(block.data(), sequences[L].data(), n), 0) << n;
    ASSERT_EQ(std::memcmp(block.data() + n, zeros.data(), kGuard), 0) << n;
    ASSERT_EQ(PseudoRandomSimpleUnrandomize(block.data(), n), 1) << n;
    ASSERT_EQ(std::memcmp(block.data(), zeros.data(), n), 0) << n;
  }
}

}  // namespace
