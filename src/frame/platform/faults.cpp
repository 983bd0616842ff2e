// SPDX-License-Identifier: MIT
// Injected failures of seam calls, for tests (compiled into test builds only).
#include "frame/platform/platform.h"

#ifdef Q5UTIL_TESTING

namespace q5::platform::testing {
namespace {
struct Fault {
  unsigned remaining = 0;  // calls until the failing one; 0: disarmed
  int error = 0;
};
thread_local Fault tFaults[static_cast<int>(Call::kCount)];
}  // namespace

void FailCall(Call call, unsigned n, int error) noexcept {
  tFaults[static_cast<int>(call)] = Fault{n, error};
}

void ResetFaults() noexcept {
  for (Fault& f : tFaults) f = Fault{};
}

bool ShouldFail(Call call) noexcept {
  Fault& f = tFaults[static_cast<int>(call)];
  if (f.remaining == 0 || --f.remaining != 0) return false;
  SetLastErrorNumber(f.error);
  return true;
}
}  // namespace q5::platform::testing

#endif
