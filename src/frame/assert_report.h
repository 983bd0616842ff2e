/* SPDX-License-Identifier: MIT */
// The assertion report: the message of a failed condition, and the question
// whether to end the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q5 {

// Room for the longest message and its terminator.
inline constexpr std::size_t kAssertTextSize = 1025;
inline constexpr char kAssertCaption[] = "Q5 Assertion Failed !!!";

// Clears text and writes the message for the condition, file and line into
// it, cut to kAssertTextSize - 1 characters. The texts are copied as they
// are; neither is read as a format.
void FormatAssertText(char (&text)[kAssertTextSize], const char* condition, std::int32_t line,
                      const char* file) noexcept;

// Beeps, shows the message and asks whether to end the process. Yes ends it
// abnormally; No, or a question that could not be asked, returns.
void ReportAssertion(const char* condition, std::int32_t line, const char* file) noexcept;

}  // namespace q5
