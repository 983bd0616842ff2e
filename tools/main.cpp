// SPDX-License-Identifier: MIT
// q5util: the library's services for shell scripts.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "binary_io.h"
#include "cli.h"
#include "q5util.h"

namespace {

// Dispatches the command line: main answers the global options itself, otherwise finds the command
// in the table, parses its arguments from argv[2] on and runs it. Results of printing or running
// leave through FinishOutput, while command line errors return directly. PrintUsage builds its
// list from the same table, so it shows what main can dispatch.
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: q5util COMMAND [OPTION...] [ARGUMENT...]\n"
                    "       q5util --help | --version | COMMAND --help\n\ncommands:\n");
  for (const auto& command : q5tool::Commands()) {
    std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
  }
  std::fprintf(out, "\nExit status: 0 on success, 1 when the work failed, 2 for a wrong command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  q5tool::SetBinaryStdio();
  if (argc < 2) return q5tool::Usage("", "no command given");
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    PrintUsage(stdout);
    return q5tool::FinishOutput("", q5tool::kOk);
  }
  if (first == "--version" || first == "-V") {
    std::printf("q5util %s\nCopyright (c) the q5util authors\nLicense: MIT\n", Q5UTIL_VERSION_STRING);
    return q5tool::FinishOutput("", q5tool::kOk);
  }
  for (const auto& command : q5tool::Commands()) {
    if (first != command.name) continue;
    q5tool::Args args;
    if (const int status = q5tool::ParseArgs(command, argc, argv, 2, args); status != q5tool::kOk) {
      return status;
    }
    // Tested before run, so that log --help works without the --file that RunLog insists on.
    if (args.Has('h')) {
      std::printf("usage: q5util %s\n\n%s\n", command.synopsis, command.help);
      return q5tool::FinishOutput(command.name, q5tool::kOk);
    }
    // Keeps this value when run throws, so an exception ends as failed work after its message, and
    // still passes through FinishOutput.
    int status = q5tool::kFailed;
    try {
      status = command.run(args);
    } catch (const std::exception& e) {  // e.g. input too large to hold or to pass on
      q5tool::Error(command.name, e.what());
    }
    return q5tool::FinishOutput(command.name, status);
  }
  return q5tool::Usage("", "unknown command: " + std::string(first));
}
