/* SPDX-License-Identifier: MIT */
// Writing into a pipe whose reader has gone without dying of SIGPIPE.
#pragma once

#include <signal.h>

namespace q5::platform {

// While it lives, SIGPIPE is blocked in the calling thread; a SIGPIPE that
// a write raised meanwhile is taken back when it ends, and the thread's mask
// is restored. A SIGPIPE that was pending before stays pending.
class SigpipeGuard {
 public:
  // An inactive guard does nothing.
  explicit SigpipeGuard(bool active = true) noexcept;
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool active_;
  bool wasPending_ = false;
  sigset_t saved_{};
};

}  // namespace q5::platform
