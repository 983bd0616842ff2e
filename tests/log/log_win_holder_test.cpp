// SPDX-License-Identifier: MIT
// Who holds the log lock (Windows): a holder whose process has ended passes
// the lock to the next waiter; a live one keeps it, whichever thread took it,
// until some thread or process gives it back. Holders are real child
// processes (log_win_child.cpp, through the DLL), or planted in the lock as
// a process would leave them: one that lives, one that ended, one whose id
// now belongs to a process created at another time.
#include <gtest/gtest.h>

#if defined(_WIN32) && defined(Q5_LOG_WIN_CHILD)

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "frame/platform/platform.h"
#include "log/log_file.h"
#include "log/log_support.h"
#include "q5util.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child program, beside this test program.
std::string ChildPath() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + Q5_LOG_WIN_CHILD;
}

// A running child; the first line of its standard output is readable.
class Child {
 public:
  explicit Child(const std::string& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&out_, &write, &inherit, 0));
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"" + ChildPath() + "\" " + args;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    EXPECT_TRUE(started) << command << ": error " << GetLastError();
    CloseHandle(write);
    if (started) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
    }
  }
  ~Child() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 20000);
      CloseHandle(process_);
    }
    CloseHandle(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's output up to its first line break (written as "\r\n");
  // what there was when it ended first.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(out_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // The exit status, or kHung when the child did not end in time.
  DWORD Wait(DWORD limitMs = 20000) {
    if (process_ == nullptr || WaitForSingleObject(process_, limitMs) != WAIT_OBJECT_0)
      return kHung;
    DWORD status = kHung;
    GetExitCodeProcess(process_, &status);
    return status;
  }
  // Ends the child at once, wherever it is.
  void Terminate() {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 20000);
  }
  // Lets go of the child's process object, so that its id names no process
  // once it has ended.
  void Forget() {
    CloseHandle(process_);
    process_ = nullptr;
  }
  bool Alive() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_; }

  static constexpr DWORD kHung = 0xDEADu;

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE out_ = nullptr;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The creation time of a process, a FILETIME.
std::uint64_t CreationOf(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  EXPECT_TRUE(GetProcessTimes(process, &creation, &exit, &kernel, &user));
  return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// An id that names no process now: the system may keep an ended child's id
// for a while, so that one may not do.
DWORD UnusedProcessId() {
  for (DWORD pid = 0x3FFFFFFCu; pid > 0x3FFFFFFCu - 4 * 4096; pid -= 4) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) return pid;
    if (process != nullptr) CloseHandle(process);
  }
  ADD_FAILURE() << "every id tried names a process";
  return 0;
}

class LogWinHolder : public ::testing::Test {
 protected:
  uint32_t WaitAfterPlanting(DWORD pid, std::uint64_t creation, uint32_t timeOut) {
    return q5test::WaitAfterPlanting(dir_ / "planted.log", static_cast<int>(pid), creation,
                                     timeOut);
  }

  q5test::TempDir dir_;
};

// A holder that ended with the lock taken, killed or not, passes it to the
// next waiter within the waiter's time-out: through a handle that stayed
// open, a new handle, and a new process.
TEST_F(LogWinHolder, AHolderThatEndedPassesTheLockOn) {
  enum class End { kTerminated, kTerminatedAndForgotten, kExitedWithoutUnlock };
  enum class Waiter { kKeptHandle, kNewHandle, kNewProcess };
  struct EndCase {
    const char* name;
    End end;
  };
  struct WaiterCase {
    const char* name;
    Waiter waiter;
  };
  const EndCase ends[] = {
      {"terminated while holding", End::kTerminated},
      {"terminated, and its id freed", End::kTerminatedAndForgotten},
      {"ended without LogUnlock", End::kExitedWithoutUnlock},
  };
  const WaiterCase waiters[] = {
      {"a handle kept open", Waiter::kKeptHandle},
      {"a new handle", Waiter::kNewHandle},
      {"a new process", Waiter::kNewProcess},
  };
  int round = 0;
  for (const EndCase& e : ends) {
    for (const WaiterCase& w : waiters) {
      SCOPED_TRACE(std::string(e.name) + ", then " + w.name);
      const std::string path = dir_ / ("ended" + std::to_string(++round) + ".log");
      // Keeps the lock in being when the holder is gone.
      LogFile kept = LogCreate(path.c_str(), nullptr, 2000, LOG_TO_FILE, 0);
      ASSERT_NE(kept, nullptr);
      {
        Child holder(std::string(e.end == End::kExitedWithoutUnlock ? "leave " : "hold ") +
                     Quoted(path));
        ASSERT_EQ(holder.ReadLine(), "locked");
        if (e.end == End::kExitedWithoutUnlock) {
          EXPECT_EQ(holder.Wait(), 0u);
        } else {
          holder.Terminate();
          if (e.end == End::kTerminatedAndForgotten) holder.Forget();
        }
        std::string expected;
        switch (w.waiter) {
          case Waiter::kKeptHandle:
            EXPECT_EQ(Log(kept, nullptr, "kept"), 1);
            expected = "kept\r\n";
            break;
          case Waiter::kNewHandle: {
            LogFile fresh = LogCreate(path.c_str(), nullptr, 2000, LOG_TO_FILE, 0);
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(Log(fresh, nullptr, "new"), 1);
            LogDestroy(fresh);
            expected = "new\r\n";
            break;
          }
          case Waiter::kNewProcess: {
            Child writer("log " + Quoted(path) + " 2000");
            EXPECT_EQ(writer.Wait(), 0u);
            expected = "from a new process\r\n";
            break;
          }
        }
        EXPECT_EQ(q5test::ReadFile(path), expected);
      }
      // Given back by the waiter: free for everyone.
      EXPECT_EQ(LogLock(kept), LOG_LOCK_TAKEN);
      EXPECT_NE(LogUnlock(kept), 0);
      LogDestroy(kept);
    }
  }
}

