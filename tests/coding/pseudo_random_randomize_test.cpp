// SPDX-License-Identifier: MIT
// Combining blocks with sequences: the explicit form and the one-call form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/faults.h"
#include "q5util.h"

namespace {

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

std::vector<unsigned char> Sequence(uint32_t L) {
  std::vector<unsigned char> seq(PseudoRandomGetSequenceLength(L));
  uint32_t length = 0;
  EXPECT_EQ(PseudoRandomGenSequence(L, seq.data(), static_cast<uint32_t>(seq.size()), &length), 0);
  return seq;
}

uint32_t Size(const std::vector<unsigned char>& v) { return static_cast<uint32_t>(v.size()); }

TEST(PseudoRandomRandomize, CombinesEveryByteAndRestores) {
  const auto seq = Sequence(9);
  for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u}) {
    // One byte more than combined, which must keep its value.
    const auto original = RandomBytes(n + 1, n);
    auto data = original;
    ASSERT_EQ(PseudoRandomRandomize(data.data(), n, seq.data(), Size(seq)), PSEUDORANDOM_NO_ERROR);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(data[i], original[i] ^ seq[i]) << n << ":" << i;
    EXPECT_EQ(data[n], original[n]) << n;
    ASSERT_EQ(PseudoRandomUnrandomize(data.data(), n, seq.data(), Size(seq)), PSEUDORANDOM_NO_ERROR);
    EXPECT_EQ(data, original);
  }
  // Data exactly as long as the sequence.
  const auto original = RandomBytes(seq.size(), 5);
  auto data = original;
  EXPECT_EQ(PseudoRandomRandomize(data.data(), Size(data), seq.data(), Size(seq)), 0);
  for (size_t i = 0; i < seq.size(); ++i) ASSERT_EQ(data[i], original[i] ^ seq[i]) << i;
}

TEST(PseudoRandomRandomize, RefusalsLeaveTheDataUntouched) {
  const auto seq = Sequence(6);
  const auto original = RandomBytes(seq.size() + 1, 3);
  auto data = original;
  for (auto fn : {&PseudoRandomRandomize, &PseudoRandomUnrandomize}) {
    EXPECT_EQ(fn(data.data(), Size(seq) + 1, seq.data(), Size(seq)), PSEUDORANDOM_SEQUENCE_TOO_SHORT);
    EXPECT_EQ(fn(data.data(), 1, seq.data(), 0), PSEUDORANDOM_SEQUENCE_TOO_SHORT);
    EXPECT_EQ(fn(nullptr, 4, seq.data(), Size(seq)), PSEUDORANDOM_INVALID_PARAMETER);
    EXPECT_EQ(fn(data.data(), 4, nullptr, Size(seq)), PSEUDORANDOM_INVALID_PARAMETER);
    EXPECT_EQ(fn(data.data(), 0, nullptr, 0), PSEUDORANDOM_INVALID_PARAMETER);
    EXPECT_EQ(fn(data.data(), 0, seq.data(), 0), PSEUDORANDOM_NO_ERROR);
  }
  EXPECT_EQ(data, original);
}

// A sequence that overlaps the data is read byte by byte in increasing order,
// the changed bytes included.
TEST(PseudoRandomRandomize, OverlappingSequenceIsReadInByteOrder) {
  for (size_t shift : {1u, 3u, 7u, 8u, 13u}) {
    auto buffer = RandomBytes(100, static_cast<unsigned>(shift));
    auto expected = buffer;
    for (size_t i = 0; i + shift < expected.size(); ++i) expected[shift + i] ^= expected[i];
    const uint32_t n = static_cast<uint32_t>(buffer.size() - shift);
    ASSERT_EQ(PseudoRandomRandomize(buffer.data() + shift, n, buffer.data(), n), 0);
    EXPECT_EQ(buffer, expected) << "shift " << shift;
  }
}

// The one-call form uses the sequence of the register length that the data
// length selects (at least 5) and equals the explicit form with it.
TEST(PseudoRandomSimpleRandomize, EqualsTheExplicitFormAndRestores) {
  const struct {
    uint32_t n;
    uint32_t L;
  } cases[] = {{1, 5},     {2, 5},     {3, 5},      {4, 5},      {5, 6},      {8, 6},
               {9, 7},     {16, 7},    {17, 8},     {1000, 13},  {65536, 19}, {65537, 20},
               {131071, 20},           {131072, 20}};
  for (const auto& c : cases) {
    const auto original = RandomBytes(c.n, c.n);
    auto expected = original;
    const auto seq = Sequence(c.L);
    ASSERT_EQ(PseudoRandomRandomize(expected.data(), c.n, seq.data(), Size(seq)), 0);

    auto data = original;
    ASSERT_EQ(PseudoRandomSimpleRandomize(data.data(), c.n), 1) << c.n;
    EXPECT_EQ(data, expected) << c.n;
    ASSERT_EQ(PseudoRandomSimpleUnrandomize(data.data(), c.n), 1) << c.n;
    EXPECT_EQ(data, original) << c.n;
    // The other way round as well.
    ASSERT_EQ(PseudoRandomSimpleUnrandomize(data.data(), c.n), 1) << c.n;
    EXPECT_EQ(data, expected) << c.n;
  }
}

TEST(PseudoRandomSimpleRandomize, FailuresLeaveTheDataUntouched) {
  const auto original = RandomBytes(131073, 9);
  auto data = original;
  for (auto fn : {&PseudoRandomSimpleRandomize, &PseudoRandomSimpleUnrandomize}) {
    EXPECT_EQ(fn(data.data(), 131073), 0);
    EXPECT_EQ(fn(data.data(), 0xFFFFFFFF), 0);
    EXPECT_EQ(fn(nullptr, 16), 0);
    EXPECT_EQ(fn(nullptr, 0), 0);
    EXPECT_EQ(fn(data.data(), 0), 1);
  }
  EXPECT_EQ(data, original);
}

// The one-call form makes its sequence as it goes: it allocates nothing, so a
// heap that would refuse the first allocation does not make it fail.
TEST(PseudoRandomSimpleRandomize, NeedsNoHeap) {
  q5test::FaultScope faults;
  for (uint32_t n : {4u, 5000u, 131072u}) {
    const auto original = RandomBytes(n, 4);
    auto expected = original;
    const auto seq = Sequence(static_cast<uint32_t>(PseudoRandomGetShiftRegLength(n)));
    ASSERT_EQ(PseudoRandomRandomize(expected.data(), n, seq.data(), Size(seq)), 0);
    for (auto fn : {&PseudoRandomSimpleRandomize, &PseudoRandomSimpleUnrandomize}) {
      auto data = original;
      const unsigned sites = q5test::SweepAllocationFailures([&](unsigned) {
        data = original;
        EXPECT_EQ(fn(data.data(), n), 1) << n;
      });
      EXPECT_EQ(sites, 0u) << n;
      EXPECT_EQ(data, expected) << n;
    }
  }
}

}  // namespace
