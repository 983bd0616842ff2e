/* SPDX-License-Identifier: MIT */
// What the commands of the q5util tool share: the command table, option
// parsing, reading the input, and reporting errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
  const char* summary;   // one line for the list of commands
  const char* help;      // what it does, with its options
  std::span<const OptionDef> options;
  int (*run)(const Args& args);
};

// The command table (commands.cpp).
std::span<const Command> Commands();

// Parses argv[first..argc) against a command's options (-h/--help is always
// known), as getopt_long does. Short options go through the library's
// GetCmdLineOpt and may be bundled ("-nc"), with the value behind the letter
// ("-fname", "-nfname") or in the next argument; long options take
// "--name=value" or "--name value" and may be shortened to any unambiguous
// beginning ("--no" for "--no-time"); "--" ends the options and a lone "-" is
// an operand. Returns kOk, or kUsage after reporting the fault.
int ParseArgs(const Command& command, int argc, const char* const* argv, int first, Args& out);

// Prints "q5util COMMAND: message" to standard error.
void Error(std::string_view command, std::string_view message);

// Reports a wrong command line: "q5util COMMAND: message", then where to
// find help. Returns kUsage.
int Usage(std::string_view command, std::string_view message);

// A file, or standard input for "" and "-", read in pieces.
class Input {
 public:
  Input() = default;
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens it, for reading or (a file only) for reading and writing in place;
  // reports a failure itself.
  bool Open(std::string_view command, const std::string& name, bool writable = false);
  // Fills buffer, with fewer bytes only at the end of the input; reports a
  // read error itself (nullopt).
  std::optional<std::size_t> Read(std::span<std::byte> buffer);
  // Reads at most `limit` bytes into out; out.size() == limit may mean more
  // is left.
  bool ReadUpTo(std::size_t limit, std::vector<std::byte>& out);
  // Writes bytes over the file from its start; reports a failure itself.
  bool Overwrite(std::span<const std::byte> bytes);
  // "standard input" or the file's name, for messages.
  const std::string& Label() const { return label_; }

 private:
  std::string command_;
  std::string label_;
  std::FILE* file_ = nullptr;
  bool own_ = false;
};

// Flushes standard output; reports a failed write and returns kFailed then.
int FinishOutput(std::string_view command, int status);

// Parses an unsigned decimal number that fits 32 bits.
std::optional<uint32_t> ParseUint32(std::string_view text);

// Writes the bits of a stream as lines of 60 characters '0' and '1', the
// last one shorter; false when a write failed.
class BitLineWriter {
 public:
  bool Write(std::span<const std::byte> data);
  // Ends the last, shorter line.
  bool Finish();

 private:
  std::string pending_;  // the bits of a line not yet complete
};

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
