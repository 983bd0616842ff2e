// SPDX-License-Identifier: MIT
// crc16, hamming, randomize, unrandomize, bits and sequence.
#include <cstdio>
#include <string>
#include <vector>

#include "binary_io.h"
#include "cli.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

// Input of the commands that take at most one FILE.
bool ReadSingleInput(const char* command, const Args& args, std::size_t first,
                     std::vector<std::byte>& data) {
  if (args.operands.size() > first + 1) {
    Error(command, "too many arguments");
    return false;
  }
  return ReadInput(command, args.operands.size() > first ? args.operands[first] : "", data);
}

int Randomize(const char* command, const Args& args, bool (*apply)(std::span<std::byte>)) {
  constexpr std::size_t kLongest = 131072;  // the longest sequence, register length 20
  std::vector<std::string> names = args.operands;
  const bool in_place = !names.empty();
  if (!in_place) names.emplace_back("-");
  int status = kOk;
  for (const auto& name : names) {
    std::vector<std::byte> data;
    if (!ReadInput(command, name, data)) {
      status = kFailed;
      continue;
    }
    if (data.size() > kLongest) {
      Error(command, (name == "-" ? std::string("standard input") : name) + " is longer than " +
                         std::to_string(kLongest) + " bytes");
      status = kFailed;
      continue;
    }
    if (!apply(data)) {
      Error(command, "the library could not randomize " + name);
      status = kFailed;
      continue;
    }
    if (name == "-" ? !WriteOut(data) : !ReplaceFile(command, name, data)) status = kFailed;
  }
  return status;
}

}  // namespace

int RunCrc16(const Args& args) {
  std::vector<std::string> names = args.operands;
  if (names.empty()) names.emplace_back("-");
  int status = kOk;
  for (const auto& name : names) {
    std::vector<std::byte> data;
    if (!ReadInput("crc16", name, data)) {
      status = kFailed;
      continue;
    }
    std::printf("%04X  %s\n", static_cast<unsigned>(q5::crc16(data)), name.c_str());
  }
  return status;
}

int RunHamming(const Args& args) {
  if (args.operands.empty() || (args.operands[0] != "encode" && args.operands[0] != "decode")) {
    Error("hamming", "expected encode or decode");
    return kUsage;
  }
  std::vector<std::byte> input;
  if (!ReadSingleInput("hamming", args, 1, input)) return kFailed;
  const std::span<const std::byte> in(input);
  if (args.operands[0] == "encode") {
    constexpr std::size_t kChunk = 16384;  // data bytes per call; the C call takes up to 32767
    std::vector<std::byte> code(2 * kChunk);
    for (std::size_t at = 0; at < in.size(); at += kChunk) {
      const auto part = in.subspan(at, std::min(kChunk, in.size() - at));
      if (!q5::hamming_encode(part, code)) {
        Error("hamming", "encoding failed");
        return kFailed;
      }
      if (!WriteOut(std::span<const std::byte>(code).first(2 * part.size()))) return kFailed;
    }
    return kOk;
  }
  constexpr std::size_t kChunk = 32768;  // code bytes per call, even
  std::vector<std::byte> data(kChunk / 2);
  for (std::size_t at = 0; at < in.size(); at += kChunk) {
    const auto part = in.subspan(at, std::min(kChunk, in.size() - at));
    const std::size_t out = (part.size() + 1) / 2;
    if (q5::hamming_decode(part, data)) {
      if (!WriteOut(std::span<const std::byte>(data).first(out))) return kFailed;
      continue;
    }
    // Find the byte that stopped the decoder; the whole bytes before it stand.
    std::size_t bad = 0;
    while (bad < part.size() &&
           q5::hamming_decode(static_cast<unsigned char>(part[bad])).result !=
               q5::hamming_result::uncorrectable) {
      ++bad;
    }
    WriteOut(std::span<const std::byte>(data).first(bad / 2));
    Error("hamming", "uncorrectable code byte at offset " + std::to_string(at + bad));
    return kFailed;
  }
  return kOk;
}

int RunRandomize(const Args& args) {
  return Randomize("randomize", args, [](std::span<std::byte> d) { return q5::randomize(d); });
}

int RunUnrandomize(const Args& args) {
  return Randomize("unrandomize", args, [](std::span<std::byte> d) { return q5::unrandomize(d); });
}

int RunBits(const Args& args) {
  std::vector<std::byte> data;
  if (!ReadSingleInput("bits", args, 0, data)) return kFailed;
  return WriteOut(BitLines(data)) ? kOk : kFailed;
}

int RunSequence(const Args& args) {
  if (args.operands.size() != 1) {
    Error("sequence", "expected one register length");
    return kUsage;
  }
  const auto length = ParseUint32(args.operands[0]);
  if (!length) {
    Error("sequence", "not a register length: " + args.operands[0]);
    return kUsage;
  }
  const auto sequence = q5::make_sequence(*length);
  if (!sequence) {
    Error("sequence", "register length " + args.operands[0] + ": " +
                          std::string(q5::to_string(sequence.error())) + " (5 to 20 are accepted)");
    return kFailed;
  }
  const bool ok = args.Has('b') ? WriteOut(BitLines(*sequence)) : WriteOut(*sequence);
  return ok ? kOk : kFailed;
}

}  // namespace q5tool
