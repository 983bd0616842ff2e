// SPDX-License-Identifier: MIT
// The debug log: a log file behind a switch set once, at creation.
#pragma once

#include <cstdint>

#include "q5util.h"

namespace q5::log {

// A record whose log exists only when enabled; null when the record or the
// enabled log cannot be made.
DbgLogRecord* CreateDebugLog(const char* fileName, const char* appName, std::uint32_t timeOut,
                             std::uint32_t flags, std::int32_t timeStamp,
                             std::int32_t enabled) noexcept;

// Releases the record and the log it owns.
void DestroyDebugLog(DbgLogRecord* debugLog) noexcept;

}  // namespace q5::log
