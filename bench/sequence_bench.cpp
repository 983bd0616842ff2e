// Pseudo-random sequences and randomizing: the generator against the register
// run one step per bit, the one-call randomizing against a plain exclusive or
// of the block with a sequence generated beforehand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../src/coding/pseudo_random_tables.h"
#include "q5util.h"

namespace {

// One step per bit, storing the whole register every 32 steps.
void ReferenceSequence(uint32_t L, unsigned char* out) {
  const auto& row = q5::coding::TapRowFor(L);
  const uint32_t last = (uint32_t{1} << L) - 1;
  auto store = [&out](uint32_t r) {
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(r >> shift);
  };
  uint32_t r = q5::coding::kStartValue;
  for (uint32_t i = L; i <= last; ++i) {
    uint32_t f = 0;
    for (uint32_t mask : row.dwMask) f ^= (r & mask) != 0 ? 1u : 0u;
    r = (r >> 1) | (f << 31);
    if (i % 32 == 0) store(r);
  }
  store(r >> 1);
}

void BM_GenSequence(benchmark::State& state) {
  const auto L = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> buffer(PseudoRandomGetSequenceLength(L));
  for (auto _ : state) {
    uint32_t length;
    PseudoRandomGenSequence(L, buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_GenSequence)->Arg(12)->Arg(16)->Arg(20);

void BM_GenSequenceReference(benchmark::State& state) {
  const auto L = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> buffer(PseudoRandomGetSequenceLength(L));
  for (auto _ : state) {
    ReferenceSequence(L, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_GenSequenceReference)->Arg(12)->Arg(16)->Arg(20);

std::vector<unsigned char> RandomBytes(size_t n) {
  std::mt19937 rng(1);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void BM_SimpleRandomize(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    PseudoRandomSimpleRandomize(data.data(), static_cast<uint32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SimpleRandomize)->Arg(4 << 10)->Arg(64 << 10)->Arg(128 << 10);

// The floor of randomizing: the block combined with a ready sequence.
void BM_PlainXor(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  const auto sequence = RandomBytes(data.size());
  for (auto _ : state) {
    unsigned char* d = data.data();
    const unsigned char* s = sequence.data();
    for (size_t i = 0; i < data.size(); ++i) d[i] ^= s[i];
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainXor)->Arg(4 << 10)->Arg(64 << 10)->Arg(128 << 10);

}  // namespace
