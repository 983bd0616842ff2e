// SPDX-License-Identifier: MIT
#include "sys/cmdline_options.h"

#include <cstring>

namespace q5::sys {

// Finds one option per call: GetCmdLineOpt builds a table of argument pointers, from the vector or
// from slots filled by SplitCmdLine, then scans it from the caller's index. That index is the only
// state kept between calls, so the caller passes it back with the same arguments to get the next
// option.
void SplitCmdLine(const char* text, int& count, TokenSlots& slots) noexcept {
  const char* p = text;
  while (count < kMaxArgs) {
    while (*p == ' ') ++p;
    if (*p == '\0') return;
    const char* start = p;
    while (*p != ' ' && *p != '\0') ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    if (length > kSlotSize - 1) return;
    std::memcpy(slots[count], start, length);
    slots[count][length] = '\0';
    ++count;
  }
}

unsigned char GetCmdLineOpt(const char* options, std::int16_t argc, const void* args,
                            std::int8_t* index, char* value) noexcept {
  const char* table[kMaxArgs];
  TokenSlots slots;
  int count = 0;
  if (argc != 0) {
    // The count is the number of entries taken, so that a count above the
    // table's size or past a null entry never reads an unset entry.
    const char* const* vector = static_cast<const char* const*>(args);
    while (count < argc && count < kMaxArgs && vector[count] != nullptr) {
      table[count] = vector[count];
      ++count;
    }
  } else {
    SplitCmdLine(static_cast<const char*>(args), count, slots);
    for (int i = 0; i < count; ++i) table[i] = slots[i];
  }

  int position = *index;
  if (value != nullptr) value[0] = '\0';
  if (position < 0) return 0;  // not a position in the table

  for (; position < count; ++position) {
    const char* arg = table[position];
    if (arg[0] != '/' && arg[0] != '-') continue;
    const char letter = arg[1];
    // The zero test comes first because strchr would find the terminator of options, and match[1]
    // would then read past it.
    const char* match = letter != '\0' ? std::strchr(options, letter) : nullptr;
    // A letter missing from options is returned as it is; a lone '-' gives 0 but still advances
    // the index.
    unsigned char result = static_cast<unsigned char>(letter);
    if (match != nullptr) {
      // With options "ab:", "/a" gives 'a', "/ax" gives 0xFF, and "/bfile" gives 'b' with value
      // "file".
      if (match[1] == ':') {
        if (value != nullptr) std::strcpy(value, arg + 2);
      } else if (arg[2] != ' ' && arg[2] != '\0') {
        result = kTrailingCharacters;
      }
    }
    *index = static_cast<std::int8_t>(position + 1);
    return result;
  }
  return 0;
}

}  // namespace q5::sys
