// SPDX-License-Identifier: MIT
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "binary_io.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

// Turns a command line into options and operands, and gives commands their input, bit and hex
// text, and error reports. ParseArgs resolves long names through FindName and letters through
// FindLetter, and both try kHelp before the command's own table. An Input needs a successful Open
// before its reads and writes. BitLineWriter carries an unfinished line from one Write to the
// next, so Finish has to follow the last Write.
constexpr OptionDef kHelp{'h', "help", false};

// Both sides are compared as unsigned char, so a letter above 127 also matches where char is
// signed.
const OptionDef* FindLetter(std::span<const OptionDef> options, unsigned char letter) {
  if (letter == static_cast<unsigned char>(kHelp.letter)) return &kHelp;
  for (const auto& option : options) {
    if (static_cast<unsigned char>(option.letter) == letter) return &option;
  }
  return nullptr;
}

// The long option of that name, or of which name is the only beginning;
// `ambiguous` tells a beginning of several names from an unknown name.
const OptionDef* FindName(std::span<const OptionDef> options, std::string_view name, bool& ambiguous) {
  ambiguous = false;
  // An empty name, as in "--=x", would otherwise count as a beginning of every option.
  if (name.empty()) return nullptr;
  const OptionDef* found = nullptr;
  unsigned matches = 0;
  const auto consider = [&](const OptionDef& option) {
    const std::string_view full = option.name;
    // An exact name wins at once, even when it is also the beginning of a longer one.
    if (full == name) {
      found = &option;
      matches = 0;
      return true;
    }
    if (full.substr(0, name.size()) == name) {
      found = &option;
      ++matches;
    }
    return false;
  };
  if (consider(kHelp)) return found;
  for (const auto& option : options) {
    if (consider(option)) return found;
  }
  ambiguous = matches > 1;
  return matches == 1 ? found : nullptr;
}

// The option string of GetCmdLineOpt: each letter, ':' behind those that
// take a value.
std::string OptionLetters(std::span<const OptionDef> options) {
  std::string letters(1, kHelp.letter);
  for (const auto& option : options) {
    // A command with 'f' taking a value and a flag 'n' gives "hf:n".
    letters += option.letter;
    if (option.takes_value) letters += ':';
  }
  return letters;
}

}  // namespace

void Error(std::string_view command, std::string_view message) {
  // Output still buffered goes out first, so the message appears after it when both streams share
  // a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "q5util%s%.*s: %.*s\n", command.empty() ? "" : " ",
               static_cast<int>(command.size()), command.data(), static_cast<int>(message.size()),
               message.data());
}

int Usage(std::string_view command, std::string_view message) {
  Error(command, message);
  std::fprintf(stderr, "Try 'q5util%s%.*s --help'.\n", command.empty() ? "" : " ",
               static_cast<int>(command.size()), command.data());
  return kUsage;
}

int ParseArgs(const Command& command, int argc, const char* const* argv, int first, Args& out) {
  const std::string letters = OptionLetters(command.options);
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Operands may stand between options, since one does not end the scan. The size test also
    // keeps arg[0] from being read on an empty argument.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      out.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // The value an option takes, behind it in the same argument or in the next one.
    const auto value_of = [&](const OptionDef& option, std::optional<std::string> value) -> bool {
      // With no attached value the next argument is taken whatever it looks like, even "--", and
      // the raised i keeps the loop from parsing it again.
      if (!value) {
        if (i + 1 >= argc) {
          Usage(command.name, std::string("option --") + option.name + " needs a value");
          return false;
        }
        value = argv[++i];
      }
      // A repeated option keeps its last value.
      out.options[option.letter] = *value;
      return true;
    };
    if (arg[1] == '-') {
      std::string_view name = arg.substr(2);
      std::optional<std::string> value;
      // The first '=' splits, so "--file=a=b" gives "a=b". "--file=" gives an empty value that is
      // still present, so the next argument is left alone.
      const auto equals = name.find('=');
      if (equals != std::string_view::npos) {
        // The value is copied before name is cut, as the cut drops everything from '=' on.
        value = std::string(name.substr(equals + 1));
        name = name.substr(0, equals);
      }
      bool ambiguous = false;
      const OptionDef* option = FindName(command.options, name, ambiguous);
      if (option == nullptr) {
        return Usage(command.name, (ambiguous ? "ambiguous option --" : "unknown option --") + std::string(name));
      }
      if (!option->takes_value) {
        if (value) return Usage(command.name, std::string("option --") + option->name + " takes no value");
        out.options[option->letter] = "";
      } else if (!value_of(*option, value)) {
        return kUsage;
      }
      continue;
    }
    // Bundled letters: each one through the library's option scanner, which
    // answers 0xFF for a flag with more letters behind it.
    std::string rest(arg);
    for (;;) {
      const char* one[] = {rest.c_str()};
      // The scanner sees just this one argument, so a value in the next one has to come from
      // value_of. For "-nfname" the first pass handles n and leaves "-fname"; the second finds f
      // with "name".
      q5::option_scanner scanner(letters, 1, one, 0);
      const auto found = scanner.next();
      const bool more = found && found->letter == q5::option_scanner::option::trailing;
      const unsigned char letter = more ? static_cast<unsigned char>(rest[1]) : found ? found->letter : 0;
      // ':' is a marker in the option string, not an option, so it is refused before the lookup.
      const OptionDef* option = letter == ':' ? nullptr : FindLetter(command.options, letter);
      if (option == nullptr) {
        return Usage(command.name, "unknown option -" + std::string(1, static_cast<char>(rest[1])));
      }
      if (option->takes_value) {
        // An empty value means nothing followed the letter, which sends value_of to the next
        // argument.
        if (!value_of(*option, found->value.empty() ? std::nullopt : std::optional(found->value))) {
          return kUsage;
        }
        break;
      }
      out.options[option->letter] = "";
      if (!more) break;
      rest.erase(1, 1);  // the next letter takes the place of the one handled
    }
  }
  return kOk;
}

