/* SPDX-License-Identifier: MIT */
// Forked child processes with a time limit, optionally running as another
// user (POSIX only).
#pragma once

#ifndef _WIN32

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace q5test {

// The status of a child that did not end in time and was killed.
inline constexpr int kHung = -1000;
// The exit status of a child that could not switch to its user.
inline constexpr int kCannotSwitchUser = 125;

// A uid (and gid of the same number) that no account uses, distinct per test
// process and per `n`: cross-user tests run as these.
inline unsigned TestUid(unsigned n) {
  return 0x40000000u + (static_cast<unsigned>(getpid()) % 0x100000u) * 8u + n;
}

class ChildProcess {
 public:
  // Forks; the child becomes user `uid` when it is not -1 (groups cleared,
  // real, effective and saved ids all switched), runs body and exits with its
  // result.
  //
  // The child hands its result over through a pipe and then ends itself with
  // SIGKILL: what it inherited from the parent (which it never frees) is then
  // not counted as leaked by an exit-time checker such as valgrind's.
  explicit ChildProcess(const std::function<int()>& body, long uid = -1) {
    std::fflush(nullptr);
    if (pipe(result_) != 0) result_[0] = result_[1] = -1;
    pid_ = fork();
    if (pid_ == 0) {
      close(result_[0]);
      int result = kCannotSwitchUser;
      const auto id = static_cast<uid_t>(uid);
      if (uid < 0 || (setgroups(0, nullptr) == 0 && setresgid(id, id, id) == 0 &&
                      setresuid(id, id, id) == 0)) {
        result = body();
      }
      if (write(result_[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
        _exit(result);
      }
      kill(getpid(), SIGKILL);
      _exit(result);
    }
    close(result_[1]);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(result_[0]);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's result, -signal when a signal ended the child before it had
  // one, or kHung when it did not end within `limit` (it is then killed).
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (pid_ <= 0) return kHung;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0 || std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return kHung;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = 0;
    int result = 0;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL &&
        read(result_[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result)) {
      return result;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int result_[2] = {-1, -1};  // the child's result, from the child to the parent
};

// Runs body in a child and waits for it: see ChildProcess::Wait.
inline int RunInChild(const std::function<int()>& body,
                      std::chrono::milliseconds limit = std::chrono::seconds(20), long uid = -1) {
  ChildProcess child(body, uid);
  return child.Wait(limit);
}

// A one-way signal between two processes: one byte through a pipe.
class Signal {
 public:
  Signal() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void Send() const {
    const char c = 1;
    if (write(fds_[1], &c, 1) != 1) _exit(124);
  }
  // True when the signal came within `limit`.
  bool Receive(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    pollfd p{fds_[0], POLLIN, 0};
    char c;
    return poll(&p, 1, static_cast<int>(limit.count())) == 1 && read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

}  // namespace q5test

#endif  // _WIN32
