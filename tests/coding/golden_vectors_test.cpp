// SPDX-License-Identifier: MIT
// Golden vectors: bytes that every build on every machine must produce, written
// down once from the library's output. Sender and receiver of a randomized or
// Hamming-coded block may be different builds, so none of these values may
// ever change. The expectations are literals; nothing here reads the
// library's tables or constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "q5util.h"

namespace {

// CRC-32 (reflected 0xEDB88320, start and final inversion), bit by bit: the
// digest of the longer outputs.
uint32_t Crc32(const std::vector<unsigned char>& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Hex(const unsigned char* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 0x0F];
  }
  return s;
}

// The first and the last 16 bytes (all of them when there are fewer).
std::string Head(const std::vector<unsigned char>& v) {
  return Hex(v.data(), v.size() < 16 ? v.size() : 16);
}
std::string Tail(const std::vector<unsigned char>& v) {
  const size_t n = v.size() < 16 ? v.size() : 16;
  return Hex(v.data() + v.size() - n, n);
}

// A fixed block: byte i is (31 i + 7) mod 256.
std::vector<unsigned char> FixedBlock(uint32_t n) {
  std::vector<unsigned char> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + 7);
  return v;
}

struct Golden {
  uint32_t n;  // register length, or block length
  uint32_t crc32;
  const char* head;
  const char* tail;
};