Input::~Input() {
  // own_ is set only after fopen succeeds, so stdin is not closed here.
  if (own_) std::fclose(file_);
}

bool Input::Open(std::string_view command, const std::string& name, bool writable) {
  command_ = command;
  if (name.empty() || name == "-") {
    label_ = "standard input";
    file_ = stdin;
    return true;
  }
  label_ = name;
  // "r+b" opens an existing file for writing and keeps its content, which must still be read
  // before it is replaced.
  file_ = std::fopen(name.c_str(), writable ? "r+b" : "rb");
  if (file_ == nullptr) {
    Error(command, "cannot open " + name + (writable ? " for writing: " : ": ") + std::strerror(errno));
    return false;
  }
  own_ = true;
  return true;
}

std::optional<std::size_t> Input::Read(std::span<std::byte> buffer) {
  const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
  // A short count can mean the end of the input or an error; ferror tells them apart.
  if (n < buffer.size() && std::ferror(file_)) {
    Error(command_, "cannot read " + label_ + ": " + std::strerror(errno));
    return std::nullopt;
  }
  return n;
}

bool Input::ReadUpTo(std::size_t limit, std::vector<std::byte>& out) {
  out.resize(limit);
  const auto n = Read(out);
  if (!n) return false;
  // Cuts the buffer from limit down to the bytes that arrived, so an empty input leaves out empty.
  out.resize(*n);
  return true;
}

bool Input::Overwrite(std::span<const std::byte> bytes) {
  // C requires repositioning between reading and writing on one stream. The file is not shortened,
  // so bytes must be as long as the old content to replace all of it. The flush brings out write
  // errors that buffering would hide.
  const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
                  std::fflush(file_) == 0;
  if (!ok) Error(command_, "cannot write " + label_ + ": " + std::strerror(errno));
  return ok;
}

int FinishOutput(std::string_view command, int status) {
  // ferror stays set after an earlier failed write, so callers that ignored a printf result are
  // covered too. The failure replaces whatever status was passed in.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error(command, "cannot write to standard output");
    return kFailed;
  }
  return status;
}

std::optional<uint32_t> ParseUint32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a" stops early, "-1" does not parse, and "4294967296" is out
  // of range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool BitLineWriter::Write(std::span<const std::byte> data) {
  std::string lines;
  lines.reserve(data.size() * 8 + data.size() * 8 / 60 + 1);
  char bits[8];
  for (std::byte b : data) {
    q5::bit_string(static_cast<unsigned char>(b), std::span<char>(bits));
    pending_.append(bits, sizeof bits);
    // One test is enough: fewer than 60 bits were pending and a byte adds 8, so at most 67 are
    // here. After eight bytes there are 64: 60 go out as a line and 4 stay.
    if (pending_.size() >= 60) {
      lines.append(pending_, 0, 60);
      lines += '\n';
      pending_.erase(0, 60);
    }
  }
  return WriteOut(lines);
}

bool BitLineWriter::Finish() {
  if (pending_.empty()) return true;
  pending_ += '\n';
  const bool ok = WriteOut(pending_);
  // Cleared even after a failed write, so a second Finish writes nothing.
  pending_.clear();
  return ok;
}

std::string Hex(std::span<const std::byte> data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::byte b : data) {
    if (!text.empty()) text += ' ';
    const auto v = static_cast<unsigned>(b);
    // 0xA5 splits into 10 and 5, giving "A5".
    text += digits[v >> 4];
    text += digits[v & 15];
  }
  return text;
}

}  // namespace q5tool
