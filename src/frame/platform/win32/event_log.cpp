// SPDX-License-Identifier: MIT
// The system event log on Windows: the source is registered and
// deregistered around every single report.
#include <windows.h>

#include <atomic>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
#ifdef Q5UTIL_TESTING
std::atomic<void (*)(const char*, const char*)> gObserver{nullptr};
#endif
}  // namespace

void ReportErrorEvent(const char* source, const char* text) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kReportErrorEvent)) return;
  const HANDLE h = RegisterEventSourceA(nullptr, source);
  if (h == nullptr) return;
  const char* strings[] = {text};
  ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(h);
#ifdef Q5UTIL_TESTING
  if (auto observer = gObserver.load()) observer(source, text);
#endif
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetEventObserver(void (*observer)(const char* source, const char* text)) noexcept {
  gObserver.store(observer);
}
}  // namespace testing
#endif

}  // namespace q5::platform