TEST(GoldenVectors, TheDigestIsCrc32) {
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(GoldenVectors, SequenceOfEveryRegisterLength) {
  const Golden cases[] = {
      {5, 0xD72D7C01u, "5215d8f9", "5215d8f9"},
      {6, 0xD1EA62D1u, "fab3769345e51841", "fab3769345e51841"},
      {7, 0x142124D3u, "5f2b9a27bdad9238aa6774b1450c103f", "5f2b9a27bdad9238aa6774b1450c103f"},
      {8, 0x430E66D8u, "512d19cf7ef3772aab83159943fc853e", "91c4058f13b24c0e7c34d6d40d845d7b"},
      {9, 0xD115CEDFu, "2546cf9e8c8ead8ec8621008ecbd86a9", "8730915d1ee166ded1f783fe16e52099"},
      {10, 0x22367234u, "280b6f3c49ef8ab4db144c8309fdc781", "64c11204d75e15213360c03623f63ad4"},
      {11, 0x9F4B3CFAu, "47df36788e94e8b1a7c59f6925af6e71", "ffcccb4b30780c018740dfe379f3cd34"},
      {12, 0xCD44473Au, "a4a35cf1af390562b4a2b28edbb055f6", "b63fbb38ff029d098324b2c87243e688"},
      {13, 0xB0C904F7u, "96f619e31eaa1ac7f6059278d032ab94", "6ba6be1a436e28b7fb0bedd00b8778cb"},
      {14, 0xD2287915u, "c9b0d3c66c9c8484cd052f097b583313", "703d0e71453aeb6922ff1f4a60e439b2"},
      {15, 0x19DC9EFAu, "ba25a78d552b339b20187fdf2a07980a", "64b771b4ff66ab76102fc06a45090c1c"},
      {16, 0x72935BBDu, "9346cf1b055b6965d61ae48c6fd6a7ef", "58b0ff7a438f1f4f12e9310141c8bc99"},
      {17, 0x68FC1449u, "dbe39e379230413f81e200eccf9623bc", "a303376ce63ceec6f69075f61528d084"},
      {18, 0xDF83D152u, "38593c6eac1dd0a684360d177d01dcf9", "0aa64e3519664accc2e2f552491fed9c"},
      {19, 0x56D48D3Du, "4a1678dd38013e4393d89e0f9df192e1", "74648e48e9bf07660c5642154168c852"},
      {20, 0xD37157B8u, "f8ccf1bb2fc27d567d74a3a381712da3", "9f2dbe345108cc804cefb29d5c0c5724"},
  };
  for (const Golden& c : cases) {
    std::vector<unsigned char> seq(uint32_t{1} << (c.n - 3));
    uint32_t length = 0;
    ASSERT_EQ(PseudoRandomGenSequence(c.n, seq.data(), static_cast<uint32_t>(seq.size()), &length),
              PSEUDORANDOM_NO_ERROR);
    EXPECT_EQ(Head(seq), c.head) << "L=" << c.n;
    EXPECT_EQ(Tail(seq), c.tail) << "L=" << c.n;
    EXPECT_EQ(Crc32(seq), c.crc32) << "L=" << c.n;
  }
}

// One-call randomizing of the fixed block; lengths on both sides of the
// register-length steps, up to the whole length-20 sequence.
TEST(GoldenVectors, RandomizedFixedBlock) {
  const Golden cases[] = {
      {1, 0xC9034AF6u, "55", "55"},
      {3, 0xEFE3BF80u, "55339d", "55339d"},
      {4, 0xB1EB60EBu, "55339d9d", "55339d9d"},
      {5, 0xF3CF3951u, "fd9533f7c6", "fd9533f7c6"},
      {17, 0xBE4FEB6Bu, "560b5cabfd51b6ca549d28c538663ce6", "0b5cabfd51b6ca549d28c538663ce666"},
      {1000, 0xE71AC9DEu, "91d05c879d08db27091baf24aba8124c", "08089fe44dbe5d47c4043d78028d1317"},
      {65536, 0xFAADCAFCu, "4d303db9bba3ffa36cc6a353e66b2b39", "6352db3c7a0dd69603780f79cac201ba"},
      {65537, 0x7E967EC4u, "ffeab4dfac60bcb6826a9efffaeb947b", "1f801b4ac0eb3e18dc68ab2647992e5d"},
      {131072, 0x4CE4E0D4u, "ffeab4dfac60bcb6826a9efffaeb947b", "881beb40c2ba1d7043c1fff1d7a69ecc"},
  };
  for (const Golden& c : cases) {
    auto block = FixedBlock(c.n);
    ASSERT_EQ(PseudoRandomSimpleRandomize(block.data(), c.n), 1) << c.n;
    EXPECT_EQ(Head(block), c.head) << "n=" << c.n;
    EXPECT_EQ(Tail(block), c.tail) << "n=" << c.n;
    EXPECT_EQ(Crc32(block), c.crc32) << "n=" << c.n;
    ASSERT_EQ(PseudoRandomSimpleUnrandomize(block.data(), c.n), 1) << c.n;
    EXPECT_EQ(block, FixedBlock(c.n)) << "n=" << c.n;
  }
}

// The 256 byte values in one block, code byte pairs low nibble first.
TEST(GoldenVectors, HammingEncodingOfEveryByte) {
  std::vector<unsigned char> data(256), code(512);
  for (unsigned i = 0; i < 256; ++i) data[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(HammingEncodeBuffer(data.data(), 256, code.data(), 512), 1);
  EXPECT_EQ(Head(code), "1515021549155e156415731538152f15");
  EXPECT_EQ(Tail(code), "d0eac7ea8cea9beaa1eab6eafdeaeaea");
  EXPECT_EQ(Crc32(code), 0xADD35BE9u);
  // The decoder's table as exported, and decoding the block back.
  EXPECT_EQ(Crc32({chHammingDecodeTable, chHammingDecodeTable + 256}), 0xF69901E9u);
  std::vector<unsigned char> back(256);
  ASSERT_EQ(HammingDecodeBuffer(code.data(), 512, back.data(), 256), 1);
  EXPECT_EQ(back, data);
}

TEST(GoldenVectors, Crc16OfFixedBlocks) {
  std::vector<unsigned char> all(256);
  for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  const auto block = FixedBlock(65536);
  EXPECT_EQ(Get_CRC16_CheckSum(all.data(), 256), 0x1F49);
  EXPECT_EQ(Get_CRC16_CheckSum(block.data(), 65536), 0x10E0);
}

}  // namespace
