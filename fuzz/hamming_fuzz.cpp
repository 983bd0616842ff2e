// SPDX-License-Identifier: MIT
// HammingDecodeBuffer on any received bytes and any lengths, checked against
// a byte-by-byte decoding with HammingDecoder; and the encode/decode round
// trip with up to one bit error per code byte (always corrected) or one
// double error (always rejected).
//
// Input: one mode byte, two length bytes, then the payload. Buffers are heap
// blocks of exactly the stated length, so ASan catches any access past them;
// untouched bytes are checked against a fill pattern.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"
#include "q5util.h"

namespace {

constexpr unsigned char kFill = 0xA7;

// The documented decoding, step by step: returns the result and fills `out`.
int ReferenceDecode(const std::vector<unsigned char>& code, std::vector<unsigned char>& out) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    unsigned char nibble = 0;
    if (HammingDecoder(code[i], &nibble) == HAMMING_UNCORRECTABLE) return 0;
    if (i % 2 == 0) {
      out[i / 2] = nibble;
    } else {
      out[i / 2] = static_cast<unsigned char>((out[i / 2] & 0x0F) | nibble << 4);
    }
  }
  return 1;
}

// Any code bytes into a data area of any room.
void DecodeAnything(FuzzedDataProvider& in) {
  const auto slack = in.ConsumeIntegral<uint16_t>();
  std::vector<unsigned char> code = in.ConsumeRemainingBytes<unsigned char>();
  if (code.size() > 0xFFFF) code.resize(0xFFFF);
  const auto code_len = static_cast<uint16_t>(code.size());
  const uint32_t needed = (uint32_t{code_len} + 1) / 2;
  // Room from a little too small to a little too large, 16-bit limits included.
  uint32_t room = slack & 0x8000 ? (slack & 0x7FFF) : needed + (slack % 5) - 2;
  if (room > 0xFFFF) room = 0xFFFF;
  const auto data_len = static_cast<uint16_t>(room);

  // Exact-size blocks (never null for length 0: malloc(1)).
  auto* pcode = static_cast<unsigned char*>(std::malloc(code_len ? code_len : 1));
  auto* pdata = static_cast<unsigned char*>(std::malloc(data_len ? data_len : 1));
  if (code_len) std::memcpy(pcode, code.data(), code_len);
  std::memset(pdata, kFill, data_len ? data_len : 1);

  const int result = HammingDecodeBuffer(pcode, code_len, pdata, data_len);
  std::vector<unsigned char> expected(data_len, kFill);
  const bool refused = code_len == 0 || data_len == 0 || data_len < needed;
  if (refused) {
    Q5_CHECK(result == 0);
  } else {
    Q5_CHECK(result == ReferenceDecode(code, expected));
  }
  Q5_CHECK(data_len == 0 || std::memcmp(pdata, expected.data(), data_len) == 0);
  Q5_CHECK(code_len == 0 || std::memcmp(pcode, code.data(), code_len) == 0);  // input untouched
  std::free(pcode);
  std::free(pdata);
}

// Data encoded, damaged, decoded.
void RoundTrip(FuzzedDataProvider& in) {
  const auto damage = in.ConsumeIntegral<uint8_t>();
  const auto extra = in.ConsumeIntegral<uint8_t>();
  std::vector<unsigned char> data = in.ConsumeBytes<unsigned char>(in.remaining_bytes() / 2);
  if (data.size() > 0x7FFF) data.resize(0x7FFF);
  const auto data_len = static_cast<uint16_t>(data.size());
  const uint32_t code_room = 2u * data_len + (extra % 3);
  auto* pcode = static_cast<unsigned char*>(std::malloc(code_room ? code_room : 1));
  std::memset(pcode, kFill, code_room ? code_room : 1);
  const int encoded =
      HammingEncodeBuffer(data.data(), data_len, pcode, static_cast<uint16_t>(code_room));
  if (data_len == 0) {
    Q5_CHECK(encoded == 0);
    std::free(pcode);
    return;
  }
  Q5_CHECK(encoded == 1);
  for (uint32_t i = 2u * data_len; i < code_room; ++i) Q5_CHECK(pcode[i] == kFill);

  // Bit errors taken from the rest of the input: one per code byte, or
  // (damage bit 0) a second error in one code byte.
  const uint32_t code_len = 2u * data_len;
  std::vector<unsigned char> bits = in.ConsumeRemainingBytes<unsigned char>();
  for (uint32_t i = 0; i < code_len && i < bits.size(); ++i) {
    if (bits[i] & 0x80) pcode[i] ^= static_cast<unsigned char>(1u << (bits[i] & 7));
  }
  bool doubled = false;
  if ((damage & 1) && !bits.empty()) {
    const uint32_t at = bits[0] % code_len;
    const unsigned b1 = (damage >> 1) & 7;
    const unsigned b2 = (b1 + 1 + ((damage >> 4) % 7)) & 7;  // a different bit
    const unsigned char original = chHammingEncodeTable[(at % 2 ? data[at / 2] >> 4 : data[at / 2]) & 0x0F];
    pcode[at] = static_cast<unsigned char>(original ^ (1u << b1) ^ (1u << b2));
    doubled = true;
  }

  std::vector<unsigned char> out(data_len, kFill);
  const int decoded = HammingDecodeBuffer(pcode, static_cast<uint16_t>(code_len), out.data(), data_len);
  if (doubled) {
    Q5_CHECK(decoded == 0);  // a double error is never taken for a single one
  } else {
    Q5_CHECK(decoded == 1);
    Q5_CHECK(out == data);
  }
  std::free(pcode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  if (in.ConsumeBool()) {
    RoundTrip(in);
  } else {
    DecodeAnything(in);
  }
  return 0;
}
