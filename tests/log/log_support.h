/* SPDX-License-Identifier: MIT */
// Helpers of the log tests: catching the event-log reports of this process,
// and small file utilities.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "frame/platform/platform.h"
#include "log/log_file.h"
#include "support/faults.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_process.h"
#endif

namespace q5test {

// Catches every event-log report made while it lives. On POSIX the platform
// is pointed at datagram sockets of the receiver, whose datagrams are checked
// for the journal's and the syslog's framing; on Windows the reports reach
// the receiver through the platform's observer.
class EventReceiver {
 public:
  EventReceiver() {
#ifdef _WIN32
    std::lock_guard<std::mutex> guard(Mutex());
    Texts().clear();
    q5::platform::testing::SetEventObserver(&Observe);
#else
    journalPath_ = dir_ / "journal";
    syslogPath_ = dir_ / "syslog";
    journal_ = Bind(journalPath_);
    syslog_ = Bind(syslogPath_);
    q5::platform::testing::SetEventSockets(journalPath_.c_str(), syslogPath_.c_str());
#endif
  }
  ~EventReceiver() {
#ifdef _WIN32
    q5::platform::testing::SetEventObserver(nullptr);
#else
    q5::platform::testing::SetEventSockets(nullptr, nullptr);
    if (journal_ >= 0) close(journal_);
    if (syslog_ >= 0) close(syslog_);
#endif
  }
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;

  // The texts reported since the last call, oldest first.
  std::vector<std::string> Take() {
#ifdef _WIN32
    std::lock_guard<std::mutex> guard(Mutex());
    std::vector<std::string> texts;
    texts.swap(Texts());
    return texts;
#else
    std::vector<std::string> texts;
    for (const std::string& d : Drain(journal_)) texts.push_back(JournalMessage(d));
    for (const std::string& d : Drain(syslog_)) texts.push_back(SyslogMessage(d));
    return texts;
#endif
  }

#ifndef _WIN32
  // Takes the journal's socket away: reports then go to the syslog socket.
  void StopJournal() {
    close(journal_);
    journal_ = -1;
    unlink(journalPath_.c_str());
  }
  void StopSyslog() {
    close(syslog_);
    syslog_ = -1;
    unlink(syslogPath_.c_str());
  }
  // Datagrams received on the syslog socket, whole.
  std::vector<std::string> TakeSyslogDatagrams() { return Drain(syslog_); }
#endif

 private:
#ifdef _WIN32
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
  static void Observe(const char* source, const char* text) {
    EXPECT_STREQ(source, "Log File");
    std::lock_guard<std::mutex> guard(Mutex());
    Texts().push_back(text);
  }
#else
  static int Bind(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
  }
  static std::vector<std::string> Drain(int fd) {
    std::vector<std::string> out;
    if (fd < 0) return out;
    char buffer[8192];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // The message of a datagram in the journal's native protocol.
  static std::string JournalMessage(const std::string& d) {
    const std::string head = "SYSLOG_IDENTIFIER=Log File\nPRIORITY=3\nMESSAGE\n";
    EXPECT_EQ(d.compare(0, head.size(), head), 0) << d;
    if (d.size() < head.size() + 9) return "<malformed>";
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) {
      length =
          (length << 8) | static_cast<unsigned char>(d[head.size() + static_cast<unsigned>(i)]);
    }
    EXPECT_EQ(d.size(), head.size() + 8 + length + 1);
    EXPECT_EQ(d.back(), '\n');
    return d.substr(head.size() + 8, static_cast<std::size_t>(length));
  }
  // The message of a syslog datagram "<11>Mmm dd hh:mm:ss Log File: text".
  static std::string SyslogMessage(const std::string& d) {
    EXPECT_EQ(d.compare(0, 4, "<11>"), 0) << d;
    const std::string tag = " Log File: ";
    const std::size_t at = d.find(tag);
    EXPECT_EQ(at, 4u + 15u) << d;
    return at == std::string::npos ? "<malformed>" : d.substr(at + tag.size());
  }

  TempDir dir_;
  std::string journalPath_, syslogPath_;
  int journal_ = -1, syslog_ = -1;
#endif
};

// Captures the bytes written to standard output (file descriptor 1) while it
// lives, exactly: no newline translation on reading them back.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
#ifdef _WIN32
    saved_ = _dup(1);
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(fd, 1);
    _close(fd);
#else
    saved_ = dup(1);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 1);
    close(fd);
