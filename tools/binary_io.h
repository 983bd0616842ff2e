/* SPDX-License-Identifier: MIT */
// Standard input and output as byte streams on every platform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace q5tool {

// Switches standard input and output to binary mode (no translation of line
// ends or of Ctrl-Z on Windows; nothing to do elsewhere).
void SetBinaryStdio();

// Writes bytes to standard output; false when the write failed.
bool WriteOut(std::span<const std::byte> bytes);
bool WriteOut(std::string_view text);

}  // namespace q5tool
