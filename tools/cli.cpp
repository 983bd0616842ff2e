// SPDX-License-Identifier: MIT
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "binary_io.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

constexpr OptionDef kHelp{'h', "help", false};

const OptionDef* FindLetter(std::span<const OptionDef> options, unsigned char letter) {
  if (letter == static_cast<unsigned char>(kHelp.letter)) return &kHelp;
  for (const auto& option : options) {
    if (static_cast<unsigned char>(option.letter) == letter) return &option;
  }
  return nullptr;
}

const OptionDef* FindName(std::span<const OptionDef> options, std::string_view name) {
  if (name == kHelp.name) return &kHelp;
  for (const auto& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// The option string of GetCmdLineOpt: each letter, ':' behind those that
// take a value.
std::string OptionLetters(std::span<const OptionDef> options) {
  std::string letters(1, kHelp.letter);
  for (const auto& option : options) {
    letters += option.letter;
    if (option.takes_value) letters += ':';
  }
  return letters;
}

}  // namespace

void Error(std::string_view command, std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "q5util%s%.*s: %.*s\n", command.empty() ? "" : " ",
               static_cast<int>(command.size()), command.data(), static_cast<int>(message.size()),
               message.data());
}

int ParseArgs(const Command& command, int argc, const char* const* argv, int first, Args& out) {
  const std::string letters = OptionLetters(command.options);
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      out.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    const OptionDef* option = nullptr;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      std::string_view name = arg.substr(2);
      const auto equals = name.find('=');
      if (equals != std::string_view::npos) {
        value = std::string(name.substr(equals + 1));
        name = name.substr(0, equals);
      }
      option = FindName(command.options, name);
      if (option == nullptr) {
        Error(command.name, "unknown option --" + std::string(name));
        return kUsage;
      }
      if (!option->takes_value && value) {
        Error(command.name, "option --" + std::string(name) + " takes no value");
        return kUsage;
      }
    } else {
      // One argument at a time through the library's option scanner.
      const char* one[] = {argv[i]};
      q5::option_scanner scanner(letters, 1, one, 0);
      const auto found = scanner.next();
      if (!found || found->letter == q5::option_scanner::option::trailing) {
        Error(command.name, "option " + std::string(arg.substr(0, 2)) + " takes no value: " + std::string(arg));
        return kUsage;
      }
      option = FindLetter(command.options, found->letter);
      if (option == nullptr || found->letter == ':') {
        Error(command.name, "unknown option " + std::string(arg.substr(0, 2)));
        return kUsage;
      }
      if (option->takes_value && !found->value.empty()) value = found->value;
    }
    if (option->takes_value && !value) {
      if (i + 1 >= argc) {
        Error(command.name, std::string("option --") + option->name + " needs a value");
        return kUsage;
      }
      value = argv[++i];
    }
    out.options[option->letter] = value.value_or("");
  }
  return kOk;
}

bool ReadInput(std::string_view command, const std::string& name, std::vector<std::byte>& out) {
  std::string error;
  if (name.empty() || name == "-") {
    if (!ReadStream(stdin, out, error)) {
      Error(command, "cannot read standard input: " + error);
      return false;
    }
    return true;
  }
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    Error(command, "cannot open " + name + ": " + std::strerror(errno));
    return false;
  }
  const bool ok = ReadStream(file, out, error);
  std::fclose(file);
  if (!ok) Error(command, "cannot read " + name + ": " + error);
  return ok;
}

bool ReplaceFile(std::string_view command, const std::string& name, std::span<const std::byte> bytes) {
  namespace fs = std::filesystem;
  std::random_device seed;
  const fs::path target(name);
  const fs::path temporary =
      target.parent_path() / (target.filename().string() + ".q5tmp-" + std::to_string(seed()));
  std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
  if (file == nullptr) {
    Error(command, "cannot write beside " + name + ": " + std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = (std::fclose(file) == 0) && ok;
  std::error_code ec;
  if (ok) {
    // Keep the file's permissions.
    fs::permissions(temporary, fs::status(target, ec).permissions(), ec);
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    Error(command, "cannot replace " + name + "; it is unchanged");
  }
  return ok;
}

int FinishOutput(std::string_view command, int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error(command, "cannot write to standard output");
    return kFailed;
  }
  return status;
}

std::optional<uint32_t> ParseUint32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string BitLines(std::span<const std::byte> data) {
  const std::string bits = q5::bit_string(data);
  std::string lines;
  lines.reserve(bits.size() + bits.size() / 60 + 1);
  for (std::size_t at = 0; at < bits.size(); at += 60) {
    lines.append(bits, at, 60);
    lines += '\n';
  }
  return lines;
}

std::string Hex(std::span<const std::byte> data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::byte b : data) {
    if (!text.empty()) text += ' ';
    const auto v = static_cast<unsigned>(b);
    text += digits[v >> 4];
    text += digits[v & 15];
  }
  return text;
}

}  // namespace q5tool
