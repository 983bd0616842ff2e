// SPDX-License-Identifier: MIT
// Randomizing in one pass: the sequence is made a vector at a time and
// combined with the block as it is made, so it never goes to memory whole.
//
// With vectors of V bytes (m = 8V sequence bits, a multiple of 32) the squared
// recurrence of pseudo_random.cpp makes vector j of the sequence the exclusive
// or of vectors j - e, from vector L on. The first L vectors (the whole
// sequence while it is no longer) are constants; each later one needs the L
// vectors before it, which a small history on the stack keeps. When the
// history is full its last L vectors move to its start.
#include <cstring>
#include <utility>

#include "coding/cpu_features.h"
#include "coding/pseudo_random.h"
#include "coding/pseudo_random_words.h"

namespace q5::coding {
namespace {

using words::Lengths;
using words::MakeDispatch;
using words::MakePlan;
using words::Plan;
using words::StepByStep;

// The history, in bytes: a multiple of every vector width, and at least twice
// the L vectors that it must keep, so that moving them copies no overlap.
constexpr std::size_t kHistoryBytes = 4096;

// Vectors of V bytes never cross a function boundary: everything below is
// inlined into one function per instruction set, where their width is native.
template <std::size_t V>
struct VecOf;
template <>
struct VecOf<16> {
  using Type = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct VecOf<32> {
  using Type = std::uint64_t __attribute__((vector_size(32)));
};
template <std::size_t V>
using Vec = typename VecOf<V>::Type;

template <std::size_t V>
[[gnu::always_inline]] inline void XorInto(unsigned char* data, const unsigned char* src,
                                           std::uint32_t n) noexcept {
  std::uint32_t i = 0;
  for (; n - i >= V; i += V) {
    Vec<V> d, s;
    std::memcpy(&d, data + i, V);
    std::memcpy(&s, src + i, V);
    d ^= s;
    std::memcpy(data + i, &d, V);
  }
  for (; i < n; ++i) data[i] ^= src[i];
}

// x = the sequence vector at p, made from the vectors before it; stored at p.
template <std::uint32_t L, std::size_t V>
[[gnu::always_inline]] inline void NextVector(Vec<V>& x, unsigned char* p) noexcept {
  constexpr Plan plan = MakePlan(L);
  Vec<V> y;
  std::memcpy(&x, p - V * plan.delay[0], V);
  std::memcpy(&y, p - V * plan.delay[1], V);
  x ^= y;
  if constexpr (plan.taps == 4) {
    Vec<V> z, w;
    std::memcpy(&z, p - V * plan.delay[2], V);
    std::memcpy(&w, p - V * plan.delay[3], V);
    x ^= z ^ w;
  } else {
    static_assert(plan.taps == 2);
  }
  std::memcpy(p, &x, V);
}

template <std::uint32_t L, std::size_t V>
[[gnu::always_inline]] inline void RandomizeBody(unsigned char* data, std::uint32_t size) noexcept {
  constexpr std::uint32_t bytes = (std::uint32_t{1} << L) / 8;
  constexpr std::uint32_t headBytes = bytes < V * L ? bytes : V * L;
  static constexpr auto kHead = StepByStep<L, headBytes>();
  XorInto<V>(data, kHead.data(), size < headBytes ? size : headBytes);
  if constexpr (headBytes < bytes) {
    static_assert(bytes % V == 0 && kHistoryBytes % V == 0 && kHistoryBytes >= 2 * headBytes);
    if (size <= headBytes) return;
    alignas(V) unsigned char history[kHistoryBytes];
    unsigned char* const historyEnd = history + kHistoryBytes;
    std::memcpy(history, kHead.data(), headBytes);
    unsigned char* p = history + headBytes;
    std::uint32_t i = headBytes;
    Vec<V> x;
    for (;;) {
      const auto room = static_cast<std::uint32_t>(historyEnd - p);
      const std::uint32_t whole = (size - i) / V * V;
      for (const std::uint32_t end = i + (whole < room ? whole : room); i != end;
           i += V, p += V) {
        NextVector<L, V>(x, p);
        Vec<V> d;
        std::memcpy(&d, data + i, V);
        d ^= x;
        std::memcpy(data + i, &d, V);
      }
      if (size - i < V) break;
      std::memcpy(history, p - headBytes, headBytes);
      p = history + headBytes;
    }
    if (i != size) {
      if (p == historyEnd) {
        std::memcpy(history, p - headBytes, headBytes);
        p = history + headBytes;
      }
      NextVector<L, V>(x, p);
      for (std::uint32_t k = 0; i + k != size; ++k) data[i + k] ^= p[k];
      p += V;
    }
    // Bit 2^L, the first bit of the sequence's last group, is 0; the
    // recurrence made it, so it comes out again. Only the sequence's last
    // vector, the one made last, holds it.
    if (size > bytes - 4) data[bytes - 4] ^= p[-4] & 0x80;
  }
}

// With 32-byte vectors the history of the last L vectors would not fit in
// the sixteen registers, so this body steps 16-byte blocks (m = 128) two at a
// time: pair t holds blocks 2t and 2t + 1, and the block pair e blocks back
// is pair t - e/2 for even e, or for odd e the upper half of one pair and the
// lower half of the next. The last ceil(L/2) pairs then fit in registers; a
// round of that many steps, unrolled, names each register at a fixed place,
// so the sequence is never stored. The few pairs after the last whole round
// go through a small history in memory.
using Pair = Vec<32>;

// x ^= the pair e blocks back from pair t, in step u of a round.
template <unsigned e, unsigned u, unsigned R>
[[gnu::always_inline]] inline void XorTap(Pair& x, const Pair (&h)[R]) noexcept {
  // Slot (u - d) mod R holds pair t - d.
  if constexpr (e % 2 == 0) {
    x ^= h[(u + R - e / 2) % R];
  } else {
    const Pair& older = h[(u + R - (e + 1) / 2) % R];
    const Pair& newer = h[(u + R - (e - 1) / 2) % R];
    x ^= __builtin_shufflevector(older, newer, 2, 3, 4, 5);
  }
}

template <std::uint32_t L, unsigned R, unsigned u>
[[gnu::always_inline]] inline void PairStep(Pair (&h)[R], unsigned char* data) noexcept {
  constexpr Plan plan = MakePlan(L);
  Pair x{};
  XorTap<plan.delay[0], u, R>(x, h);
  XorTap<plan.delay[1], u, R>(x, h);
  if constexpr (plan.taps == 4) {
    XorTap<plan.delay[2], u, R>(x, h);
    XorTap<plan.delay[3], u, R>(x, h);
  }
  h[u] = x;  // pair t - R, the oldest, was read last above
  Pair d;
  std::memcpy(&d, data + 32 * u, 32);
  d ^= x;
  std::memcpy(data + 32 * u, &d, 32);
}

template <std::uint32_t L, unsigned R, unsigned... u>
[[gnu::always_inline]] inline void Round(Pair (&h)[R], unsigned char* data,
                                         std::integer_sequence<unsigned, u...>) noexcept {
  (PairStep<L, R, u>(h, data), ...);
}

template <std::uint32_t L>
[[gnu::always_inline]] inline void RandomizeInRegisters(unsigned char* data,
                                                        std::uint32_t size) noexcept {
  constexpr Plan plan = MakePlan(L);
  constexpr unsigned R = (L + 1) / 2;
  constexpr std::uint32_t bytes = (std::uint32_t{1} << L) / 8;
  constexpr std::uint32_t headBytes = bytes < 32 * R ? bytes : 32 * R;
  static constexpr auto kHead = StepByStep<L, headBytes>();
  XorInto<32>(data, kHead.data(), size < headBytes ? size : headBytes);
  if constexpr (headBytes < bytes) {
    static_assert(bytes % 32 == 0);
    if (size <= headBytes) return;
    Pair h[R];
    std::memcpy(h, kHead.data(), sizeof h);
    std::uint32_t i = headBytes;
    for (; size - i >= sizeof h; i += sizeof h) {
      Round<L, R>(h, data + i, std::make_integer_sequence<unsigned, R>());
    }
    // The rest: fewer than R pairs, then a part of one.
    alignas(32) unsigned char history[2 * sizeof h + 32];
    std::memcpy(history, h, sizeof h);
    unsigned char* p = history + sizeof h;
    for (; i != size; p += 32) {
      Pair x, y;
      std::memcpy(&x, p - 16 * plan.delay[0], 32);
      std::memcpy(&y, p - 16 * plan.delay[1], 32);
      x ^= y;
      if constexpr (plan.taps == 4) {
        Pair z, w;
        std::memcpy(&z, p - 16 * plan.delay[2], 32);
        std::memcpy(&w, p - 16 * plan.delay[3], 32);
        x ^= z ^ w;
      }
      std::memcpy(p, &x, 32);
      const std::uint32_t n = size - i < 32 ? size - i : 32;
      XorInto<32>(data + i, p, n);
      i += n;
    }
    // Bit 2^L is 0 (see RandomizeBody); p - 32 holds the last pair made.
    if (size > bytes - 4) data[bytes - 4] ^= p[-4] & 0x80;
  }
}

using RandomizeFn = void (*)(unsigned char*, std::uint32_t) noexcept;

template <std::uint32_t L>
struct Portable {
  static void Run(unsigned char* data, std::uint32_t size) noexcept {
    RandomizeBody<L, 16>(data, size);
  }
};
constexpr auto kPortable = MakeDispatch<RandomizeFn, Portable>(Lengths());

#ifdef Q5_SSE2_AT_RUN_TIME
template <std::uint32_t L>
struct Sse2 {
  __attribute__((target("sse2"))) static void Run(unsigned char* data,
                                                  std::uint32_t size) noexcept {
    RandomizeBody<L, 16>(data, size);
  }
};
constexpr auto kSse2 = MakeDispatch<RandomizeFn, Sse2>(Lengths());
#endif

#ifdef Q5_X86
template <std::uint32_t L>
struct Avx2 {
  __attribute__((target("avx2"))) static void Run(unsigned char* data,
                                                  std::uint32_t size) noexcept {
    RandomizeInRegisters<L>(data, size);
  }
};
constexpr auto kAvx2 = MakeDispatch<RandomizeFn, Avx2>(Lengths());
#endif

}  // namespace

void RandomizeWithSequenceOf(std::uint32_t shiftRegLength, unsigned char* data,
                             std::uint32_t size) noexcept {
  const std::uint32_t row = shiftRegLength - kMinShiftRegLength;
#ifdef Q5_X86
  if (CpuRuns(Isa::kAvx2)) return kAvx2[row](data, size);
#endif
#ifdef Q5_SSE2_AT_RUN_TIME
  if (CpuRuns(Isa::kSse2)) return kSse2[row](data, size);
#endif
  kPortable[row](data, size);
}

namespace detail {

bool RandomizePathBuilt(Isa isa) noexcept {
  switch (isa) {
    case Isa::kPortable: return true;
#ifdef Q5_SSE2_AT_RUN_TIME
    case Isa::kSse2: return true;
#endif
#ifdef Q5_X86
    case Isa::kAvx2: return true;
#endif
    default: return false;
  }
}

void RandomizeWithSequenceOfOn(Isa isa, std::uint32_t shiftRegLength, unsigned char* data,
                               std::uint32_t size) noexcept {
  const std::uint32_t row = shiftRegLength - kMinShiftRegLength;
  switch (isa) {
#ifdef Q5_SSE2_AT_RUN_TIME
    case Isa::kSse2: return kSse2[row](data, size);
#endif
#ifdef Q5_X86
    case Isa::kAvx2: return kAvx2[row](data, size);
#endif
    default: return kPortable[row](data, size);
  }
}

}  // namespace detail

}  // namespace q5::coding
