/* SPDX-License-Identifier: MIT */
// The command-line option scanner: one option switch per call, over an
// argument vector or a command-line text split at spaces. No heap use: the
// argument table and the token slots live on the call's stack.
#pragma once

#include <cstdint>

namespace q5::sys {

inline constexpr int kMaxArgs = 64;    // entries of the argument table
inline constexpr int kSlotSize = 64;   // bytes of one token slot, terminator included

using TokenSlots = char[kMaxArgs][kSlotSize];

// Splits text at spaces (0x20 only) into the slots, adding 1 to count for each
// token stored. A token longer than kSlotSize - 1 characters ends the
// splitting and is dropped with everything after it; tokens after the
// kMaxArgs-th are dropped. count must start at or above 0.
void SplitCmdLine(const char* text, int& count, TokenSlots& slots) noexcept;

// Result for an option letter that takes no value but has characters behind it.
inline constexpr unsigned char kTrailingCharacters = 0xFF;

// Scans from *index for the next argument beginning with '/' or '-' and
// returns its letter (0 when none is left), with the letter's value copied
// to value when the letter is followed by ':' in options. argc 0 means args
// is one command-line text, otherwise an array of argc strings.
unsigned char GetCmdLineOpt(const char* options, std::int16_t argc, const void* args,
                            std::int8_t* index, char* value) noexcept;

}  // namespace q5::sys
