// SPDX-License-Identifier: MIT
// Writing a byte block to a log file as lines of "0" and "1".
#pragma once

#include <cstdint>

#include "q5util.h"

namespace q5::coding {

// Logs data as lines of 60 bit characters, the last line holding the rest;
// a PSEUDORANDOM_ result code, each failure also logged as a line.
int LogSequence(LogFile log, const unsigned char* data, std::uint32_t dataLen) noexcept;

}  // namespace q5::coding
