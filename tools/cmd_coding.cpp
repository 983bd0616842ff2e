// SPDX-License-Identifier: MIT
// crc16, hamming, randomize, unrandomize, bits and sequence. Each reads its
// input in pieces of fixed size, except randomizing, whose block is one
// piece of at most the longest sequence.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "binary_io.h"
#include "cli.h"
#include "crc16_stream.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

constexpr std::size_t kPiece = 65536;

// The one input of a command that takes at most one FILE after `first`
// operands.
bool OpenSingleInput(const char* command, const Args& args, std::size_t first, Input& input) {
  return input.Open(command, args.operands.size() > first ? args.operands[first] : "");
}

// Reads the one block of a randomizing: false (reported) when reading
// failed or the block is longer than the longest sequence.
bool ReadBlock(const char* command, Input& input, std::vector<std::byte>& block) {
  const std::size_t longest = q5::longest_randomized_block();
  // One byte more than the longest block tells a block that is too long.
  if (!input.ReadUpTo(longest + 1, block)) return false;
  if (block.size() > longest) {
    Error(command, input.Label() + " is longer than " + std::to_string(longest) + " bytes");
    return false;
  }
  return true;
}

// The block combined with its sequence, checked by combining it back.
bool Combine(const char* command, const Input& input, bool (*apply)(std::span<std::byte>),
             const std::vector<std::byte>& block, std::vector<std::byte>& out) {
  out = block;
  std::vector<std::byte> back;
  const bool ok = apply(out) && (back = out, apply(back)) && back == block;
  if (!ok) Error(command, "the library could not randomize " + input.Label());
  return ok;
}

// Rewrites a file in place: through a symbolic link its target, and the
// file of all its hard links at once; a file that the caller may not write
// is not opened. Nothing is written before the whole new content is ready,
// and a failed write puts the old content back.
bool RandomizeFile(const char* command, const std::string& name, bool (*apply)(std::span<std::byte>)) {
  Input file;
  std::vector<std::byte> block, combined;
  if (!file.Open(command, name, true) || !ReadBlock(command, file, block) ||
      !Combine(command, file, apply, block, combined)) {
    return false;
  }
  if (file.Overwrite(combined)) return true;
  Error(command, file.Overwrite(block) ? name + " is unchanged" : name + " may be damaged");
  return false;
}

int Randomize(const char* command, const Args& args, bool (*apply)(std::span<std::byte>)) {
  if (args.operands.empty()) {
    Input input;
    std::vector<std::byte> block, combined;
    if (!input.Open(command, "-") || !ReadBlock(command, input, block) ||
        !Combine(command, input, apply, block, combined)) {
      return kFailed;
    }
    return WriteOut(combined) ? kOk : kFailed;
  }
  int status = kOk;
  for (const auto& name : args.operands) {
    if (!RandomizeFile(command, name, apply)) status = kFailed;
  }
  return status;
}

}  // namespace

int RunCrc16(const Args& args) {
  std::vector<std::string> names = args.operands;
  if (names.empty()) names.emplace_back("-");
  std::vector<std::byte> piece(kPiece);
  int status = kOk;
  for (const auto& name : names) {
    Input input;
    if (!input.Open("crc16", name)) {
      status = kFailed;
      continue;
    }
    Crc16Stream crc;
    std::optional<std::size_t> n;
    while ((n = input.Read(piece)) && *n != 0) crc.Add(std::span(piece).first(*n));
    if (!n) {
      status = kFailed;
      continue;
    }
    std::printf("%04X  %s\n", static_cast<unsigned>(crc.Value()), name.c_str());
  }
  return status;
}

int RunHamming(const Args& args) {
  if (args.operands.empty() || (args.operands[0] != "encode" && args.operands[0] != "decode")) {
    return Usage("hamming", "expected encode or decode");
  }
  if (args.operands.size() > 2) return Usage("hamming", "too many arguments");
  Input input;
  if (!OpenSingleInput("hamming", args, 1, input)) return kFailed;
  if (args.operands[0] == "encode") {
    constexpr std::size_t kChunk = 16384;  // data bytes per call; the C call takes up to 32767
    std::vector<std::byte> data(kChunk), code(2 * kChunk);
    for (;;) {
      const auto n = input.Read(data);
      if (!n) return kFailed;
      if (*n == 0) return kOk;
      if (!q5::hamming_encode(std::span(data).first(*n), code)) {
        Error("hamming", "encoding failed");
        return kFailed;
      }
      if (!WriteOut(std::span<const std::byte>(code).first(2 * *n))) return kFailed;
    }
  }
  // Pieces of an even number of code bytes: only the last may end in half a byte.
  constexpr std::size_t kChunk = 32768;
  std::vector<std::byte> code(kChunk), data(kChunk / 2);
  for (std::size_t at = 0;; at += kChunk) {
    const auto n = input.Read(code);
    if (!n) return kFailed;
    if (*n == 0) return kOk;
    const auto part = std::span<const std::byte>(code).first(*n);
    if (q5::hamming_decode(part, data)) {
      if (!WriteOut(std::span<const std::byte>(data).first((*n + 1) / 2))) return kFailed;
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
}

int RunRandomize(const Args& args) {
  return Randomize("randomize", args, [](std::span<std::byte> d) { return q5::randomize(d); });
}

int RunUnrandomize(const Args& args) {
  return Randomize("unrandomize", args, [](std::span<std::byte> d) { return q5::unrandomize(d); });
}

int RunBits(const Args& args) {
  if (args.operands.size() > 1) return Usage("bits", "too many arguments");
  Input input;
  if (!OpenSingleInput("bits", args, 0, input)) return kFailed;
  // A multiple of 15 bytes, so that every piece ends a line.
  std::vector<std::byte> piece(15 * 4096);
  BitLineWriter lines;
  for (;;) {
    const auto n = input.Read(piece);
    if (!n) return kFailed;
    if (*n == 0) return lines.Finish() ? kOk : kFailed;
    if (!lines.Write(std::span(piece).first(*n))) return kFailed;
  }
}

int RunSequence(const Args& args) {
  if (args.operands.size() != 1) return Usage("sequence", "expected one register length");
  const auto length = ParseUint32(args.operands[0]);
  if (!length) return Usage("sequence", "not a register length: " + args.operands[0]);
  // No room is made for a length that the library refuses anyway.
  const bool accepted = *length >= q5::min_register_length && *length <= q5::max_register_length;
  std::vector<std::byte> sequence(accepted ? q5::sequence_length(*length) : 0);
  const auto written = q5::generate_sequence(*length, sequence);
  if (!written) {
    Error("sequence", "register length " + args.operands[0] + ": " +
                          std::string(q5::to_string(written.error())) + " (" +
                          std::to_string(q5::min_register_length) + " to " +
                          std::to_string(q5::max_register_length) + " are accepted)");
    return kFailed;
  }
  const auto bytes = std::span<const std::byte>(sequence).first(*written);
  if (!args.Has('b')) return WriteOut(bytes) ? kOk : kFailed;
  BitLineWriter lines;
  for (std::size_t at = 0; at < bytes.size(); at += 15 * 4096) {
    if (!lines.Write(bytes.subspan(at, std::min<std::size_t>(15 * 4096, bytes.size() - at)))) {
      return kFailed;
    }
  }
  return lines.Finish() ? kOk : kFailed;
}

}  // namespace q5tool
