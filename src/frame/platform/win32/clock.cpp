// SPDX-License-Identifier: MIT
// Local time on Windows.
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {

LocalTime Now() noexcept {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace q5::platform
