// SPDX-License-Identifier: MIT
#include "frame/assert_report.h"

#include <cstdio>
#include <cstring>

#include "frame/platform/platform.h"

namespace q5 {

// Taking the array by reference keeps its size in the type, so sizeof text is 1025 here and not
// the size of a pointer.
void FormatAssertText(char (&text)[kAssertTextSize], const char* condition, std::int32_t line,
                      const char* file) noexcept {
  std::memset(text, 0, sizeof text);
  // snprintf writes at most sizeof text - 1 characters and the terminator.
  std::snprintf(text, sizeof text,
                "Condition: ( %s ).\nFile ( %s ),  Line ( %d ) \n\n Abort Process ?", condition,
                file, static_cast<int>(line));
}

void ReportAssertion(const char* condition, std::int32_t line, const char* file) noexcept {
  // The message is built on the stack, so the report needs no MemAlloc block and can still be
  // formatted when the heap is exhausted.
  char text[kAssertTextSize];
  FormatAssertText(text, condition, line, file);
  platform::ErrorBeep();
  if (platform::AskYesNo(kAssertCaption, text) == platform::Answer::kYes) {
    platform::AbortProcess();
  }
}

}  // namespace q5
