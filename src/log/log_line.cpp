// SPDX-License-Identifier: MIT
#include "log/log_line.h"

#include <cstring>

namespace q5::log {
namespace {
constexpr std::size_t kColumnWidth = 12;

std::size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

// A column: the name in full, filled with spaces to 12 characters, and one
// space; nothing for an empty name.
std::size_t ColumnLength(const char* name) {
  const std::size_t n = TextLength(name);
  if (n == 0) return 0;
  return (n < kColumnWidth ? kColumnWidth : n) + 1;
}

char* PutColumn(char* out, const char* name) {
  const std::size_t n = TextLength(name);
  if (n == 0) return out;
  std::memcpy(out, name, n);
  out += n;
  const std::size_t fill = (n < kColumnWidth ? kColumnWidth - n : 0) + 1;
  std::memset(out, ' ', fill);
  return out + fill;
}
}  // namespace

namespace {
// Writes value in decimal with at least `digits` digits, as "%0<digits>u".
char* PutNumber(char* out, unsigned value, unsigned digits) {
  char reversed[10];
  unsigned n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; digits > n; --digits) *out++ = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}
}  // namespace

// As "%02u/%02u/%02u %02u:%02u:%02u.%03u  " would, without its cost on
// every line: at most 7 * 10 + 8 characters.
std::size_t FormatStamp(const platform::LocalTime& t, char (&stamp)[kStampSize]) noexcept {
  static_assert(kStampSize > 7 * 10 + 8);
  char* out = stamp;
  out = PutNumber(out, t.year, 2);
  *out++ = '/';
  out = PutNumber(out, t.month, 2);
  *out++ = '/';
  out = PutNumber(out, t.day, 2);
  *out++ = ' ';
  out = PutNumber(out, t.hour, 2);
  *out++ = ':';
  out = PutNumber(out, t.minute, 2);
  *out++ = ':';
  out = PutNumber(out, t.second, 2);
  *out++ = '.';
  out = PutNumber(out, t.millisecond, 3);
  *out++ = ' ';
  *out++ = ' ';
  return static_cast<std::size_t>(out - stamp);
}

std::size_t TailLength(const LineTail& t) noexcept {
  return ColumnLength(t.app) + ColumnLength(t.label) + TextLength(t.text) + 2;
}

void FormatTail(const LineTail& t, char* out) noexcept {
  out = PutColumn(out, t.app);
  out = PutColumn(out, t.label);
  const std::size_t n = TextLength(t.text);
  if (n > 0) std::memcpy(out, t.text, n);
  out += n;
  out[0] = '\r';
  out[1] = '\n';
}

}  // namespace q5::log
