/* SPDX-License-Identifier: MIT */
// Helpers of the log tests: catching the event-log reports of this process,
// small file utilities, and (POSIX) a lock holder stopped inside its write
// with writers whose lines wait behind it.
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

#include <bit>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "frame/platform/posix/path_lock/lock_file.h"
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

// A line of `app` under the label "group", without a stamp and "\r\n".
inline std::string GroupLine(const std::string& app, const std::string& text) {
  return Column(app) + Column("group") + text;
}

#ifndef _WIN32
// Appends the bytes as another program would: a descriptor of its own,
// opened for appending, and one write.
inline bool AppendAsAnotherProgram(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return whole;
}

// The time now (CLOCK_REALTIME) in seconds.
inline double RealNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A zone one hour east of UTC whose summer time (two hours east) begins at
// `change`: the rule gives the day of the year and the standard local time.
inline std::string ZoneChangingAt(time_t change) {
  const time_t local = change + 3600;
  tm t{};
  gmtime_r(&local, &t);
  char rule[80];
  snprintf(rule, sizeof rule, "XST-1XDT-2,%d/%02d:%02d:%02d,%d/0", t.tm_yday, t.tm_hour, t.tm_min,
           t.tm_sec, (t.tm_yday + 180) % 365);
  return rule;
}
#endif

#if defined(Q5UTIL_TESTING) && !defined(_WIN32)
// What a holder in a GroupScene does: where it stops, and the signals to
// the test through which it stops and goes on. Set in the holder's process.
struct HolderStops {
  const Signal* holds = nullptr;    // to the test: the lock is taken, the file open
  const Signal* go = nullptr;       // from the test: take the lines and write
  const Signal* stopped = nullptr;  // to the test: at `stopAt`
  std::optional<q5::platform::testing::GroupMoment> stopAt;
};
inline HolderStops gHolderStops;

// The holder's group hook: at kTaken it tells the test and waits for its
// go; at `stopAt` it tells the test and waits there to be killed.
inline void StopHolder(q5::platform::testing::GroupMoment moment) {
  const HolderStops& s = gHolderStops;
  if (moment == q5::platform::testing::GroupMoment::kTaken) {
    s.holds->Send();
    if (!s.go->Receive()) _exit(7);
    return;
  }
  if (s.stopAt == moment) {
    s.stopped->Send();
    for (;;) pause();
  }
}

// Lines that writers have handed over to the holder of the lock of `log`
// and that no holder has taken yet.
inline unsigned HandedOverLines(LogFile log) {
  q5::platform::SharedState* shared = log->hSemaphore->shared.load();
  q5::platform::LineQueue* queue = shared != nullptr ? q5::platform::QueueOf(*shared) : nullptr;
  return queue != nullptr ? static_cast<unsigned>(std::popcount(queue->ready.load())) : 0;
}

struct GroupSceneOptions {
  int writers = 4;
  std::string own = "own";  // the holder's own text
  std::int32_t stamped = 0;
  std::uint32_t timeOutMs = 5000;
  // The holder stops at this moment of its write and waits to be killed.
  std::optional<q5::platform::testing::GroupMoment> stopAt;
  // In the holder's process, before it opens the log; false ends the
  // holder with 5.
  std::function<bool()> holderSetup;
  // In the holder's process, before its own line.
  std::function<void()> beforeOwn;
  // In each writer's process, before its second line; false ends the
  // writer with 4.
  std::function<bool()> beforeSecond;
};

// A lock holder, each in a process of its own, and writers whose lines wait
// behind it. Each writes a first line (app "h", writers "w0", "w1", ...;
// label "group"; "h first" and "first"), so that the writers know the file
// and hand later lines over. Then the holder takes the lock inside its Log
// of its own line and stops with the file open (Hold); the writers log
// "second" and hand it over (HandOver); told to go on (Go), the holder
// takes their lines and writes, unless it stops at `stopAt` first, to be
// killed there (Stopped, KillHolder). Results: 0 when Log returned 1, 1
// when it returned 0, -signal when killed.
class GroupScene {
 public:
  GroupScene(std::string path, GroupSceneOptions options)
      : path_(std::move(path)), options_(std::move(options)) {
    // The test's own handle keeps the lock, made by a process without
    // limits, with its queue for as long as the scene lasts.
    observer_ = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  }
  ~GroupScene() {
    writers_.clear();
    holder_.reset();
    if (observer_ != nullptr) LogDestroy(observer_);
  }
  GroupScene(const GroupScene&) = delete;
  GroupScene& operator=(const GroupScene&) = delete;

