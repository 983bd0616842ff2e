// SPDX-License-Identifier: MIT
#include <cerrno>

#include "frame/platform/platform.h"

namespace q5::platform {

int LastError() noexcept { return errno; }

void SetLastErrorNumber(int error) noexcept { errno = error; }

}  // namespace q5::platform
