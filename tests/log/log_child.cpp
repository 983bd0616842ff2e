// SPDX-License-Identifier: MIT
// Child process of the multi-process log tests, through the shipped library.
//   write <path> <tag> <count>      appends count numbered lines
//   hold <path>                     takes the lock, says "locked", waits to be killed
//   try <path> <ms>                 for each line read, waits that long for the lock and says
//                                   LogLock's result; a lock taken is given back
//   count <path> <counter> <rounds> under the lock, increments the number in a
//                                   file, creating and destroying its handle each round
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "q5util.h"

namespace {

int Write(const char* path, const char* tag, int count) {
  LogFile log = LogCreate(path, tag, 0xFFFFFFFFu, LOG_TO_FILE, 1);
  if (log == nullptr) return 2;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::string text = std::to_string(i) + " " + std::string(40 + i % 50, 'x') + " end";
    if (Log(log, "line", text.c_str()) != 1) ++failures;
  }
  LogDestroy(log);
  return failures == 0 ? 0 : 3;
}

int Hold(const char* path) {
  LogFile log = LogCreate(path, "holder", 0xFFFFFFFFu, LOG_TO_FILE, 1);
  if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 2;
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  for (;;) pause();
}

int Try(const char* path, int timeoutMs) {
  LogFile log = LogCreate(path, "waiter", static_cast<uint32_t>(timeoutMs), 0, 0);
  if (log == nullptr) return 2;
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    const uint32_t result = LogLock(log);
    std::printf("%u\n", static_cast<unsigned>(result));
    std::fflush(stdout);
    if (result == LOG_LOCK_TAKEN && LogUnlock(log) == 0) return 3;
  }
  LogDestroy(log);
  return 0;
}

int Count(const char* path, const char* counter, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    LogFile log = LogCreate(path, nullptr, 0xFFFFFFFFu, 0, 0);
    if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 2;
    long value = 0;
    if (FILE* in = std::fopen(counter, "r")) {
      if (std::fscanf(in, "%ld", &value) != 1) value = -1000000;
      std::fclose(in);
    }
    FILE* out = std::fopen(counter, "w");
    if (out == nullptr) return 3;
    std::fprintf(out, "%ld", value + 1);
    std::fclose(out);
    if (LogUnlock(log) == 0) return 4;
    LogDestroy(log);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 5) return Write(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "hold" && argc == 3) return Hold(argv[2]);
  if (mode == "try" && argc == 4) return Try(argv[2], std::atoi(argv[3]));
  if (mode == "count" && argc == 5) return Count(argv[2], argv[3], std::atoi(argv[4]));
  return 1;
}
