// SPDX-License-Identifier: MIT
#include "coding/hamming_simd.h"

#include <array>
#include <bit>

#include "coding/cpu_features.h"
#include "coding/hamming_tables.h"
#include "q5util.h"

#ifdef Q5_X86
#include <immintrin.h>
#define Q5_HAMMING_SSSE3 1
#endif

// NEON is part of every ARM64 processor: no choice at run time there.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define Q5_HAMMING_NEON 1
#endif

namespace q5::coding {
namespace {

// Decoding by nibbles. Parity checks and data bits are exclusive ors of the
// code byte's bits, so each is the exclusive or of a value of its low nibble
// and a value of its high nibble: two 16-entry lookups. The check results
// (the syndrome) then select, through a third lookup, which data bit to flip
// and whether the byte is correctable.
constexpr unsigned kCheckMasks[4] = {0xA3, 0x8E, 0x3A, 0xFF};  // P1, P2, P3, all bits

constexpr unsigned Syndrome(unsigned b) {
  unsigned s = 0;
  for (int k = 0; k < 4; ++k) s |= static_cast<unsigned>(std::popcount(b & kCheckMasks[k]) & 1) << k;
  return s;
}

constexpr unsigned RawNibble(unsigned b) {
  return ((b >> 1) & 1) | ((b >> 3) & 1) << 1 | ((b >> 5) & 1) << 2 | ((b >> 7) & 1) << 3;
}

struct NibbleTables {
  // Syndrome in the high four bits, raw data nibble in the low four.
  std::array<unsigned char, 16> fromLow, fromHigh;
  // Per syndrome: the data bits to flip (low four bits) and 0xFF when the
  // byte cannot be corrected.
  std::array<unsigned char, 16> flip, uncorrectable;
  // Per syndrome s: (s << 4) ^ flip ^ (0x80 when uncorrectable). Combined
  // with a byte of the first two lookups it leaves the decoded nibble in the
  // low four bits and bit 7 set for an uncorrectable byte, the rest 0.
  std::array<unsigned char, 16> fix;
  bool consistent;
};

constexpr NibbleTables MakeNibbleTables() {
  NibbleTables t{};
  for (unsigned n = 0; n < 16; ++n) {
    t.fromLow[n] = static_cast<unsigned char>(Syndrome(n) << 4 | RawNibble(n));
    t.fromHigh[n] = static_cast<unsigned char>(Syndrome(n << 4) << 4 | RawNibble(n << 4));
  }
  bool seen[16] = {};
  t.consistent = true;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned s = Syndrome(b), raw = RawNibble(b);
    const unsigned entry = kDecodeTable[b];
    const unsigned flip = entry == kUncorrectable ? 0 : (entry & 0x0F) ^ raw;
    const unsigned bad = entry == kUncorrectable ? 0xFF : 0;
    if (!seen[s]) {
      seen[s] = true;
      t.flip[s] = static_cast<unsigned char>(flip);
      t.uncorrectable[s] = static_cast<unsigned char>(bad);
    } else if (t.flip[s] != flip || t.uncorrectable[s] != bad) {
      t.consistent = false;
    }
  }
  for (unsigned syndrome = 0; syndrome < 16; ++syndrome) {
    t.fix[syndrome] = static_cast<unsigned char>(syndrome << 4 ^ t.flip[syndrome] ^
                                                 (t.uncorrectable[syndrome] & 0x80));
  }
  return t;
}

constexpr NibbleTables kNibble = MakeNibbleTables();
// The syndrome decides everything: decoding by nibbles equals the table.
static_assert(kNibble.consistent);

#ifdef Q5_HAMMING_SSSE3

// Multiplying the even byte of each 16-bit lane by 1 and the odd one by 16
// and adding them joins the nibbles of two code bytes into one data byte.
constexpr short kJoinNibbles = 0x1001;

__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const unsigned char* data,
                                                        std::size_t dataLen, unsigned char* code) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chHammingEncodeTable));
  const __m128i low4 = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= dataLen; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i lo = _mm_shuffle_epi8(table, _mm_and_si128(d, low4));
    const __m128i hi = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(d, 4), low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(code + 2 * i), _mm_unpacklo_epi8(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(code + 2 * i + 16), _mm_unpackhi_epi8(lo, hi));
  }
  return i;
}

