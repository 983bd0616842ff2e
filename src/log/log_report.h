/* SPDX-License-Identifier: MIT */
// The logging's own failures, reported to the system event log under the
// source "Log File", each text in full.
#pragma once

#include "log/log_file.h"

namespace q5::log {

void ReportSemaphoreFailure(const char* semaphoreName) noexcept;
void ReportCreateFailure(const LogFileRecord& log) noexcept;
void ReportOpenFailure(const LogFileRecord& log) noexcept;
void ReportSeekFailure(const LogFileRecord& log, int error) noexcept;
void ReportWriteFailure(const LogFileRecord& log, int error) noexcept;

}  // namespace q5::log