  // Starts the holder and the writers, each once its first line is in.
  ::testing::AssertionResult Start() {
    if (observer_ == nullptr) return ::testing::AssertionFailure() << "no handle of the lock";
    holder_ = std::make_unique<ChildProcess>([this] { return Holder(); });
    if (!holderReady_.Receive()) return ::testing::AssertionFailure() << "the holder did not start";
    for (int w = 0; w < options_.writers; ++w) {
      ready_.push_back(std::make_unique<Signal>());
      start_.push_back(std::make_unique<Signal>());
      writers_.push_back(std::make_unique<ChildProcess>([this, w] { return Writer(w); }));
      if (!ready_.back()->Receive()) {
        return ::testing::AssertionFailure() << "writer " << w << " did not start";
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The holder takes the lock inside its Log and stops with the file open.
  ::testing::AssertionResult Hold() {
    hold_.Send();
    if (!holds_.Receive()) return ::testing::AssertionFailure() << "the holder did not take the lock";
    return ::testing::AssertionSuccess();
  }
  // The writers log their second lines; returns once all of them wait in
  // the queue.
  ::testing::AssertionResult HandOver() {
    for (auto& s : start_) s->Send();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HandedOverLines(observer_) < static_cast<unsigned>(options_.writers)) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << HandedOverLines(observer_) << " of " << options_.writers << " lines handed over";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
  }
  void Go() { go_.Send(); }
  ::testing::AssertionResult Stopped() {
    if (!stopped_.Receive()) return ::testing::AssertionFailure() << "the holder did not stop";
    return ::testing::AssertionSuccess();
  }
  void KillHolder() { kill(holder_->pid(), SIGKILL); }

  int HolderResult() { return holder_->Wait(); }
  int WriterResult(int w) { return writers_[static_cast<std::size_t>(w)]->Wait(); }
  std::vector<int> WriterResults() {
    std::vector<int> results;
    for (int w = 0; w < options_.writers; ++w) results.push_back(WriterResult(w));
    return results;
  }
  static std::string WriterApp(int w) { return "w" + std::to_string(w); }

 private:
  int Holder() {
    if (options_.holderSetup && !options_.holderSetup()) return 5;
    LogFile log = LogCreate(path_.c_str(), "h", options_.timeOutMs, LOG_TO_FILE, options_.stamped);
    if (log == nullptr || Log(log, "group", "h first") != 1) return 2;
    holderReady_.Send();
    if (!hold_.Receive()) return 3;
    gHolderStops = HolderStops{&holds_, &go_, &stopped_, options_.stopAt};
    q5::platform::testing::SetGroupHook(StopHolder);
    if (options_.beforeOwn) options_.beforeOwn();
    const int result = Log(log, "group", options_.own.c_str());
    q5::platform::testing::SetGroupHook(nullptr);
    LogDestroy(log);
    return result == 1 ? 0 : 1;
  }
  int Writer(int w) {
    const std::string app = WriterApp(w);
    LogFile log =
        LogCreate(path_.c_str(), app.c_str(), options_.timeOutMs, LOG_TO_FILE, options_.stamped);
    if (log == nullptr || Log(log, "group", "first") != 1) return 2;
    ready_[static_cast<std::size_t>(w)]->Send();
    if (!start_[static_cast<std::size_t>(w)]->Receive()) return 3;
    if (options_.beforeSecond && !options_.beforeSecond()) return 4;
    const int result = Log(log, "group", "second");
    LogDestroy(log);
    return result == 1 ? 0 : 1;
  }

  std::string path_;
  GroupSceneOptions options_;
  LogFile observer_ = nullptr;
  Signal holderReady_, hold_, holds_, go_, stopped_;
  std::vector<std::unique_ptr<Signal>> ready_, start_;
  std::unique_ptr<ChildProcess> holder_;
  std::vector<std::unique_ptr<ChildProcess>> writers_;
};
#endif

}  // namespace q5test
