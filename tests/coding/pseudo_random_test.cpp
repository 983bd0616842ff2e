// SPDX-License-Identifier: MIT
// The shift-register constants, the sizing functions and the generator, held
// against the register run one step per bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "coding/pseudo_random.h"
#include "coding/pseudo_random_tables.h"
#include "q5util.h"
#include "support/sequence_reference.h"

namespace {

using q5::coding::kStartValue;
using q5::coding::TapRowFor;

// Marks bytes that the generator must leave alone; a non-zero fill also exposes stray zeros.
constexpr uint32_t kBufferFill = 0xCD;

// A sequence has 2^L bits: 4 bytes for L = 5, 131072 for L = 20.
uint32_t SequenceBytes(uint32_t L) { return (uint32_t{1} << L) / 8; }

// One step of the register: the feedback of the four masks enters bit 31.
uint32_t Step(uint32_t r, const q5::coding::TapRow& row, uint32_t* feedback) {
  uint32_t f = 0;
  // A mask adds its bit to the parity, and a zero mask adds nothing. The test against zero equals
  // the parity of the masked bits only because a mask has at most one bit set, which
  // TapRowsHaveTheRequiredShape checks.
  for (uint32_t mask : row.dwMask) f ^= (r & mask) != 0 ? 1u : 0u;
  *feedback = f;
  // Everything moves down one place, so the state is the top L bits; what has dropped below them
  // no longer reaches the feedback.
  return (r >> 1) | (f << 31);
}

using q5test::ReferenceSequence;

// Bit k (1-based) of a generated sequence: group g holds bits 32g down to
// 32g - 31, the latest bit in the most significant bit of its first byte.
int SequenceBit(const std::vector<unsigned char>& seq, uint32_t k) {
  // Bit 1 is bit 0 of byte 3, bit 32 is bit 7 of byte 0, and bit 33 starts the next group at bit 0
  // of byte 7.
  const uint32_t group = (k - 1) / 32, inGroup = (k - 1) % 32;
  const unsigned char byte = seq[4 * group + 3 - inGroup / 8];
  return (byte >> (inGroup % 8)) & 1;
}

// Runs the exported generator into a buffer of exactly the needed size, and checks the status and
// reported length on behalf of the tests that use it.
std::vector<unsigned char> Generate(uint32_t L) {
  std::vector<unsigned char> buffer(SequenceBytes(L));
  uint32_t length = 0;
  EXPECT_EQ(PseudoRandomGenSequence(L, buffer.data(), static_cast<uint32_t>(buffer.size()), &length),
            PSEUDORANDOM_NO_ERROR);
  EXPECT_EQ(length, buffer.size());
  return buffer;
}

TEST(PseudoRandomConstants, TapRowsHaveTheRequiredShape) {
  // The top five bits lie in the window of every L from 5 up, so this one check rules out an
  // all-zero start state, from which the register would never leave zero.
  EXPECT_NE(kStartValue >> 27, 0u);
  for (uint32_t L = 5; L <= 20; ++L) {
    const auto& row = TapRowFor(L);
    // The top L bits, 0xF8000000 for L = 5. A tap below them would read bits that are no longer
    // part of the state.
    const uint32_t window = ~uint32_t{0} << (32 - L);
    uint32_t taps = 0;
    int count = 0;
    for (uint32_t mask : row.dwMask) {
      // Rows with two taps fill their remaining entries with zero.
      if (mask == 0) continue;
      EXPECT_EQ(std::popcount(mask), 1) << "L=" << L;
      EXPECT_EQ(mask & ~window, 0u) << "L=" << L;
      EXPECT_EQ(mask & taps, 0u) << "L=" << L << ": a tap taken twice";
      taps |= mask;
      ++count;
    }
    // The oldest bit of the window must be tapped. Otherwise two states that differ only in that
    // bit would have the same successor, and the states could not form a single cycle.
    EXPECT_NE(taps & (uint32_t{1} << (32 - L)), 0u) << "L=" << L;
    // No feedback with just two taps reaches the full period at these lengths, so they need four.
    const bool fourTaps = L == 8 || L == 12 || L == 13 || L == 14 || L == 16 || L == 19;
    EXPECT_EQ(count, fourTaps ? 4 : 2) << "L=" << L;
  }
}

// The window of the register runs through all 2^L - 1 non-zero states before
// it repeats, and the generated bits are one period of its output: read
// cyclically, every L-bit window of bits 1 .. 2^L - 1 is distinct and non-zero.
TEST(PseudoRandomConstants, EveryRowIsMaximalLength) {
  for (uint32_t L = 5; L <= 20; ++L) {
    const auto& row = TapRowFor(L);
    const uint32_t period = (uint32_t{1} << L) - 1;
    std::vector<bool> seen(period + 1);
    uint32_t r = kStartValue;
    for (uint32_t step = 0; step < period; ++step) {
      // Only the window is compared, because the bits below it are remains of earlier states.
      const uint32_t window = r >> (32 - L);
      ASSERT_NE(window, 0u) << "L=" << L;
      ASSERT_FALSE(seen[window]) << "L=" << L << ": state repeats after " << step << " steps";
      // There are 2^L - 1 non-zero values and as many steps, so if none repeats, all have been
      // visited: 31 for L = 5.
      seen[window] = true;
      uint32_t f;
      r = Step(r, row, &f);
    }
    // The low bits of r may differ from the start value by now, so both sides are shifted down to
    // the window.
    EXPECT_EQ(r >> (32 - L), kStartValue >> (32 - L)) << "L=" << L;

    const auto seq = Generate(L);
    std::vector<bool> windowSeen(period + 1);
    uint32_t window = 0;
    // Loads the first L - 1 bits, so that the first pass below completes the window of bits 1 to
    // L.
    for (uint32_t k = 1; k < L; ++k) window = (window << 1) | SequenceBit(seq, k);
    const uint32_t mask = period;
    for (uint32_t k = 0; k < period; ++k) {
      // The index wraps after bit 2^L - 1, which leaves out the extra last bit. For L = 5, k = 0
      // brings in bit 5, and k = 30 brings in bit (34 % 31) + 1 = 4, completing the window 31, 1,
      // 2, 3, 4.
      window = ((window << 1) | SequenceBit(seq, (k + L - 1) % period + 1)) & mask;
      ASSERT_NE(window, 0u) << "L=" << L << " window " << k;
      ASSERT_FALSE(windowSeen[window]) << "L=" << L << " window " << k;
      windowSeen[window] = true;
    }
  }
}

TEST(PseudoRandomGenSequence, MatchesTheStepByStepRegisterForEveryLength) {
  for (uint32_t L = 5; L <= 20; ++L) {
    const auto expected = ReferenceSequence(L);
    ASSERT_EQ(expected.size(), SequenceBytes(L));
    EXPECT_EQ(Generate(L), expected) << "L=" << L;
  }
}

// The build's fallback for processors without the optional vector
// instructions gives the same bytes as the path chosen at run time.
TEST(PseudoRandomGenSequence, PortablePathGivesTheSameBytes) {
  for (uint32_t L = 5; L <= 20; ++L) {
    std::vector<unsigned char> portable(SequenceBytes(L));
    q5::coding::detail::GenerateSequencePortable(L, portable.data());
    EXPECT_EQ(portable, Generate(L)) << "L=" << L;
  }
  // L = 12 gives 512 bytes, enough for the longest length below; data has one byte more because
  // the blocks start at offset 1.
  const auto seq = Generate(12);
  std::vector<unsigned char> data(seq.size() + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  // Every length around the 16-byte steps, from an unaligned start.
  for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 33u, 511u}) {
    auto viaDispatch = data, viaPortable = data;
    q5::coding::CombineWithSequence(viaDispatch.data() + 1, seq.data(), n);
    q5::coding::detail::CombineWithSequencePortable(viaPortable.data() + 1, seq.data(), n);
    // Whole buffers are compared, so the byte before the block and those after it count too. The
    // loop below then checks against a plain XOR, as both paths could be wrong in the same way.
    EXPECT_EQ(viaPortable, viaDispatch) << n;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(viaPortable[i + 1], data[i + 1] ^ seq[i]) << n << ":" << i;
  }
}

