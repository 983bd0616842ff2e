/* SPDX-License-Identifier: MIT */
// What the commands of the q5util tool share: the command table, option
// parsing, reading the input, and reporting errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q5tool {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;  // the work failed (or, for log, the line was not written)
inline constexpr int kUsage = 2;   // the command line was wrong

// One option of a command: a letter ("-f"), a long name ("--file") and
// whether it takes a value.
struct OptionDef {
  char letter;
  const char* name;
  bool takes_value;
};

struct Args {
  std::map<char, std::string> options;  // by letter; flags hold ""
  std::vector<std::string> operands;
  bool Has(char letter) const { return options.count(letter) != 0; }
};

struct Command {
  const char* name;
  const char* synopsis;  // "crc16 [FILE...]"
  const char* help;      // what it does, with its options
  std::span<const OptionDef> options;
  int (*run)(const Args& args);
};

// The command table (commands.cpp).
std::span<const Command> Commands();

// Parses argv[first..argc) against a command's options (-h/--help is always
// known). Short options go through the library's GetCmdLineOpt, with the
// value behind the letter ("-fname") or in the next argument; long options
// take "--name=value" or "--name value"; "--" ends the options and a lone "-"
// is an operand. Returns kOk, or kUsage after reporting the fault.
int ParseArgs(const Command& command, int argc, const char* const* argv, int first, Args& out);

// Prints "q5util COMMAND: message" to standard error.
void Error(std::string_view command, std::string_view message);

// Reads a file, or standard input for "" and "-"; reports failures itself.
bool ReadInput(std::string_view command, const std::string& name, std::vector<std::byte>& out);

// Writes a file through a temporary file in the same directory that then
// replaces it, so that the old content stays whole when writing fails.
bool ReplaceFile(std::string_view command, const std::string& name, std::span<const std::byte> bytes);

// Flushes standard output; reports a failed write and returns kFailed then.
int FinishOutput(std::string_view command, int status);

// Parses an unsigned decimal number that fits 32 bits.
std::optional<uint32_t> ParseUint32(std::string_view text);

// The bit-string lines of a block: 60 characters each, the last one shorter.
std::string BitLines(std::span<const std::byte> data);

// Hexadecimal bytes separated by spaces ("12 A5").
std::string Hex(std::span<const std::byte> data);

// Command bodies.
int RunCrc16(const Args& args);
int RunHamming(const Args& args);
int RunRandomize(const Args& args);
int RunUnrandomize(const Args& args);
int RunBits(const Args& args);
int RunSequence(const Args& args);
int RunLog(const Args& args);
int RunMkdir(const Args& args);
int RunAttr(const Args& args);
int RunDemo(const Args& args);

}  // namespace q5tool
