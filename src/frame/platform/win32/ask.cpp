// SPDX-License-Identifier: MIT
// The error beep, the modal yes/no message box and the abnormal end.
#include <windows.h>

#include <cstdlib>

#include "frame/platform/platform.h"

namespace q5::platform {

void ErrorBeep() noexcept { ::MessageBeep(MB_ICONHAND); }

Answer AskYesNo(const char* caption, const char* text) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kAskYesNo)) return Answer::kNotAsked;
  switch (::MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONHAND)) {
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    default:  // 0: the box could not be shown
      return Answer::kNotAsked;
  }
}

void AbortProcess() noexcept { std::abort(); }

}  // namespace q5::platform