TEST(PseudoRandomGenSequence, FirstBitsComeFromTheStartValue) {
  for (uint32_t L = 5; L <= 20; ++L) {
    const auto seq = Generate(L);
    // Bit j is bit 32 - L + j of the start value: for L = 5, bits 1 to 4 are its bits 28 to 31.
    // The window's lowest bit, 27, is not among them.
    for (uint32_t j = 1; j < L; ++j) {
      EXPECT_EQ(SequenceBit(seq, j), static_cast<int>((kStartValue >> (32 - L + j)) & 1))
          << "L=" << L << " bit " << j;
    }
  }
}

TEST(PseudoRandomGenSequence, LastBitIsZeroAndHalfTheBitsAreOne) {
  for (uint32_t L = 5; L <= 20; ++L) {
    const auto seq = Generate(L);
    const uint32_t S = SequenceBytes(L);
    // The last bit is the latest of the final group, hence the top bit of that group's first byte.
    // The next check finds the same bit through SequenceBit.
    EXPECT_EQ(seq[S - 4] & 0x80, 0) << "L=" << L;
    EXPECT_EQ(SequenceBit(seq, uint32_t{1} << L), 0) << "L=" << L;
    uint32_t ones = 0;
    for (unsigned char b : seq) ones += static_cast<uint32_t>(std::popcount(unsigned{b}));
    // One full period has 2^(L-1) ones and one zero fewer; the extra zero bit evens them out. For
    // L = 5 that is 16 ones in 32 bits.
    EXPECT_EQ(ones, uint32_t{1} << (L - 1)) << "L=" << L;
  }
}

