// Sizing and word-parallel generation of the pseudo-random sequences.
//
// The register's output b[1], b[2], ... (b[1..L-1] from the start value, b[k]
// for k >= L the feedback of step k) is a linear recurring sequence
//   b[i] = XOR over the taps of b[i - e],  valid for i >= L,
// where b[0], the start value's bit 32 - L, completes the first window. Over
// GF(2) squaring the characteristic polynomial doubles every delay, so for
// any power of two m
//   b[i] = XOR over the taps of b[i - e * m],  valid for i >= L * m.
// With m chosen so that the shortest delay e * m exceeds 128, the 64 bits of a
// word follow from words at least two words back by shifts and exclusive ors,
// and two neighbouring words never wait for each other. The first words, up
// to bit L * m, are computed one step at a time.
//
// Words hold the stream LSB first: bit j of word w is sequence bit 64w + j + 1.
// A sequence group of four bytes is the 32 bits of one half-word, written most
// significant byte first, so the newest bit of the group leads.
#include "coding/pseudo_random.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "coding/pseudo_random_tables.h"

namespace q5::coding {

int ShiftRegLengthFor(std::uint32_t size) noexcept {
  if (size == 0) return 0;
  // 3 + ceil(log2(size)), exact at powers of two.
  return 3 + (size == 1 ? 0 : 32 - std::countl_zero(size - 1));
}

std::uint32_t SequenceLengthFor(std::uint32_t shiftRegLength) noexcept {
  if (shiftRegLength >= 32) return 0;
  return (std::uint32_t{1} << shiftRegLength) / 8;
}

namespace {

constexpr unsigned kRingWords = 64;  // history of the word recurrence, a power of two
constexpr unsigned kMinWideDelay = 129;

struct Plan {
  unsigned taps = 0;
  unsigned delay[4] = {};  // in bits, of the recurrence with every delay multiplied
  unsigned warmupWords = 0;
};

constexpr Plan MakePlan(std::uint32_t L) {
  const TapRow& row = TapRowFor(L);
  Plan plan;
  unsigned shortest = L;
  for (std::uint32_t mask : row.dwMask) {
    if (mask == 0) continue;
    const unsigned e = 32 - static_cast<unsigned>(std::countr_zero(mask));
    plan.delay[plan.taps++] = e;
    if (e < shortest) shortest = e;
  }
  unsigned m = 1;
  while (shortest * m < kMinWideDelay) m *= 2;
  for (unsigned t = 0; t < plan.taps; ++t) plan.delay[t] *= m;
  plan.warmupWords = (L * m + 63) / 64;
  return plan;
}

// Bits 0 .. 64 * count - 1 of the stream, one register step per bit.
void SerialWords(std::uint32_t L, std::uint64_t* words, unsigned count) noexcept {
  const TapRow& row = TapRowFor(L);
  const std::uint32_t taps = row.dwMask[0] | row.dwMask[1] | row.dwMask[2] | row.dwMask[3];
  std::uint32_t r = kStartValue;
  std::uint64_t word = r >> (33 - L);  // b[1..L-1]: the start value's top L - 1 bits
  unsigned pos = L - 1;
  for (unsigned w = 0; w < count;) {
    // The masks are distinct single bits: the feedback is the parity of the taps.
    const std::uint32_t f = static_cast<std::uint32_t>(std::popcount(r & taps)) & 1u;
    r = (r >> 1) | (f << 31);
    word |= std::uint64_t{f} << pos;
    if (++pos == 64) {
      words[w++] = word;
      word = 0;
      pos = 0;
    }
  }
}

inline void StoreGroup(unsigned char* out, std::uint32_t group) noexcept {
  out[0] = static_cast<unsigned char>(group >> 24);
  out[1] = static_cast<unsigned char>(group >> 16);
  out[2] = static_cast<unsigned char>(group >> 8);
  out[3] = static_cast<unsigned char>(group);
}

// Both groups of a word: the low half (the earlier bits) first.
inline void StoreWord(unsigned char* out, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t bytes = __builtin_bswap64(std::rotl(word, 32));
    std::memcpy(out, &bytes, 8);
  } else {
    StoreGroup(out, static_cast<std::uint32_t>(word));
    StoreGroup(out + 4, static_cast<std::uint32_t>(word >> 32));
  }
}

// The 64 stream bits that start `delay` bits before word w.
template <unsigned kDelay>
inline std::uint64_t Delayed(const std::uint64_t* ring, unsigned w) noexcept {
  constexpr unsigned whole = kDelay / 64, part = kDelay % 64;
  static_assert(whole >= 2 && whole + 1 < kRingWords);
  const std::uint64_t near = ring[(w - whole) & (kRingWords - 1)];
  if constexpr (part == 0) {
    return near;
  } else {
    const std::uint64_t far = ring[(w - whole - 1) & (kRingWords - 1)];
    return (far >> (64 - part)) | (near << part);
  }
}

template <std::uint32_t L>
void GenerateFor(unsigned char* out) noexcept {
  constexpr Plan plan = MakePlan(L);
  constexpr unsigned bits = 1u << L;
  if constexpr (bits <= 64) {
    // One word holds the whole sequence; bit 2^L is forced to 0.
    std::uint64_t word;
    SerialWords(L, &word, 1);
    if constexpr (bits == 64) {
      StoreWord(out, word & ~(std::uint64_t{1} << 63));
    } else {
      StoreGroup(out, static_cast<std::uint32_t>(word) & ~(std::uint32_t{1} << 31));
    }
  } else {
    constexpr unsigned words = bits / 64;
    constexpr unsigned warmup = plan.warmupWords < words ? plan.warmupWords : words;
    static_assert(warmup <= kRingWords);
    std::uint64_t ring[kRingWords];
    SerialWords(L, ring, warmup);
    for (unsigned w = 0; w < warmup; ++w) StoreWord(out + 8 * w, ring[w]);
    for (unsigned w = warmup; w < words; ++w) {
      std::uint64_t x = Delayed<plan.delay[0]>(ring, w) ^ Delayed<plan.delay[1]>(ring, w);
      if constexpr (plan.taps == 4) {
        x ^= Delayed<plan.delay[2]>(ring, w) ^ Delayed<plan.delay[3]>(ring, w);
      } else {
        static_assert(plan.taps == 2);
      }
      ring[w & (kRingWords - 1)] = x;
      StoreWord(out + 8 * w, x);
    }
    // Bit 2^L is never produced by the register: it is 0.
    out[bits / 8 - 4] &= 0x7F;
  }
}

using GenerateFn = void (*)(unsigned char*) noexcept;

template <std::size_t... I>
constexpr auto MakeDispatch(std::index_sequence<I...>) {
  return std::array<GenerateFn, sizeof...(I)>{&GenerateFor<kMinShiftRegLength + I>...};
}

constexpr auto kGenerate =
    MakeDispatch(std::make_index_sequence<kMaxShiftRegLength - kMinShiftRegLength + 1>());

}  // namespace

void GenerateSequence(std::uint32_t shiftRegLength, unsigned char* out) noexcept {
  kGenerate[shiftRegLength - kMinShiftRegLength](out);
}

void CombineWithSequence(unsigned char* data, const unsigned char* sequence,
                         std::uint32_t size) noexcept {
  const auto d = reinterpret_cast<std::uintptr_t>(data);
  const auto s = reinterpret_cast<std::uintptr_t>(sequence);
  std::uint32_t i = 0;
  // Eight bytes at a time, unless a sequence that overlaps the data just
  // before it would be read after its bytes were changed.
  if (!(s < d && d - s < 8)) {
    for (; size - i >= 8; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, data + i, 8);
      std::memcpy(&b, sequence + i, 8);
      a ^= b;
      std::memcpy(data + i, &a, 8);
    }
  }
  for (; i < size; ++i) data[i] ^= sequence[i];
}

}  // namespace q5::coding
