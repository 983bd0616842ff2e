// SPDX-License-Identifier: MIT
#include "frame/platform/posix/write_signals.h"

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <initializer_list>

namespace q5::platform {

// Keeps SIGPIPE and SIGXFSZ from ending the process during a write, and tells whether a file size
// limit is set. The guard's constructor notes what is already pending before it blocks the chosen
// signals; its destructor consumes those newly pending, then restores the mask. The limit's answer
// is cached in the target.
WriteSignalGuard::WriteSignalGuard(bool pipe, bool fileSize) noexcept {
  active_ = pipe || fileSize;
  if (!active_) return;
  sigemptyset(&guarded_);
  sigemptyset(&wasPending_);
  if (pipe) sigaddset(&guarded_, SIGPIPE);
  if (fileSize) sigaddset(&guarded_, SIGXFSZ);
  sigpending(&wasPending_);
  pthread_sigmask(SIG_BLOCK, &guarded_, &saved_);
}

WriteSignalGuard::~WriteSignalGuard() {
  if (!active_) return;
  const int error = errno;
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    if (sigismember(&guarded_, signal) != 1 || sigismember(&wasPending_, signal) == 1 ||
        sigismember(&pending, signal) != 1) {
      continue;
    }
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // A zero time-out polls, so the destructor does not wait if the signal is already gone.
    const timespec now{0, 0};
    while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  errno = error;
}

bool FileSizeLimited() noexcept {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool FileSizeLimited(AppendTarget& target) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const std::int64_t second = now.tv_sec;
  // Whole seconds are compared: an answer from 7.9 s is renewed at 8.0 s.
  if (second != target.sizeLimitAskedAt) {
    target.sizeLimited = FileSizeLimited();
    target.sizeLimitAskedAt = second;
  }
  return target.sizeLimited;
}

}  // namespace q5::platform
