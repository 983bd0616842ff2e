/* SPDX-License-Identifier: MIT */
// Writing without dying of the signals that a write can raise: SIGPIPE for
// a pipe whose reader has gone, SIGXFSZ for a file that reaches the
// process's file size limit (the write then fails with EPIPE or EFBIG).
#pragma once

#include <signal.h>

#include "frame/platform/platform.h"

namespace q5::platform {

// While it lives, the signals that it guards are blocked in the calling
// thread; one that a write raised meanwhile is taken back when it ends, and
// the thread's mask is restored. A signal that was pending before stays
// pending.
class WriteSignalGuard {
 public:
  // A guard of no signal does nothing.
  WriteSignalGuard(bool pipe, bool fileSize) noexcept;
  ~WriteSignalGuard();
  WriteSignalGuard(const WriteSignalGuard&) = delete;
  WriteSignalGuard& operator=(const WriteSignalGuard&) = delete;

 private:
  // Set only by an active guard: a guard of nothing costs nothing.
  sigset_t guarded_;
  sigset_t wasPending_;
  sigset_t saved_;
  bool active_;
};

// True when the process has a file size limit (RLIMIT_FSIZE), so that a
// write to a regular file may raise SIGXFSZ.
bool FileSizeLimited() noexcept;
// The same as last asked for `target`'s writes, when that was less than a
// second ago; otherwise asked again. A limit set meanwhile is followed from
// the next question on.
bool FileSizeLimited(AppendTarget& target) noexcept;

}  // namespace q5::platform
