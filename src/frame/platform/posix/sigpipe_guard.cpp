// SPDX-License-Identifier: MIT
#include "frame/platform/posix/sigpipe_guard.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace q5::platform {
namespace {
// Blocks SIGPIPE for the calling thread from constructor to destructor, and uses the pending state
// noted at the start to decide whether one must be consumed at the end.
sigset_t PipeSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool Pending() noexcept {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}
}  // namespace

SigpipeGuard::SigpipeGuard(bool active) noexcept : active_(active) {
  if (!active_) return;
  const sigset_t pipe = PipeSet();
  wasPending_ = Pending();
  pthread_sigmask(SIG_BLOCK, &pipe, &saved_);
}

SigpipeGuard::~SigpipeGuard() {
  if (!active_) return;
  const int error = errno;
  if (!wasPending_ && Pending()) {
    const sigset_t pipe = PipeSet();
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  // Restored only after the drain, since a mask that lets SIGPIPE through would deliver a pending
  // one at once.
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  errno = error;
}

}  // namespace q5::platform