TEST(PseudoRandomGenSequence, WritesExactlyTheSequenceAndKeepsTheTail) {
  for (uint32_t L : {5u, 6u, 7u, 12u, 20u}) {
    const uint32_t S = SequenceBytes(L);
    // The reported length must be that of the sequence, not of this larger buffer.
    std::vector<unsigned char> buffer(S + 37, kBufferFill);
    uint32_t length = 0;
    ASSERT_EQ(PseudoRandomGenSequence(L, buffer.data(), static_cast<uint32_t>(buffer.size()), &length),
              PSEUDORANDOM_NO_ERROR);
    EXPECT_EQ(length, S);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + S), ReferenceSequence(L));
    for (size_t i = S; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kBufferFill) << "L=" << L << " byte " << i;
    // The same length always gives the same bytes.
    EXPECT_EQ(Generate(L), ReferenceSequence(L));
  }
}

TEST(PseudoRandomGenSequence, RefusalsWriteNothing) {
  struct Case {
    uint32_t L;
    bool nullBuffer;
    uint32_t bufferLen;
    int result;
  };
  // The large length, 1 << 20, exceeds the 262144 bytes that L = 21 would take, so those refusals
  // come from the register length alone. The lengths 131071 and 3 are each one byte short.
  const Case cases[] = {
      {10, true, 1 << 20, PSEUDORANDOM_INVALID_PARAMETER},
      {10, true, 0, PSEUDORANDOM_INVALID_PARAMETER},
      {4, false, 1 << 20, PSEUDORANDOM_INVALID_PARAMETER},
      {21, false, 1 << 20, PSEUDORANDOM_INVALID_PARAMETER},
      {0, false, 1 << 20, PSEUDORANDOM_INVALID_PARAMETER},
      {0xFFFFFFFF, false, 1 << 20, PSEUDORANDOM_INVALID_PARAMETER},
      {21, false, 0, PSEUDORANDOM_INVALID_PARAMETER},  // the length is not looked at
      {20, false, 131071, PSEUDORANDOM_BUFFER_TOO_SMALL},
      {5, false, 3, PSEUDORANDOM_BUFFER_TOO_SMALL},
      {5, false, 0, PSEUDORANDOM_BUFFER_TOO_SMALL},
  };
  std::vector<unsigned char> buffer(1 << 20, kBufferFill);
  for (const Case& c : cases) {
    // A refused call must not store a length either, so this value has to survive.
    uint32_t length = 0xDEADBEEF;
    EXPECT_EQ(PseudoRandomGenSequence(c.L, c.nullBuffer ? nullptr : buffer.data(), c.bufferLen, &length),
              c.result)
        << "L=" << c.L << " len=" << c.bufferLen;
    EXPECT_EQ(length, 0xDEADBEEF);
  }
  for (unsigned char b : buffer) ASSERT_EQ(b, kBufferFill);
}

