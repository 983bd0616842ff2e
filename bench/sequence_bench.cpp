// SPDX-License-Identifier: MIT
// Pseudo-random sequences and randomizing: the generator against the register
// run one step per bit, the one-call randomizing against a plain exclusive or
// of the block with a sequence generated beforehand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_data.h"
#include "q5util.h"
#include "support/sequence_reference.h"

namespace {

using q5bench::RandomBytes;
using q5test::ReferenceSequence;

// Times two library calls, each beside a baseline registered under the same case name so that the
// ratio reporter can pair them. The timed loops cover only the work being compared: buffers are
// prepared before them and results verified after them. The benchmarks named "ours" check their
// own output and report a mismatch through SkipWithError, which the reporter turns into exit code
// 1.
void GenSequenceOurs(benchmark::State& state) {
  const auto L = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> buffer(PseudoRandomGetSequenceLength(L)), reference(buffer.size());
  for (auto _ : state) {
    uint32_t length;
    PseudoRandomGenSequence(L, buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
    // These two calls make the compiler assume that the buffer is read, so it cannot drop a pass's
    // writes as dead.
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  // The buffer still holds the last pass's output, and both vectors have the same size, so every
  // byte is compared.
  ReferenceSequence(L, reference.data());
  if (buffer != reference) state.SkipWithError("outputs differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

void GenSequenceReference(benchmark::State& state) {
  const auto L = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> buffer(PseudoRandomGetSequenceLength(L));
  for (auto _ : state) {
    ReferenceSequence(L, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

// Arg(12) appends "/12" to the name; the reporter strips it, which leaves "ours" and the next
// line's benchmark under one case.
BENCHMARK(GenSequenceOurs)->Name("PseudoRandomGenSequence/L12/ours")->Arg(12);
BENCHMARK(GenSequenceReference)->Name("PseudoRandomGenSequence/L12/bit_by_bit_register")->Arg(12);
BENCHMARK(GenSequenceOurs)->Name("PseudoRandomGenSequence/L16/ours")->Arg(16);
BENCHMARK(GenSequenceReference)->Name("PseudoRandomGenSequence/L16/bit_by_bit_register")->Arg(16);
BENCHMARK(GenSequenceOurs)->Name("PseudoRandomGenSequence/L20/ours")->Arg(20);
BENCHMARK(GenSequenceReference)->Name("PseudoRandomGenSequence/L20/bit_by_bit_register")->Arg(20);

void SimpleRandomizeOurs(benchmark::State& state) {
  const auto original = RandomBytes(static_cast<size_t>(state.range(0)));
  auto data = original;
  for (auto _ : state) {
    PseudoRandomSimpleRandomize(data.data(), static_cast<uint32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  // Exclusive or with the same sequence twice cancels out, so an even number of passes must give
  // back the original. After an odd number the block is still randomized and is not compared.
  if (state.iterations() % 2 == 0 && data != original) state.SkipWithError("not restored");
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // The ratio is taken against the plain exclusive or: 1.25 stays unmarked, 1.35 is marked as
  // above the limit.
  state.counters["ratio_limit"] = 1.3;
}

// The floor of randomizing: the block combined with a sequence generated
// beforehand.
void SimpleRandomizePlainXor(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  // L follows from the block size because the loop below reads one sequence byte per data byte, so
  // the sequence must be at least as long as the block.
  const auto L = static_cast<uint32_t>(PseudoRandomGetShiftRegLength(static_cast<uint32_t>(data.size())));
  std::vector<unsigned char> sequence(PseudoRandomGetSequenceLength(L));
  uint32_t length;
  PseudoRandomGenSequence(L, sequence.data(), static_cast<uint32_t>(sequence.size()), &length);
  for (auto _ : state) {
    unsigned char* d = data.data();
    const unsigned char* s = sequence.data();
    for (size_t i = 0; i < data.size(); ++i) d[i] ^= s[i];
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(SimpleRandomizeOurs)->Name("PseudoRandomSimpleRandomize/4KiB/ours")->Arg(4 << 10);
BENCHMARK(SimpleRandomizePlainXor)->Name("PseudoRandomSimpleRandomize/4KiB/plain_xor")->Arg(4 << 10);
BENCHMARK(SimpleRandomizeOurs)->Name("PseudoRandomSimpleRandomize/16KiB/ours")->Arg(16 << 10);
BENCHMARK(SimpleRandomizePlainXor)->Name("PseudoRandomSimpleRandomize/16KiB/plain_xor")->Arg(16 << 10);
BENCHMARK(SimpleRandomizeOurs)->Name("PseudoRandomSimpleRandomize/64KiB/ours")->Arg(64 << 10);
BENCHMARK(SimpleRandomizePlainXor)->Name("PseudoRandomSimpleRandomize/64KiB/plain_xor")->Arg(64 << 10);
// Unlike the other sizes, 100000 is not a power of two; it lies between 64 KiB (65536) and 128 KiB
// (131072).
BENCHMARK(SimpleRandomizeOurs)->Name("PseudoRandomSimpleRandomize/100000B/ours")->Arg(100000);
BENCHMARK(SimpleRandomizePlainXor)->Name("PseudoRandomSimpleRandomize/100000B/plain_xor")->Arg(100000);
BENCHMARK(SimpleRandomizeOurs)->Name("PseudoRandomSimpleRandomize/128KiB/ours")->Arg(128 << 10);
BENCHMARK(SimpleRandomizePlainXor)->Name("PseudoRandomSimpleRandomize/128KiB/plain_xor")->Arg(128 << 10);

}  // namespace
