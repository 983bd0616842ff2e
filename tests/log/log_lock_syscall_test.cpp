// SPDX-License-Identifier: MIT
// Every system call of the POSIX log lock made to fail, one entry of its
// table and one call at a time, in a round of joining, writing, waiting with
// and without contention, giving back and leaving: each failure gives the
// documented result, and afterwards nothing is left locked, open, mapped or
// on disk.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/platform/posix/path_lock/lock_dir.h"
#include "frame/platform/posix/path_lock/lock_syscalls.h"
#include "log/log_support.h"
#include "q5util.h"

namespace {

namespace ls = q5::platform::lock_sys;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The entry made to fail, at which of its calls, and how often it was called.
struct Sweep {
  int entry = -1;
  unsigned failAt = 0;
  unsigned calls = 0;
};
Sweep gSweep;
ls::AnyCall gSystem[ls::kCount];

bool Fails(int entry) {
  if (gSweep.entry != entry) return false;
  if (++gSweep.calls != gSweep.failAt) return false;
  errno = EIO;
  return true;
}

template <typename F>
F System(int entry) {
  return reinterpret_cast<F>(gSystem[entry]);
}

#define Q5_FAKE(entry, ret, fail, params, args)                                  \
  ret Fake_##entry params {                                                       \
    using F = ret(*) params;                                                      \
    return Fails(ls::entry) ? fail : System<F>(ls::entry) args;                   \
  }

Q5_FAKE(kOpen, int, -1, (const char* p, int f, mode_t m), (p, f, m))
Q5_FAKE(kOpenAt, int, -1, (int d, const char* p, int f, mode_t m), (d, p, f, m))
Q5_FAKE(kClose, int, (System<int (*)(int)>(ls::kClose)(fd), -1), (int fd), (fd))
Q5_FAKE(kFstat, int, -1, (int fd, struct stat* s), (fd, s))
Q5_FAKE(kFstatAt, int, -1, (int d, const char* p, struct stat* s, int f), (d, p, s, f))
Q5_FAKE(kMkdir, int, -1, (const char* p, mode_t m), (p, m))
Q5_FAKE(kUnlinkAt, int, -1, (int d, const char* p, int f), (d, p, f))
Q5_FAKE(kFchmod, int, -1, (int fd, mode_t m), (fd, m))
Q5_FAKE(kFtruncate, int, -1, (int fd, off_t n), (fd, n))
Q5_FAKE(kLockRange, int, -1, (int fd, struct flock* l), (fd, l))
Q5_FAKE(kMmap, void*, MAP_FAILED, (void* a, std::size_t n, int p, int f, int fd, off_t o),
        (a, n, p, f, fd, o))
// A failed munmap is told of after the mapping went, as with close.
Q5_FAKE(kMunmap, int, (System<int (*)(void*, std::size_t)>(ls::kMunmap)(a, n), -1), (void* a, std::size_t n), (a, n))
Q5_FAKE(kFutexWait, int, -1, (std::atomic<std::uint32_t> * w, std::uint32_t v, const timespec* t),
        (w, v, t))
Q5_FAKE(kFutexWake, int, -1, (std::atomic<std::uint32_t> * w, int n), (w, n))
// getpid cannot fail, and it is asked only when a handle joins (a fork is
// told by a count that the child's fork handler raises): the fake passes
// the call through, so the sweep only shows that the round reaches it.
Q5_FAKE(kGetpid, pid_t, System<pid_t (*)()>(ls::kGetpid)(), (), ())
Q5_FAKE(kProcessStart, int, -1, (pid_t p, std::uint64_t* s), (p, s))
Q5_FAKE(kRename, int, -1, (const char* f, const char* t), (f, t))
Q5_FAKE(kPidNamespace, int, -1, (std::uint64_t * d, std::uint64_t* i), (d, i))
#undef Q5_FAKE

template <typename F>
ls::AnyCall Any(F f) {
  return reinterpret_cast<ls::AnyCall>(f);
}

const ls::AnyCall kFakes[ls::kCount] = {
    Any(&Fake_kOpen),     Any(&Fake_kOpenAt),    Any(&Fake_kClose),     Any(&Fake_kFstat),
    Any(&Fake_kFstatAt),  Any(&Fake_kMkdir),     Any(&Fake_kUnlinkAt),  Any(&Fake_kFchmod),
    Any(&Fake_kFtruncate), Any(&Fake_kLockRange), Any(&Fake_kMmap),      Any(&Fake_kMunmap),
    Any(&Fake_kFutexWait), Any(&Fake_kFutexWake), Any(&Fake_kGetpid),  Any(&Fake_kProcessStart),
    Any(&Fake_kRename),   Any(&Fake_kPidNamespace),
};