TEST(PseudoRandomGenSequence, ExactBufferIsEnough) {
  for (uint32_t L : {5u, 20u}) {
    std::vector<unsigned char> buffer(SequenceBytes(L));
    uint32_t length = 0;
    EXPECT_EQ(PseudoRandomGenSequence(L, buffer.data(), SequenceBytes(L), &length),
              PSEUDORANDOM_NO_ERROR);
    EXPECT_EQ(length, SequenceBytes(L));
  }
}

TEST(PseudoRandomSizing, ShiftRegLength) {
  // The result is the smallest L whose 2^L bits hold the data: 5 bytes are 40 bits and need L = 6.
  // From 2^29 bytes on, the bit count no longer fits in 32 bits, yet results up to 35 must be
  // right. They can exceed 20, the longest register that the generator accepts.
  const struct {
    uint32_t size;
    int L;
  } cases[] = {
      {0, 0},           {1, 3},          {2, 4},           {3, 5},
      {4, 5},           {5, 6},          {8, 6},           {9, 7},
      {16, 7},          {17, 8},         {65536, 19},      {65537, 20},
      {131072, 20},     {131073, 21},    {262144, 21},     {262145, 22},
      {1u << 26, 29},   {(1u << 26) + 1, 30},              {1u << 28, 31},
      {(1u << 28) + 1, 32},              {1u << 31, 34},   {(1u << 31) + 1, 35},
      {0xFFFFFFFF, 35},
  };
  for (const auto& c : cases) EXPECT_EQ(PseudoRandomGetShiftRegLength(c.size), c.L) << c.size;
  // Every size from 2^(L-4) + 1 to 2^(L-3) gives L.
  for (uint32_t L = 5; L <= 31; ++L) {
    // For L = 5 these are sizes 3 and 4, the two ends of its range.
    EXPECT_EQ(PseudoRandomGetShiftRegLength((1u << (L - 4)) + 1), static_cast<int>(L));
    EXPECT_EQ(PseudoRandomGetShiftRegLength(1u << (L - 3)), static_cast<int>(L));
  }
}

TEST(PseudoRandomSizing, SequenceLength) {
  // 2^L / 8 bytes: less than a whole byte below L = 3, and 0 again from L = 32 on. Lengths of 21
  // to 31 still get a size although the generator refuses them.
  const struct {
    uint32_t L;
    uint32_t bytes;
  } cases[] = {
      {0, 0},  {1, 0},   {2, 0},          {3, 1},       {4, 2},          {5, 4},
      {6, 8},  {7, 16},  {20, 131072},    {21, 262144}, {31, 1u << 28},  {32, 0},
      {33, 0}, {35, 0},  {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PseudoRandomGetSequenceLength(c.L), c.bytes) << c.L;
  for (uint32_t L = 3; L <= 31; ++L) EXPECT_EQ(PseudoRandomGetSequenceLength(L), 1u << (L - 3));
}

}  // namespace
