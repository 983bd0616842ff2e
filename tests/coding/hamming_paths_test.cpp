// SPDX-License-Identifier: MIT
// The Hamming block operations on every vector path that this build has and
// this processor runs, against a byte-by-byte reference over the exported
// tables: every length up to a few hundred bytes, every alignment within a
// cache line, clean blocks, corrected bytes and a stop at every position.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coding/cpu_features.h"
#include "coding/hamming.h"
#include "coding/hamming_simd.h"
#include "q5util.h"

namespace {

using q5::coding::Isa;

class HammingPath : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    if (!q5::coding::HammingPathBuilt(GetParam())) {
      GTEST_SKIP() << "no " << IsaName(GetParam()) << " path in this build";
    }
    if (!q5::coding::CpuRuns(GetParam())) {
      GTEST_SKIP() << "this processor lacks " << IsaName(GetParam());
    }
  }
};

constexpr size_t kGuard = 64;  // bytes after the output that must keep their value

std::vector<unsigned char> RandomBytes(size_t n, std::mt19937& rng) {
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

TEST_P(HammingPath, EncodeMatchesTheTableAtEveryLengthAndAlignment) {
  std::mt19937 rng(5);
  for (uint32_t n = 0; n <= 300; ++n) {
    for (size_t at = 0; at < 64; ++at) {
      const auto input = RandomBytes(at + n, rng);
      std::vector<unsigned char> got(at + 2 * n + kGuard, 0xEE), want = got;
      for (uint32_t k = 0; k < n; ++k) {
        want[at + 2 * k] = chHammingEncodeTable[input[at + k] & 0x0F];
        want[at + 2 * k + 1] = chHammingEncodeTable[input[at + k] >> 4];
      }
      q5::coding::detail::EncodeBlockOn(GetParam(), input.data() + at, n, got.data() + at);
      ASSERT_TRUE(got == want) << IsaName(GetParam()) << " length " << n << " offset " << at;
    }
  }
}

// Byte by byte as the block decoder is defined: false at the first
// uncorrectable code byte, with the output written so far.
bool ReferenceDecode(const unsigned char* code, uint32_t codeLen, unsigned char* out) {
  for (uint32_t i = 0; i < codeLen; ++i) {
    const unsigned char e = chHammingDecodeTable[code[i]];
    if (e == 0xFF) return false;
    if (i % 2 == 0) {
      out[i / 2] = e & 0x0F;
    } else {
      out[i / 2] = static_cast<unsigned char>((out[i / 2] & 0x0F) | (e & 0x0F) << 4);
    }
  }
  return true;
}

TEST_P(HammingPath, DecodeMatchesTheTableAtEveryLengthAndAlignment) {
  std::mt19937 rng(6);
  enum Damage { kClean, kOneBitErrors, kUncorrectable, kDamages };
  for (uint32_t codeLen = 0; codeLen <= 400; ++codeLen) {
    for (size_t at = 0; at < 64; ++at) {
      const int damage = static_cast<int>((codeLen + at) % kDamages);
      const auto data = RandomBytes((codeLen + 1) / 2, rng);
      std::vector<unsigned char> code(at + codeLen);
      for (uint32_t i = 0; i < codeLen; ++i) {
        const unsigned nibble = i % 2 == 0 ? data[i / 2] & 0x0F : data[i / 2] >> 4;
        code[at + i] = chHammingEncodeTable[nibble];
        // About one byte in sixteen with one bit wrong (corrected).
        if (damage == kOneBitErrors && rng() % 16 == 0) code[at + i] ^= static_cast<unsigned char>(1u << (rng() % 8));
      }
      if (damage == kUncorrectable && codeLen > 0) {
        const uint32_t stop = static_cast<uint32_t>(rng() % codeLen);
        code[at + stop] ^= 0x03;  // two bits: 2 away from its code byte, so from every one
      }
      const size_t outAt = at % 7;
      std::vector<unsigned char> got(outAt + (codeLen + 1) / 2 + kGuard, 0xEE), want = got;
      const bool wantResult = ReferenceDecode(code.data() + at, codeLen, want.data() + outAt);
      const bool gotResult =
          q5::coding::detail::DecodeBlockOn(GetParam(), code.data() + at, codeLen, got.data() + outAt);
      ASSERT_EQ(gotResult, wantResult) << IsaName(GetParam()) << " length " << codeLen << " offset " << at;
      ASSERT_TRUE(got == want) << IsaName(GetParam()) << " length " << codeLen << " offset " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Isas, HammingPath, ::testing::ValuesIn(q5::coding::kAllIsas),
                         [](const auto& param) { return IsaName(param.param); });

}  // namespace
