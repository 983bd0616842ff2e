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
  return t;
}

constexpr NibbleTables kNibble = MakeNibbleTables();
// The syndrome decides everything: decoding by nibbles equals the table.
static_assert(kNibble.consistent);

#ifdef Q5_HAMMING_SSSE3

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

// Decoded nibbles of 16 code bytes; `bad` collects uncorrectable bytes.
__attribute__((target("ssse3"))) inline __m128i DecodeNibbles(__m128i c, __m128i& bad) {
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i fromLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibble.fromLow.data()));
  const __m128i fromHigh =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibble.fromHigh.data()));
  const __m128i flip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibble.flip.data()));
  const __m128i uncorrectable =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibble.uncorrectable.data()));
  const __m128i x = _mm_xor_si128(_mm_shuffle_epi8(fromLow, _mm_and_si128(c, low4)),
                                  _mm_shuffle_epi8(fromHigh, _mm_and_si128(_mm_srli_epi16(c, 4), low4)));
  const __m128i syndrome = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
  bad = _mm_or_si128(bad, _mm_shuffle_epi8(uncorrectable, syndrome));
  return _mm_xor_si128(_mm_and_si128(x, low4), _mm_shuffle_epi8(flip, syndrome));
}

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const unsigned char* code,
                                                        std::size_t codeLen, unsigned char* data) {
  const __m128i low8 = _mm_set1_epi16(0x00FF);
  std::size_t i = 0;
  for (; i + 32 <= codeLen; i += 32) {
    __m128i bad = _mm_setzero_si128();
    const __m128i a =
        DecodeNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code + i)), bad);
    const __m128i b =
        DecodeNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code + i + 16)), bad);
    if (_mm_movemask_epi8(bad) != 0) break;
    // In each 16-bit lane the even code byte gives the low nibble, the odd
    // one the high nibble of one data byte.
    const __m128i ja = _mm_or_si128(_mm_and_si128(a, low8), _mm_srli_epi16(a, 4));
    const __m128i jb = _mm_or_si128(_mm_and_si128(b, low8), _mm_srli_epi16(b, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i / 2),
                     _mm_packus_epi16(_mm_and_si128(ja, low8), _mm_and_si128(jb, low8)));
  }
  return i;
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

std::size_t EncodeBlocksVector(const unsigned char* data, std::size_t dataLen,
                               unsigned char* code) noexcept {
#ifdef Q5_HAMMING_SSSE3
  if (CpuRuns(Isa::kSsse3)) return EncodeSsse3(data, dataLen, code);
#endif
#ifdef Q5_HAMMING_NEON
  return EncodeNeon(data, dataLen, code);
#endif
  (void)data, (void)dataLen, (void)code;
  return 0;
}

std::size_t DecodeBlocksVector(const unsigned char* code, std::size_t codeLen,
                               unsigned char* data) noexcept {
#ifdef Q5_HAMMING_SSSE3
  if (CpuRuns(Isa::kSsse3)) return DecodeSsse3(code, codeLen, data);
#endif
#ifdef Q5_HAMMING_NEON
  return DecodeNeon(code, codeLen, data);
#endif
  (void)code, (void)codeLen, (void)data;
  return 0;
}

}  // namespace q5::coding
