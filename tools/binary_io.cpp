// SPDX-License-Identifier: MIT
#include "binary_io.h"


#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace q5tool {

// Puts standard input and output into binary mode on Windows and writes bytes or text to stdout,
// where a short count from fwrite means failure.
void SetBinaryStdio() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool WriteOut(std::span<const std::byte> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

bool WriteOut(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace q5tool