// A planted holder loses the lock only when its process has ended: by its
// id, its end, or its creation time, which tells a later process given the
// same id.
TEST_F(LogWinHolder, OnlyAnEndedHolderLosesTheLock) {
  Child live("hold " + Quoted(dir_ / "live.log"));
  ASSERT_EQ(live.ReadLine(), "locked");
  const std::uint64_t liveCreation = CreationOf(live.process());
  // Ended; its process object is kept, so that its id still names it.
  Child ended("hold " + Quoted(dir_ / "ended.log"));
  ASSERT_EQ(ended.ReadLine(), "locked");
  const std::uint64_t endedCreation = CreationOf(ended.process());
  ended.Terminate();
  // Ended, and its id names no process any more, or a later one.
  Child gone("hold " + Quoted(dir_ / "gone.log"));
  ASSERT_EQ(gone.ReadLine(), "locked");
  const std::uint64_t goneCreation = CreationOf(gone.process());
  gone.Terminate();
  gone.Forget();
  const DWORD unused = UnusedProcessId();
  const DWORD self = GetCurrentProcessId();
  const std::uint64_t selfCreation = CreationOf(GetCurrentProcess());

  struct Case {
    const char* name;
    DWORD pid;
    std::uint64_t creation;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a live process", live.pid(), liveCreation, LOG_LOCK_TIMEOUT},
      {"this process", self, selfCreation, LOG_LOCK_TIMEOUT},
      // A holder that could not read its own creation time is told by its id.
      {"a live process of unknown creation time", live.pid(), liveCreation & ~0xFFFFFFFFull,
       LOG_LOCK_TIMEOUT},
      {"an ended process", ended.pid(), endedCreation, LOG_LOCK_TAKEN},
      {"an ended process whose id was let go", gone.pid(), goneCreation, LOG_LOCK_TAKEN},
      {"an id of no process", unused, goneCreation, LOG_LOCK_TAKEN},
      // The id of an ended holder given to a later process (a live one
      // created at another time), and an ended one mistaken for another.
      {"a reused id", live.pid(), liveCreation + 1, LOG_LOCK_TAKEN},
      {"a reused id of this process", self, selfCreation - 1, LOG_LOCK_TAKEN},
      {"an ended process of another creation time", ended.pid(), endedCreation + 1, LOG_LOCK_TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto begin = Clock::now();
    EXPECT_EQ(WaitAfterPlanting(c.pid, c.creation, 1000), c.expected);
    if (c.expected == LOG_LOCK_TIMEOUT) {
      EXPECT_GE(Clock::now() - begin, 900ms);
    }
  }
  // With no time-out the waiter does not look at the holder.
  EXPECT_EQ(WaitAfterPlanting(ended.pid(), endedCreation, 0), LOG_LOCK_TIMEOUT);
  EXPECT_TRUE(live.Alive());
}

// A holder that lives keeps the lock however long others wait and however
// often they look at it; LogUnlock from another process gives it back.
TEST_F(LogWinHolder, ALiveHolderKeepsTheLockUntilAnotherProcessGivesItBack) {
  const std::string path = dir_ / "live.log";
  LogFile brief = LogCreate(path.c_str(), nullptr, 300, LOG_TO_FILE, 0);
  LogFile patient = LogCreate(path.c_str(), nullptr, 1500, LOG_TO_FILE, 0);
  ASSERT_NE(brief, nullptr);
  ASSERT_NE(patient, nullptr);
  Child holder("hold " + Quoted(path));
  ASSERT_EQ(holder.ReadLine(), "locked");
  for (LogFile waiter : {brief, patient}) {
    const auto begin = Clock::now();
    EXPECT_EQ(LogLock(waiter), LOG_LOCK_TIMEOUT);
    EXPECT_EQ(Log(waiter, nullptr, "held"), 0);
    EXPECT_GE(Clock::now() - begin, waiter == brief ? 2 * 250ms : 2 * 1400ms);
  }
  Child unlocker("unlock " + Quoted(path));
  EXPECT_EQ(unlocker.Wait(), 0u);
  EXPECT_TRUE(holder.Alive());
  EXPECT_EQ(Log(brief, nullptr, "free"), 1);
  EXPECT_EQ(q5test::ReadFile(path), "free\r\n");
  LogDestroy(patient);
  LogDestroy(brief);
}

// A thread that took the lock and ended leaves it taken, for other threads
// of the process too, until another thread gives it back.
TEST_F(LogWinHolder, ThreadThatEndedLeavesTheLockTaken) {
  const std::string path = dir_ / "thread.log";
  LogFile log = LogCreate(path.c_str(), nullptr, 300, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  uint32_t taken = 0xFFu;
  std::thread([&] { taken = LogLock(log); }).join();
  ASSERT_EQ(taken, LOG_LOCK_TAKEN);
  EXPECT_EQ(LogLock(log), LOG_LOCK_TIMEOUT);
  EXPECT_EQ(Log(log, nullptr, "held"), 0);
  uint32_t given = 0;
  std::thread([&] { given = LogUnlock(log); }).join();
  EXPECT_NE(given, 0u);
  EXPECT_EQ(Log(log, nullptr, "free"), 1);
  LogDestroy(log);
  EXPECT_EQ(q5test::ReadFile(path), "free\r\n");
}

}  // namespace

#endif  // _WIN32 && Q5_LOG_WIN_CHILD