__attribute__((target("ssse3"))) inline __m128i Table(const std::array<unsigned char, 16>& t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

// The nibbles of 16 code bytes, bit 7 set in the bytes that are uncorrectable.
__attribute__((target("ssse3"))) inline __m128i DecodeNibbles(__m128i c) {
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i x =
      _mm_xor_si128(_mm_shuffle_epi8(Table(kNibble.fromLow), _mm_and_si128(c, low4)),
                    _mm_shuffle_epi8(Table(kNibble.fromHigh), _mm_and_si128(_mm_srli_epi16(c, 4), low4)));
  const __m128i syndrome = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
  return _mm_xor_si128(x, _mm_shuffle_epi8(Table(kNibble.fix), syndrome));
}

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const unsigned char* code,
                                                        std::size_t codeLen, unsigned char* data) {
  const __m128i join = _mm_set1_epi16(kJoinNibbles);
  std::size_t i = 0;
  for (; i + 32 <= codeLen; i += 32) {
    const __m128i a = DecodeNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code + i)));
    const __m128i b =
        DecodeNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code + i + 16)));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i / 2),
                     _mm_packus_epi16(_mm_maddubs_epi16(a, join), _mm_maddubs_epi16(b, join)));
  }
  return i;
}

// The same with 32-byte vectors. Their byte operations work within each
// 16-byte half, so a 64-bit permutation puts the halves in order: before
// encoding (each half then holds the bytes whose code bytes it makes) and
// after packing the decoded bytes.
// Each data byte widened to 16 bits, its high nibble shifted into the upper
// byte: one lookup then makes both code bytes in their places.
__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* data,
                                                      std::size_t dataLen, unsigned char* code) {
  const __m256i table = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(chHammingEncodeTable)));
  const __m256i nibbles = _mm256_set1_epi16(0x0F0F);
  std::size_t i = 0;
  for (; i + 32 <= dataLen; i += 32) {
    for (std::size_t half = 0; half < 32; half += 16) {
      const __m256i w = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + half)));
      const __m256i index = _mm256_and_si256(_mm256_or_si256(w, _mm256_slli_epi16(w, 4)), nibbles);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(code + 2 * (i + half)),
                          _mm256_shuffle_epi8(table, index));
    }
  }
  return i;
}

// A table in both halves.
__attribute__((target("avx2"))) inline __m256i Table2(const std::array<unsigned char, 16>& t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

__attribute__((target("avx2"))) inline __m256i DecodeNibbles(__m256i c) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i x = _mm256_xor_si256(
      _mm256_shuffle_epi8(Table2(kNibble.fromLow), _mm256_and_si256(c, low4)),
      _mm256_shuffle_epi8(Table2(kNibble.fromHigh), _mm256_and_si256(_mm256_srli_epi16(c, 4), low4)));
  const __m256i syndrome = _mm256_and_si256(_mm256_srli_epi16(x, 4), low4);
  return _mm256_xor_si256(x, _mm256_shuffle_epi8(Table2(kNibble.fix), syndrome));
}

__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* code,
                                                      std::size_t codeLen, unsigned char* data) {
  const __m256i join = _mm256_set1_epi16(kJoinNibbles);
  std::size_t i = 0;
  for (; i + 64 <= codeLen; i += 64) {
    const __m256i a =
        DecodeNibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(code + i)));
    const __m256i b =
        DecodeNibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(code + i + 32)));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
    const __m256i packed =
        _mm256_packus_epi16(_mm256_maddubs_epi16(a, join), _mm256_maddubs_epi16(b, join));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i / 2),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  // A last group of 32 code bytes goes the 16-byte way.
  return i + DecodeSsse3(code + i, codeLen - i < 32 ? codeLen - i : 32, data + i / 2);
}

#endif

#ifdef Q5_HAMMING_NEON

