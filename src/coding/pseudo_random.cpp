// SPDX-License-Identifier: MIT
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
// The first L words (the whole sequence up to L = 9) are constants, computed
// by the compiler one register step per bit.
#include "coding/pseudo_random.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "coding/cpu_features.h"
#include "coding/pseudo_random_tables.h"
#include "coding/pseudo_random_words.h"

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

using words::Lengths;
using words::MakeDispatch;
using words::MakePlan;
using words::Plan;
using words::StepByStep;

// Two words, combined as one vector register where the target has them.
// Values of this type never cross a function boundary: on 32-bit x86 the
// vector registers are optional, and how a vector is passed or returned
// would depend on the compiler flags.
using Block = std::uint64_t __attribute__((vector_size(16)));

// x ^= the Block at p (x by reference, so no vector is passed by value).
[[gnu::always_inline]] inline void XorLoad(Block& x, const unsigned char* p) noexcept {
  Block loaded;
  std::memcpy(&loaded, p, sizeof loaded);
  x ^= loaded;
}

inline std::uint64_t LoadWord(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The generator for L, inlined into one function per instruction set.
template <std::uint32_t L>
[[gnu::always_inline]] inline void GenerateBody(unsigned char* out) noexcept {
  constexpr Plan plan = MakePlan(L);
  constexpr std::uint32_t bytes = (std::uint32_t{1} << L) / 8;
  constexpr unsigned words = bytes < 8 ? 1 : bytes / 8;
  constexpr unsigned first = words < L ? words : L;
  constexpr unsigned paired = words < 2 * L ? words : 2 * L;
  constexpr std::uint32_t firstBytes = bytes < 8 * first ? bytes : 8 * first;
  static constexpr std::array<unsigned char, firstBytes> kFirst = StepByStep<L, firstBytes>();
  std::memcpy(out, kFirst.data(), firstBytes);
  if constexpr (firstBytes == bytes) return;  // the whole sequence, bit 2^L included
  // Word w is the exclusive or of words w - e (m = 64) ...
  for (unsigned w = first; w < paired; ++w) {
    auto x = LoadWord(out + 8 * (w - plan.delay[0])) ^ LoadWord(out + 8 * (w - plan.delay[1]));
    if constexpr (plan.taps == 4) {
      x ^= LoadWord(out + 8 * (w - plan.delay[2])) ^ LoadWord(out + 8 * (w - plan.delay[3]));
    }
    std::memcpy(out + 8 * w, &x, sizeof x);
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
      Block x;
      std::memcpy(&x, p - back0, sizeof x);
      XorLoad(x, p - back1);
      if constexpr (plan.taps == 4) {
        XorLoad(x, p - back2);
        XorLoad(x, p - back3);
      } else {
        static_assert(plan.taps == 2);
      }
      std::memcpy(p, &x, sizeof x);
    }
  }
  // Bit 2^L, the first bit of the last group, is never produced: it is 0.
  out[bytes - 4] &= 0x7F;
}

[[gnu::always_inline]] inline void CombineBody(unsigned char* data, const unsigned char* sequence,
                                               std::uint32_t size) noexcept {
  const auto d = reinterpret_cast<std::uintptr_t>(data);
  const auto s = reinterpret_cast<std::uintptr_t>(sequence);
  std::uint32_t i = 0;
  // Sixteen bytes at a time, unless a sequence that overlaps the data just
  // before it would be read after its bytes were changed.
  if (!(s < d && d - s < sizeof(Block))) {
    for (; size - i >= sizeof(Block); i += sizeof(Block)) {
      Block x;
      std::memcpy(&x, data + i, sizeof x);
      XorLoad(x, sequence + i);
      std::memcpy(data + i, &x, sizeof x);
    }
  }
  for (; i < size; ++i) data[i] ^= sequence[i];
}

using GenerateFn = void (*)(unsigned char*) noexcept;

template <std::uint32_t L>
struct Portable {
  static void Run(unsigned char* out) noexcept { GenerateBody<L>(out); }
};

constexpr auto kGeneratePortable = MakeDispatch<GenerateFn, Portable>(Lengths());

#ifdef Q5_SSE2_AT_RUN_TIME
template <std::uint32_t L>
struct Sse2 {
  __attribute__((target("sse2"))) static void Run(unsigned char* out) noexcept {
    GenerateBody<L>(out);
  }
};
constexpr auto kGenerateSse2 = MakeDispatch<GenerateFn, Sse2>(Lengths());

__attribute__((target("sse2"))) void CombineSse2(unsigned char* data, const unsigned char* sequence,
                                                 std::uint32_t size) noexcept {
  CombineBody(data, sequence, size);
}
#endif

}  // namespace

void GenerateSequence(std::uint32_t shiftRegLength, unsigned char* out) noexcept {
#ifdef Q5_SSE2_AT_RUN_TIME
  if (CpuRuns(Isa::kSse2)) return kGenerateSse2[shiftRegLength - kMinShiftRegLength](out);
#endif
  kGeneratePortable[shiftRegLength - kMinShiftRegLength](out);
}

void CombineWithSequence(unsigned char* data, const unsigned char* sequence,
                         std::uint32_t size) noexcept {
#ifdef Q5_SSE2_AT_RUN_TIME
  if (CpuRuns(Isa::kSse2)) return CombineSse2(data, sequence, size);
#endif
  CombineBody(data, sequence, size);
}

namespace detail {

void GenerateSequencePortable(std::uint32_t shiftRegLength, unsigned char* out) noexcept {
  kGeneratePortable[shiftRegLength - kMinShiftRegLength](out);
}

void CombineWithSequencePortable(unsigned char* data, const unsigned char* sequence,
                                 std::uint32_t size) noexcept {
  CombineBody(data, sequence, size);
}

}  // namespace detail

}  // namespace q5::coding
