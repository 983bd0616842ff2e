// Sizing and word-parallel generation of the pseudo-random sequences.
//
// The register's output b[1], b[2], ... (b[1..L-1] from the start value, b[k]
// for k >= L the feedback of step k) is a linear recurring sequence
//   b[i] = XOR over the taps of b[i - e],  valid for i >= L,
// where b[0], the start value's bit 32 - L, completes the first window. Over
// GF(2) squaring the characteristic polynomial doubles every delay, so for
// any power of two m
//   b[i] = XOR over the taps of b[i - e * m],  valid for i >= L * m.
//
// With m = 64 every delay is a whole number of 64-bit words: once the first
// L words of the sequence stand, word w is the exclusive or of words w - e;
// with m = 128, from word 2L on, a pair of words is that of the pairs 2e words
// back.
// A word's 64 bits go to the buffer as two groups of four bytes, each most
// significant byte first; that byte order is the same for every word and
// commutes with exclusive or, so the word recurrence runs directly on the
// bytes already written, at the speed of a block copy.
//
// The first L words come from the recurrences with m = 1, 2, 4, ..., each
// giving e_min * m bits at once (at most 64), from a short bit stream.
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

struct Plan {
  unsigned taps = 0;
  unsigned delay[4] = {};  // e of each tap, in steps
  unsigned shortest = 0;
};

constexpr Plan MakePlan(std::uint32_t L) {
  Plan plan;
  plan.shortest = L;
  for (std::uint32_t mask : TapRowFor(L).dwMask) {
    if (mask == 0) continue;
    const unsigned e = 32 - static_cast<unsigned>(std::countr_zero(mask));
    plan.delay[plan.taps++] = e;
    if (e < plan.shortest) plan.shortest = e;
  }
  return plan;
}

// A bit stream LSB first: bit j of the stream is bit j % 64 of word j / 64.
inline std::uint64_t BitsAt(const std::uint64_t* stream, unsigned pos) noexcept {
  const unsigned word = pos / 64, shift = pos % 64;
  // (x << 1) << (63 - shift) is x << (64 - shift), and 0 for shift 0.
  return (stream[word] >> shift) | ((stream[word + 1] << 1) << (63 - shift));
}

inline void PutBits(std::uint64_t* stream, unsigned pos, std::uint64_t bits,
                    unsigned width) noexcept {
  if (width < 64) bits &= (std::uint64_t{1} << width) - 1;
  const unsigned word = pos / 64, shift = pos % 64;
  stream[word] |= bits << shift;
  if (shift + width > 64) stream[word + 1] |= bits >> (64 - shift);
}

inline void StoreGroup(unsigned char* out, std::uint32_t group) noexcept {
  out[0] = static_cast<unsigned char>(group >> 24);
  out[1] = static_cast<unsigned char>(group >> 16);
  out[2] = static_cast<unsigned char>(group >> 8);
  out[3] = static_cast<unsigned char>(group);
}

// Sequence bits 64w + 1 to 64w + 64 of the first `words` words, as bytes.
void StoreFirstWords(std::uint32_t L, const Plan& plan, unsigned words,
                     unsigned char* out) noexcept {
  // Bits b[0] .. b[64 * words] with b[j] at stream bit j; one word of slack
  // for reading across the last word.
  std::uint64_t stream[kMaxShiftRegLength + 2] = {};
  stream[0] = kStartValue >> (32 - L);  // b[0] .. b[L-1]
  const unsigned end = 64 * words + 1;
  for (unsigned j = L, m = 1; j < end;) {
    while (L * m * 2 <= j) m *= 2;  // the widest recurrence valid at j
    unsigned width = plan.shortest * m;
    if (width > 64) width = 64;
    if (width > end - j) width = end - j;
    std::uint64_t bits = 0;
    for (unsigned t = 0; t < plan.taps; ++t) bits ^= BitsAt(stream, j - plan.delay[t] * m);
    PutBits(stream, j, bits, width);
    j += width;
  }
  for (unsigned w = 0; w < words; ++w) {
    const std::uint64_t word = BitsAt(stream, 64 * w + 1);
    StoreGroup(out + 8 * w, static_cast<std::uint32_t>(word));
    if (L > 5) StoreGroup(out + 8 * w + 4, static_cast<std::uint32_t>(word >> 32));
  }
}

template <typename T>
inline T Load(const unsigned char* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(unsigned char* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

// Two words, combined as one vector register where the target has them.
using Block = std::uint64_t __attribute__((vector_size(16)));

template <std::uint32_t L>
void GenerateFor(unsigned char* out) noexcept {
  constexpr Plan plan = MakePlan(L);
  constexpr std::uint32_t bytes = (std::uint32_t{1} << L) / 8;
  constexpr unsigned words = bytes < 8 ? 1 : bytes / 8;
  constexpr unsigned first = words < L ? words : L;
  constexpr unsigned paired = words < 2 * L ? words : 2 * L;
  StoreFirstWords(L, plan, first, out);
  // Word w is the exclusive or of words w - e (m = 64) ...
  for (unsigned w = first; w < paired; ++w) {
    auto x = Load<std::uint64_t>(out + 8 * (w - plan.delay[0])) ^
             Load<std::uint64_t>(out + 8 * (w - plan.delay[1]));
    if constexpr (plan.taps == 4) {
      x ^= Load<std::uint64_t>(out + 8 * (w - plan.delay[2])) ^
           Load<std::uint64_t>(out + 8 * (w - plan.delay[3]));
    }
    Store(out + 8 * w, x);
  }
  // ... and from word 2L on, a pair of words the exclusive or of the pairs
  // 2e words back (m = 128). Each load then reads exactly one earlier store,
  // which the processor forwards without waiting for the cache.
  static_assert((words - paired) % 2 == 0);
  if constexpr (words > paired) {
    constexpr std::size_t back0 = 16 * plan.delay[0], back1 = 16 * plan.delay[1];
    constexpr std::size_t back2 = 16 * plan.delay[2], back3 = 16 * plan.delay[3];
    unsigned char* const end = out + bytes;
    for (unsigned char* p = out + 8 * paired; p != end; p += sizeof(Block)) {
      auto x = Load<Block>(p - back0) ^ Load<Block>(p - back1);
      if constexpr (plan.taps == 4) {
        x ^= Load<Block>(p - back2) ^ Load<Block>(p - back3);
      } else {
        static_assert(plan.taps == 2);
      }
      Store(p, x);
    }
  }
  // Bit 2^L, the first bit of the last group, is never produced: it is 0.
  out[bytes - 4] &= 0x7F;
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
  // Sixteen bytes at a time, unless a sequence that overlaps the data just
  // before it would be read after its bytes were changed.
  if (!(s < d && d - s < sizeof(Block))) {
    for (; size - i >= sizeof(Block); i += sizeof(Block)) {
      Store(data + i, Load<Block>(data + i) ^ Load<Block>(sequence + i));
    }
  }
  for (; i < size; ++i) data[i] ^= sequence[i];
}

}  // namespace q5::coding
