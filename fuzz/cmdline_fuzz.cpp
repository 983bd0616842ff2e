// SPDX-License-Identifier: MIT
// GetCmdLineOpt on any option string, any arguments (vector and text form)
// and any start position, checked against the documented scan: result,
// position and value. The value buffer is a heap block of exactly the size
// the caller is told to provide (the longest argument less 2, plus 1, for a
// vector; 62 bytes for a text), so ASan reports any write past it; the
// arguments are exact-size blocks too.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "q5util.h"

namespace {

constexpr std::size_t kMaxArgs = 64;
constexpr std::size_t kMaxToken = 63;

// The documented splitting of a command-line text.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (end - i > kMaxToken) break;          // an over-long token ends the splitting
    if (tokens.size() == kMaxArgs) break;    // no slot beyond the 64th
    tokens.push_back(text.substr(i, end - i));
    i = end;
  }
  return tokens;
}

struct Outcome {
  unsigned char result;
  int8_t index;
  std::string value;
};

// The documented scan over an argument table.
Outcome Scan(const std::string& options, const std::vector<std::string>& args, std::size_t count,
             int8_t start) {
  Outcome out{0, start, ""};
  for (std::size_t pos = static_cast<std::size_t>(start); pos < count; ++pos) {
    const std::string& arg = args[pos];
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) continue;
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    const std::size_t match = letter == '\0' ? std::string::npos : options.find(letter);
    if (match == std::string::npos) {
      out.result = static_cast<unsigned char>(letter);
    } else if (match + 1 < options.size() && options[match + 1] == ':') {
      out.result = static_cast<unsigned char>(letter);
      out.value = arg.substr(2);
    } else {
      out.result = arg.size() > 2 && arg[2] != ' ' ? 0xFF : static_cast<unsigned char>(letter);
    }
    out.index = static_cast<int8_t>(pos + 1);
    return out;
  }
  return out;
}

// Bytes that matter to the scan, often, and any byte now and then.
char Pick(FuzzedDataProvider& in) {
  static const char kCommon[] = "-/ -/:fvVab ";
  const auto b = in.ConsumeIntegral<uint8_t>();
  if (b < 200) return kCommon[b % (sizeof kCommon - 1)];
  const char any = static_cast<char>(in.ConsumeIntegral<uint8_t>());
  return any == '\0' ? 'x' : any;
}

std::string Text(FuzzedDataProvider& in, std::size_t max) {
  std::string s;
  const auto n = in.ConsumeIntegralInRange<std::size_t>(0, max);
  for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) s += Pick(in);
  return s;
}

// A block of exactly n bytes (at least one), filled with a pattern.
char* Block(std::size_t n) {
  char* b = static_cast<char*>(std::malloc(n ? n : 1));
  std::memset(b, 0x7F, n ? n : 1);
  return b;
}

void CheckCall(const std::string& options, int16_t argc, const void* args,
               const std::vector<std::string>& table, int8_t start, std::size_t value_room,
               bool with_value) {
  char* value = with_value ? Block(value_room) : nullptr;
  int8_t index = start;
  const unsigned char result = GetCmdLineOpt(options.c_str(), argc, args, &index, value);
  const Outcome want = Scan(options, table, argc ? static_cast<std::size_t>(argc) : table.size(), start);
  Q5_CHECK(result == want.result);
  Q5_CHECK(index == want.index);
  if (value != nullptr) Q5_CHECK(std::strcmp(value, want.value.c_str()) == 0);
  std::free(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  // The option string: letters, colons, any bytes.
  const std::string options = Text(in, 8);
  const bool with_value = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  const auto start = static_cast<int8_t>(in.ConsumeIntegralInRange<int>(0, 70));

  if (in.ConsumeBool()) {
    // Vector form: 1 to 64 arguments of up to 80 characters, or long ones.
    const auto argc = in.ConsumeIntegralInRange<int16_t>(1, 64);
    std::vector<std::string> table;
    std::vector<char*> blocks;
    std::size_t longest = 0;
    for (int16_t i = 0; i < argc; ++i) {
      table.push_back(Text(in, in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 300 : 12));
      longest = std::max(longest, table.back().size());
      char* arg = Block(table.back().size() + 1);
      std::memcpy(arg, table.back().c_str(), table.back().size() + 1);
      blocks.push_back(arg);
    }
    blocks.push_back(nullptr);
    const std::size_t room = longest > 2 ? longest - 2 + 1 : 1;
    CheckCall(options, argc, blocks.data(), table, start, room, with_value);
    for (char* b : blocks) std::free(b);
  } else {
    // Text form: tokens of up to 64 characters, more than 64 tokens at times.
    std::string text = in.ConsumeBool() ? in.ConsumeRandomLengthString(8000) : std::string();
    if (text.empty()) {
      const auto tokens = in.ConsumeIntegralInRange<int>(0, 80);
      for (int t = 0; t < tokens && in.remaining_bytes() > 0; ++t) {
        const auto pad = in.ConsumeIntegralInRange<int>(0, 3);
        text.append(static_cast<std::size_t>(pad), ' ');
        text += Text(in, in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 66 : 8);
      }
    }
    text = text.c_str();  // up to the first zero byte
    char* arg = Block(text.size() + 1);
    std::memcpy(arg, text.c_str(), text.size() + 1);
    CheckCall(options, 0, arg, Split(text), start, 62, with_value);
    std::free(arg);
  }
  return 0;
}
