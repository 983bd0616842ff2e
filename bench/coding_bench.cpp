// SPDX-License-Identifier: MIT
// CRC-16 and Hamming 8/4 against their peers.
#include <benchmark/benchmark.h>
#include <libzvbi.h>

#include <array>
#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench_data.h"
#include "q5util.h"
#include "support/crc16_reference.h"

namespace {

using q5bench::RandomBytes;

// ---- CRC-16 ------------------------------------------------------------------

void Crc16Ours(benchmark::State& state) {
  // The input is built before the loop, so its cost stays out of the timing. The size in bytes
  // comes from the Arg of the registration, 65536 or 1048576.
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // DoNotOptimize makes the checksum count as used; otherwise the compiler could drop a
    // computation whose result nobody reads.
    benchmark::DoNotOptimize(Get_CRC16_CheckSum(data.data(), static_cast<uint32_t>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The common CRC-16 (same polynomial and work, without the deviating entry).
void Crc16Boost(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A new object in every iteration starts again from the initial remainder. One kept across
    // iterations would carry the previous checksum into the next run.
    boost::crc_16_type crc;
    crc.process_bytes(data.data(), data.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The textbook byte-wise loop over one 256-entry table.
void Crc16ByteTable(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  const auto table = q5test::Crc16ByteTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(q5test::Crc16Reference(table, data.data(), data.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One dependent table load per byte: the latency limit of any table-driven
// CRC whose next index depends on the previous byte's result.
void Crc16LoadChain(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  std::array<uint8_t, 256> next{};
  // The factor 167 is odd, so modulo 256 the entries are all different and no two indices lead to
  // the same next one. For i = 2 the sum is 347, which the cast reduces to 91.
  for (unsigned i = 0; i < 256; ++i) next[i] = static_cast<uint8_t>(i * 167 + 13);
  for (auto _ : state) {
    unsigned i = 0;
    // Both operands stay below 256, so the index is in range without a mask. Starting at 0, a
    // first byte of 5 loads next[5] = 80, and the following load cannot begin before that 80 is
    // known.
    for (unsigned char b : data) i = next[i ^ b];
    benchmark::DoNotOptimize(i);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Crc16Ours)->Name("Crc16/64KiB/ours")->Arg(64 << 10);
BENCHMARK(Crc16Boost)->Name("Crc16/64KiB/boost_crc_16_type")->Arg(64 << 10);
BENCHMARK(Crc16ByteTable)->Name("Crc16/64KiB/byte_table_loop")->Arg(64 << 10);
BENCHMARK(Crc16LoadChain)->Name("Crc16/64KiB/dependent_load_chain")->Arg(64 << 10);
BENCHMARK(Crc16Ours)->Name("Crc16/1MiB/ours")->Arg(1 << 20);
BENCHMARK(Crc16Boost)->Name("Crc16/1MiB/boost_crc_16_type")->Arg(1 << 20);
BENCHMARK(Crc16ByteTable)->Name("Crc16/1MiB/byte_table_loop")->Arg(1 << 20);
BENCHMARK(Crc16LoadChain)->Name("Crc16/1MiB/dependent_load_chain")->Arg(1 << 20);

// ---- Hamming 8/4 ---------------------------------------------------------------

constexpr uint16_t kDataBytes = 32767;  // the largest block one call encodes

void HammingEncodeOurs(benchmark::State& state) {
  const auto data = RandomBytes(kDataBytes);
  // Every data byte becomes two code bytes, 65534 in all, which still fits the uint16_t length
  // passed below. One more data byte would make 65536, which the cast would turn into 0.
  std::vector<unsigned char> code(2 * data.size());
  for (auto _ : state) {
    HammingEncodeBuffer(data.data(), kDataBytes, code.data(), static_cast<uint16_t>(code.size()));
    benchmark::DoNotOptimize(code.data());
  }
  // Encoding counts data bytes, while the decoders below count code bytes, so the rates of the two
  // groups differ in their unit by a factor of two.
  state.SetBytesProcessed(state.iterations() * kDataBytes);
  state.counters["ratio_limit"] = 0.06;
}

void HammingEncodeZvbi(benchmark::State& state) {
  const auto data = RandomBytes(kDataBytes);
  std::vector<unsigned char> code(2 * data.size()), ours(code.size());
  HammingEncodeBuffer(data.data(), kDataBytes, ours.data(), static_cast<uint16_t>(ours.size()));
  for (auto _ : state) {
    for (size_t k = 0; k < data.size(); ++k) {
      // The low half goes first: 0xA7 becomes the code of 7 at 2 * k and the code of 0xA at 2 * k
      // + 1. The decoders rely on this order.
      code[2 * k] = static_cast<unsigned char>(vbi_ham8(data[k] & 0x0F));
      code[2 * k + 1] = static_cast<unsigned char>(vbi_ham8(data[k] >> 4));
    }
    benchmark::DoNotOptimize(code.data());
  }
  if (code != ours) state.SkipWithError("outputs differ");
  state.SetBytesProcessed(state.iterations() * kDataBytes);
}

// 64 KiB of code bytes (the largest even block), clean or with a one-bit
// error in about one code byte of 16.
std::vector<unsigned char> DecodeInput(const std::vector<unsigned char>& data, bool errors) {
  std::vector<unsigned char> code(2 * data.size());
  HammingEncodeBuffer(data.data(), static_cast<uint16_t>(data.size()), code.data(),
                      static_cast<uint16_t>(code.size()));
  if (errors) {
    // The fixed seed gives each decoder the same damaged positions, so their times refer to
    // identical input.
    std::mt19937 rng(16);
    for (auto& c : code) {
      // A chosen byte has exactly one of its bits flipped, which Hamming 8/4 can still correct.
      // That is why the decoders' output can be compared with the original data.
      if (rng() % 16 == 0) c ^= static_cast<unsigned char>(1u << (rng() % 8));
    }
  }
  return code;
}

void HammingDecodeOurs(benchmark::State& state) {
  const auto data = RandomBytes(kDataBytes);
  const auto code = DecodeInput(data, state.range(0) != 0);
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    HammingDecodeBuffer(code.data(), static_cast<uint16_t>(code.size()), out.data(), kDataBytes);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("decoding failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(code.size()));
  state.counters["ratio_limit"] = 0.2;
}

void HammingDecodeZvbi(benchmark::State& state) {
  const auto data = RandomBytes(kDataBytes);
  const auto code = DecodeInput(data, state.range(0) != 0);
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    for (size_t k = 0; k < out.size(); ++k) {
      const int v = vbi_unham16p(&code[2 * k]);
      // A negative value marks a pair that cannot be corrected. Leaving early keeps the rest of
      // out at its initial zeros, which the comparison after the loop then reports.
      if (v < 0) break;
      out[k] = static_cast<unsigned char>(v);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("outputs differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(code.size()));
}

// The textbook loop: one lookup in the exported 256-entry table per code
// byte, stopping at an uncorrectable one.
void HammingDecodeByteTable(benchmark::State& state) {
  const auto data = RandomBytes(kDataBytes);
  const auto code = DecodeInput(data, state.range(0) != 0);
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    for (size_t k = 0; k < out.size(); ++k) {
      const unsigned char low = chHammingDecodeTable[code[2 * k]];
      const unsigned char high = chHammingDecodeTable[code[2 * k + 1]];
      // One test covers both halves, since an entry of 0xFF on either side makes the OR 0xFF.
      // Otherwise the low four bits of each are joined: 0x07 and 0x0A give 0xA7.
      if ((low | high) == 0xFF) break;
      out[k] = static_cast<unsigned char>((low & 0x0F) | (high & 0x0F) << 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("outputs differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(code.size()));
}

BENCHMARK(HammingEncodeOurs)->Name("HammingEncode/32KiB/ours");
BENCHMARK(HammingEncodeZvbi)->Name("HammingEncode/32KiB/zvbi_vbi_ham8");
// The decoders read range(0), so their registrations need an Arg: 0 for undamaged code, 1 for code
// with errors. The encoders take none.
BENCHMARK(HammingDecodeOurs)->Name("HammingDecode/64KiB/ours")->Arg(0);
BENCHMARK(HammingDecodeZvbi)->Name("HammingDecode/64KiB/zvbi_vbi_unham16p")->Arg(0);
BENCHMARK(HammingDecodeByteTable)->Name("HammingDecode/64KiB/plain_256_entry_table")->Arg(0);
BENCHMARK(HammingDecodeOurs)->Name("HammingDecode/64KiB_1in16_errors/ours")->Arg(1);
BENCHMARK(HammingDecodeZvbi)->Name("HammingDecode/64KiB_1in16_errors/zvbi_vbi_unham16p")->Arg(1);
BENCHMARK(HammingDecodeByteTable)
    ->Name("HammingDecode/64KiB_1in16_errors/plain_256_entry_table")
    ->Arg(1);

}  // namespace
