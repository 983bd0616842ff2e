// Hamming coding and CRC-16 throughput.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "q5util.h"

namespace {

std::vector<unsigned char> RandomBytes(size_t n) {
  std::mt19937 rng(1);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void BM_Crc16(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Get_CRC16_CheckSum(data.data(), static_cast<uint32_t>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(64 << 10)->Arg(1 << 20);

void BM_HammingEncode(benchmark::State& state) {
  const auto data = RandomBytes(32767);  // the largest block one call encodes
  std::vector<unsigned char> code(2 * data.size());
  for (auto _ : state) {
    HammingEncodeBuffer(data.data(), static_cast<uint16_t>(data.size()), code.data(), 65535);
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HammingEncode);

void BM_HammingDecode(benchmark::State& state) {
  const auto data = RandomBytes(32767);
  std::vector<unsigned char> code(2 * data.size()), out(data.size());
  HammingEncodeBuffer(data.data(), static_cast<uint16_t>(data.size()), code.data(), 65535);
  for (auto _ : state) {
    HammingDecodeBuffer(code.data(), static_cast<uint16_t>(code.size()), out.data(),
                        static_cast<uint16_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(code.size()));
}
BENCHMARK(BM_HammingDecode);

}  // namespace