std::size_t EncodeNeon(const unsigned char* data, std::size_t dataLen, unsigned char* code) {
  const uint8x16_t table = vld1q_u8(chHammingEncodeTable);
  const uint8x16_t low4 = vdupq_n_u8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= dataLen; i += 16) {
    const uint8x16_t d = vld1q_u8(data + i);
    // The interleaving store puts each low nibble's code byte first.
    const uint8x16x2_t pair = {{vqtbl1q_u8(table, vandq_u8(d, low4)), vqtbl1q_u8(table, vshrq_n_u8(d, 4))}};
    vst2q_u8(code + 2 * i, pair);
  }
  return i;
}

// Decoded nibbles of 16 code bytes; `bad` collects uncorrectable bytes.
inline uint8x16_t DecodeNibbles(uint8x16_t c, uint8x16_t& bad) {
  const uint8x16_t low4 = vdupq_n_u8(0x0F);
  const uint8x16_t x = veorq_u8(vqtbl1q_u8(vld1q_u8(kNibble.fromLow.data()), vandq_u8(c, low4)),
                                vqtbl1q_u8(vld1q_u8(kNibble.fromHigh.data()), vshrq_n_u8(c, 4)));
  const uint8x16_t syndrome = vshrq_n_u8(x, 4);
  bad = vorrq_u8(bad, vqtbl1q_u8(vld1q_u8(kNibble.uncorrectable.data()), syndrome));
  return veorq_u8(vandq_u8(x, low4), vqtbl1q_u8(vld1q_u8(kNibble.flip.data()), syndrome));
}

std::size_t DecodeNeon(const unsigned char* code, std::size_t codeLen, unsigned char* data) {
  std::size_t i = 0;
  for (; i + 32 <= codeLen; i += 32) {
    // The de-interleaving load: even code bytes (low nibbles), odd ones (high).
    const uint8x16x2_t c = vld2q_u8(code + i);
    uint8x16_t bad = vdupq_n_u8(0);
    const uint8x16_t low = DecodeNibbles(c.val[0], bad);
    const uint8x16_t high = DecodeNibbles(c.val[1], bad);
    if (vmaxvq_u8(bad) != 0) break;
    vst1q_u8(data + i / 2, vorrq_u8(low, vshlq_n_u8(high, 4)));
  }
  return i;
}

#endif

}  // namespace

bool HammingPathBuilt(Isa isa) noexcept {
  switch (isa) {
    case Isa::kPortable: return true;
#ifdef Q5_HAMMING_SSSE3
    case Isa::kSsse3:
    case Isa::kAvx2: return true;
#endif
#ifdef Q5_HAMMING_NEON
    case Isa::kNeon: return true;
#endif
    default: return false;
  }
}

Isa BestHammingPath() noexcept {
#ifdef Q5_HAMMING_SSSE3
  if (CpuRuns(Isa::kAvx2)) return Isa::kAvx2;
  if (CpuRuns(Isa::kSsse3)) return Isa::kSsse3;
#endif
#ifdef Q5_HAMMING_NEON
  return Isa::kNeon;
#endif
  return Isa::kPortable;
}

std::size_t EncodeBlocksVector(Isa isa, [[maybe_unused]] const unsigned char* data,
                               [[maybe_unused]] std::size_t dataLen,
                               [[maybe_unused]] unsigned char* code) noexcept {
  switch (isa) {
#ifdef Q5_HAMMING_SSSE3
    case Isa::kSsse3: return EncodeSsse3(data, dataLen, code);
    case Isa::kAvx2: return EncodeAvx2(data, dataLen, code);
#endif
#ifdef Q5_HAMMING_NEON
    case Isa::kNeon: return EncodeNeon(data, dataLen, code);
#endif
    default: return 0;
  }
}

std::size_t DecodeBlocksVector(Isa isa, [[maybe_unused]] const unsigned char* code,
                               [[maybe_unused]] std::size_t codeLen,
                               [[maybe_unused]] unsigned char* data) noexcept {
  switch (isa) {
#ifdef Q5_HAMMING_SSSE3
    case Isa::kSsse3: return DecodeSsse3(code, codeLen, data);
    case Isa::kAvx2: return DecodeAvx2(code, codeLen, data);
#endif
#ifdef Q5_HAMMING_NEON
    case Isa::kNeon: return DecodeNeon(code, codeLen, data);
#endif
    default: return 0;
  }
}

}  // namespace q5::coding
