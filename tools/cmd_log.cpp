// SPDX-License-Identifier: MIT
// log: one line appended to a log file.
#include <string>

#include "cli.h"
#include "q5util.hpp"

namespace q5tool {

// Turns the parsed arguments into q5::log_options, joins the operands into one line and writes it
// through a q5::log_file. The command line is checked in full before the file is opened, so a
// usage error leaves the file alone; later failures return kFailed.
int RunLog(const Args& args) {
  if (!args.Has('f') || args.options.at('f').empty()) return Usage("log", "--file F is required");
  if (args.operands.empty()) return Usage("log", "expected the TEXT of the line");
  q5::log_options options;
  if (args.Has('a')) options.app = args.options.at('a');
  if (args.Has('t')) {
    const auto timeout = ParseUint32(args.options.at('t'));
    if (!timeout) return Usage("log", "not a number of milliseconds: " + args.options.at('t'));
    options.timeout_ms = *timeout;
  }
  options.time_stamp = !args.Has('n');
  options.flags = q5::log_flags::to_file;
  if (args.Has('c')) options.flags = options.flags | q5::log_flags::to_console;

  std::string text;
  for (const auto& word : args.operands) {
    // Tests the text so far, not the position: operands a, "" and b give two spaces between a and
    // b, but a leading empty operand adds none.
    if (!text.empty()) text += ' ';
    text += word;
  }
  const std::string& file = args.options.at('f');
  auto log = q5::log_file::make(file, options);
  if (!log) {
    Error("log", "cannot use the log file " + file);
    return kFailed;
  }
  if (!log->write(args.Has('l') ? args.options.at('l') : std::string(), text)) {
    Error("log", "the line was not written to " + file);
    return kFailed;
  }
  return kOk;
}

}  // namespace q5tool
