// SPDX-License-Identifier: MIT
#include "log/log_report.h"

#include <algorithm>
#include <cstdio>

namespace q5::log {
namespace {
// Turns a failure of the log into one event text. Each report function formats a fixed template
// into a stack buffer and hands it to Deliver, which adds the source name. The buffer size is
// derived from the templates at compile time, so a new template must join that calculation.
// Nothing is returned, and the record must still be alive during the call.
constexpr const char* kSource = "Log File";

constexpr const char kSemaphoreText[] = "Could not create semaphore: %s";
constexpr const char kCreateText[] = "Could not create log file: %s from application name: %s";
constexpr const char kOpenText[] = "Could not open log file: %s from application name: %s";
constexpr const char kSeekText[] =
    "Could seek into file: %s, NT last error # %ld from application name: %s";
constexpr const char kWriteText[] =
    "Could write to file: %s, NT last error # %ld from application name: %s";

// Room for the longest text: its fixed words, two names of 259 characters
// and an error number of 11 ("-2147483648"), and the terminator.
constexpr std::size_t kNameLen = kNameSize - 1;
// The 4 takes off the two "%s", whose places the names fill.
constexpr std::size_t kTwoNames = sizeof kCreateText - 1 - 4 + 2 * kNameLen;
// The 7 takes off two "%s" and one "%ld". The seek text has 71 characters: 71 - 7 + 518 + 11 =
// 593, and the terminator makes 594.
constexpr std::size_t kNamesAndNumber =
    std::max(sizeof kSeekText, sizeof kWriteText) - 1 - 7 + 2 * kNameLen + 11;
constexpr std::size_t kReportSize =
    std::max({sizeof kSemaphoreText - 1 - 2 + kNameLen, kTwoNames, kNamesAndNumber,
              sizeof kOpenText - 1 - 4 + 2 * kNameLen}) +
    1;
static_assert(kReportSize == 594);  // the seek text with two full names

void Deliver(const char* text) { platform::ReportErrorEvent(kSource, text); }
}  // namespace

// Takes the name itself because the record keeps only the path, not the semaphore name derived
// from it.
void ReportSemaphoreFailure(const char* semaphoreName) noexcept {
  char text[kReportSize];
  std::snprintf(text, sizeof text, kSemaphoreText, semaphoreName);
  Deliver(text);
}

void ReportCreateFailure(const LogFileRecord& log) noexcept {
  char text[kReportSize];
  std::snprintf(text, sizeof text, kCreateText, log.szFileName, log.szAppName);
  Deliver(text);
}

void ReportOpenFailure(const LogFileRecord& log) noexcept {
  char text[kReportSize];
  std::snprintf(text, sizeof text, kOpenText, log.szFileName, log.szAppName);
  Deliver(text);
}

void ReportSeekFailure(const LogFileRecord& log, int error) noexcept {
  char text[kReportSize];
  // The cast matches "%ld", since variable arguments are not converted to the format's type.
  std::snprintf(text, sizeof text, kSeekText, log.szFileName, static_cast<long>(error),
                log.szAppName);
  Deliver(text);
}

void ReportWriteFailure(const LogFileRecord& log, int error) noexcept {
  char text[kReportSize];
  std::snprintf(text, sizeof text, kWriteText, log.szFileName, static_cast<long>(error),
                log.szAppName);
  Deliver(text);
}

}  // namespace q5::log