#endif
  }
  ~StdoutCapture() { Restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written so far; ends the capture.
  std::string Take() {
    Restore();
    return ReadFile(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved_, 1);
    _close(saved_);
#else
    dup2(saved_, 1);
    close(saved_);
#endif
    saved_ = -1;
  }

  TempDir dir_;
  std::string path_ = dir_ / "stdout";
  int saved_ = -1;
};

#ifdef Q5UTIL_TESTING
// Plants a holder (process id and start or creation time, as the system
// tells it) in the lock of `path` through a new handle, then waits for the
// lock with a second handle: the result of that wait. The lock is free
// again afterwards.
inline uint32_t WaitAfterPlanting(const std::string& path, int pid, std::uint64_t start,
                                  uint32_t timeOut) {
  LogFile planter = LogCreate(path.c_str(), nullptr, 0, 0, 0);
  LogFile waiter = LogCreate(path.c_str(), nullptr, timeOut, 0, 0);
  EXPECT_NE(planter, nullptr);
  EXPECT_NE(waiter, nullptr);
  q5::platform::testing::PlantHolder(planter->hSemaphore, pid, start);
  const uint32_t result = LogLock(waiter);
  // Given back, the waiter's or the planted holder's: free again.
  EXPECT_NE(LogUnlock(planter), 0);
  EXPECT_EQ(LogLock(planter), LOG_LOCK_TAKEN);
  EXPECT_NE(LogUnlock(planter), 0);
  LogDestroy(waiter);
  LogDestroy(planter);
  return result;
}
#endif

#if defined(Q5UTIL_TESTING) && !defined(_WIN32)
// Stops a lock holder inside its next Log once it has taken the lock and
// opened the file (GroupMoment::kTaken) until the test opens the gate, so
// that writers hand their lines to it meanwhile. Made before the holder's
// process is forked; armed in that process.
class HolderGate {
 public:
  using GroupMoment = q5::platform::testing::GroupMoment;

  // In the holder's process: its next Log stops at the gate; then, unless
  // `death` is kTaken, the holder dies at that later moment of its write.
  void Arm(GroupMoment death = GroupMoment::kTaken) const {
    Armed() = this;
    Passed() = false;
    Death() = death;
    q5::platform::testing::SetGroupHook(&AtMoment);
  }
  // In the holder's process: its next write stops half way, and the holder
  // dies there, before it takes back the piece of the line that it cut.
  static void DieInsideNextWrite() {
    q5::platform::testing::FailCall(q5::platform::Call::kWritePart, 1, ENOSPC);
    q5::platform::testing::SetBeforeTakeBack([] { raise(SIGKILL); });
  }

  // In the test: true once the holder waits at the gate.
  bool Holding(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return holds_.Receive(limit);
  }
  void Open() const { go_.Send(); }

 private:
  static const HolderGate*& Armed() {
    static const HolderGate* gate = nullptr;
    return gate;
  }
  static bool& Passed() {
    static bool passed = false;
    return passed;
  }
  static GroupMoment& Death() {
    static GroupMoment death = GroupMoment::kTaken;
    return death;
  }
  static void AtMoment(GroupMoment moment) {
    if (moment == GroupMoment::kTaken) {
      if (Passed()) return;
      Passed() = true;
      Armed()->holds_.Send();
      if (!Armed()->go_.Receive()) _exit(7);
      return;
    }
    if (moment == Death()) raise(SIGKILL);
  }

  Signal holds_, go_;
};
#endif

#ifndef _WIN32
// Zeroed memory shared with forked children, for `count` objects of a
// trivial type.
template <typename T>
class Shared {
 public:
  explicit Shared(std::size_t count) : size_(sizeof(T) * count) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    data_ = p == MAP_FAILED ? nullptr : static_cast<T*>(p);
  }
  ~Shared() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::size_t size_;
  T* data_ = nullptr;
};
#endif

// A name column of a line: the name filled with spaces to 12 characters,
// then a space.
inline std::string Column(std::string name) {
  if (name.size() < 12) name.resize(12, ' ');
  return name + " ";
}

// The semaphore name of a path of at most 253 characters.
inline std::string SemaphoreNameOf(std::string path) {
  path += "LogSem";
  for (char& c : path) {
    if (c == '\\') c = '#';
  }
  return path;
}

inline void WriteTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The lines of a log file, each without its "\r\n"; a last piece without
// "\r\n" is returned with a marker so that a cut line shows.
inline std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  if (start < content.size()) lines.push_back("<unterminated>" + content.substr(start));
  return lines;
}

}  // namespace q5test