// The descriptors of the process, and its shared memory mappings.
std::string Descriptors() {
  std::string fds;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) fds += e.path().filename().string() + " ";
  return fds;
}
std::string SharedMappings() {
  std::string lines;
  std::istringstream maps(q5test::ReadFile("/proc/self/maps"));
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/dev/shm/") != std::string::npos || line.find("/shm/q5util-") != std::string::npos) {
      lines += line + "\n";
    }
  }
  return lines;
}
// The files in shared memory that the process has open.
std::vector<std::string> SharedFilesOpen() {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().find("/shm/q5util-") != std::string::npos &&
        fs::is_regular_file(target, ec)) {
      files.push_back(target.string());
    }
  }
  return files;
}

class LogLockSyscalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lock directories of their own, made afresh in each round.
    fs::create_directory(base_);
    fs::permissions(base_, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    q5::platform::testing::SetLockBase(base_.c_str());
    q5test::WriteTextFile(path_, "");
    for (int i = 0; i < ls::kCount; ++i) {
      gSystem[i] = ls::testing::Replace(ls::testing::Name(i), kFakes[i]);
      ASSERT_NE(gSystem[i], nullptr) << ls::testing::Name(i);
    }
    ASSERT_EQ(ls::testing::Name(ls::kCount), nullptr);
  }
  void TearDown() override {
    gSweep = Sweep{};
    ls::testing::RestoreAll();
    q5::platform::testing::SetLockBase(nullptr);
  }

  // One round over the lock; the results of each step as the caller sees
  // them must be documented ones.
  void Round() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base_, ec)) fs::remove_all(e.path(), ec);
    // A umask that takes owner bits: the lock's directory and file get them back.
    const mode_t mask = umask(0277);
    LogFile a = LogCreate(path_.c_str(), "app", 0, LOG_TO_FILE, 0);
    umask(mask);
    if (a == nullptr) {
      EXPECT_EQ(events_.Take(), Texts{"Could not create semaphore: " + q5test::SemaphoreNameOf(path_)});
      return;
    }
    LogFile b = LogCreate(path_.c_str(), "app", 20, 0, 0);
    if (b == nullptr) {
      EXPECT_EQ(events_.Take(), Texts{"Could not create semaphore: " + q5test::SemaphoreNameOf(path_)});
    }
    const std::string before = q5test::ReadFile(path_);
    const int logged = Log(a, nullptr, "line");
    if (logged == 1) {
      EXPECT_EQ(q5test::ReadFile(path_), before + "app          line\r\n");
    } else {
      EXPECT_EQ(logged, 0);
      EXPECT_EQ(q5test::ReadFile(path_), before);
      EXPECT_EQ(events_.Take(), Texts{"Could not open log file: " + path_ + " from application name: app"});
    }
    const uint32_t held = LogLock(a);
    EXPECT_TRUE(held == 0u || held == 0xFFFFFFFFu) << held;
    if (b != nullptr) {
      // Waits on the taken lock until its time-out.
      const uint32_t waited = LogLock(b);
      if (held == 0u) {
        EXPECT_TRUE(waited == 258u || waited == 0xFFFFFFFFu) << waited;
      } else if (waited == 0u) {
        EXPECT_NE(LogUnlock(b), 0);
      }
    }
    if (held == 0u) LogUnlock(a);
    LogDestroy(b);
    LogDestroy(a);
  }

  // Without faults: the lock is free and shared by new handles, and once
  // they are gone no descriptor, mapping or file of it is left.
  void ExpectNothingLeft(const std::string& fds, const std::string& maps) {
    const Sweep saved = gSweep;
    gSweep = Sweep{};
    LogFile a = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
    LogFile b = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<std::string> objects = SharedFilesOpen();
    EXPECT_EQ(LogLock(a), 0u);
    EXPECT_EQ(LogLock(b), 258u);
    EXPECT_NE(LogUnlock(b), 0);
    LogDestroy(a);
    LogDestroy(b);
    for (const std::string& o : objects) EXPECT_FALSE(fs::exists(o)) << o;
    EXPECT_EQ(Descriptors(), fds);
    EXPECT_EQ(SharedMappings(), maps);
    EXPECT_EQ(events_.Take(), Texts{});
    gSweep = saved;
  }

  q5test::TempDir dir_;
  std::string base_ = dir_ / "shm";
  std::string path_ = dir_ / "sweep.log";
  q5test::EventReceiver events_;
};

TEST_F(LogLockSyscalls, EveryFailureOfEveryEntry) {
  const std::string fds = Descriptors();
  const std::string maps = SharedMappings();
  unsigned failures = 0;
  for (int entry = 0; entry < ls::kCount; ++entry) {
    SCOPED_TRACE(ls::testing::Name(entry));
    unsigned calls = 0;
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(n);
      gSweep = Sweep{entry, n, 0};
      Round();
      calls = gSweep.calls;
      ExpectNothingLeft(fds, maps);
      if (calls < n) break;
      ++failures;
    }
    // Each entry is reached by the round.
    EXPECT_GT(calls, 0u);
  }
  RecordProperty("failures", static_cast<int>(failures));
}

}  // namespace

#endif  // _WIN32
