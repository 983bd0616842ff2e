// SPDX-License-Identifier: MIT
#include <windows.h>

#include "frame/platform/platform.h"

namespace q5::platform {

int LastError() noexcept { return static_cast<int>(::GetLastError()); }

void SetLastErrorNumber(int error) noexcept { ::SetLastError(static_cast<DWORD>(error)); }

}  // namespace q5::platform
