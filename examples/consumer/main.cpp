// SPDX-License-Identifier: MIT
// Links against an installed q5util through its C++ header.
#include <cstdio>

#include <q5util.hpp>

int main() {
  q5::chained_list list;
  bool ok = list.push_back("consumer").has_value();
  ok = ok && list.front().text() == "consumer";
  ok = ok && list.last_error() == q5::list_status::no_error;
  ok = ok && q5::crc16("123456789") == 0x593C;
  ok = ok && q5::hamming_encode_table()[10] == 0x8C;
  const auto here = q5::source_location::current();
  ok = ok && here.line() == __LINE__ - 1;
  std::printf("consumer (C++): %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
