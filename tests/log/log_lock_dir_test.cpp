// SPDX-License-Identifier: MIT
// The directory of the user's log locks (POSIX), in a base directory of the
// test's own: names that fail the check are passed over in their fixed order,
// and when every name fails, one spare directory holds the lock.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/platform/posix/path_lock/lock_dir.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

class LogLockDir : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(base_);
    fs::permissions(base_, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    q5::platform::testing::SetLockBase(base_.c_str());
  }
  void TearDown() override { q5::platform::testing::SetLockBase(nullptr); }

  // The k-th name of the sequence.
  std::string Name(int k) const {
    std::string name = base_ + "/q5util-" + std::to_string(geteuid());
    return k == 0 ? name : name + "." + std::to_string(k);
  }
  // Something at the k-th name that is not a private directory of the user's.
  void Spoil(int k) const {
    switch (k % 3) {
      case 0:
        fs::create_directory(Name(k));
        fs::permissions(Name(k), fs::perms::owner_all | fs::perms::group_exec,
                        fs::perm_options::replace);
        break;
      case 1:
        q5test::WriteTextFile(Name(k), "");
        break;
      default:
        fs::create_directory_symlink(dir_.path(), Name(k));
    }
  }
  // The lock files in the directory at the k-th name.
  std::size_t LockFilesAt(int k) const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(Name(k), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  q5test::TempDir dir_;
  std::string base_ = dir_ / "shm";
  std::string path_ = dir_ / "dir.log";
  q5test::EventReceiver events_;
};

TEST_F(LogLockDir, SpoiledNamesArePassedOverInOrder) {
  for (int k = 0; k < 3; ++k) Spoil(k);
  LogFile a = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  LogFile b = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Made at the first free name, mode 0700, and both handles share it.
  struct stat info {};
  ASSERT_EQ(lstat(Name(3).c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(LockFilesAt(3), 1u);
  EXPECT_EQ(LogLock(a), 0u);
  EXPECT_EQ(LogLock(b), 258u);
  EXPECT_NE(LogUnlock(a), 0);
  LogDestroy(a);
  LogDestroy(b);
  EXPECT_EQ(LockFilesAt(3), 0u);
  EXPECT_EQ(events_.Take(), std::vector<std::string>{});
}

// The user's directories in the base other than the names of the sequence:
// spare ones ("x") and pending ones ("p").
std::vector<std::string> OtherDirs(const std::string& base, char kind) {
  std::vector<std::string> found;
  const std::string prefix = "q5util-" + std::to_string(geteuid()) + "." + kind;
  for (const auto& e : fs::directory_iterator(base)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(e.path().string());
  }
  return found;
}

// With every name of the sequence held by something else, the lock goes to
// one spare directory, which processes that make it at the same moment
// share, and which a name freed later does not split.
TEST_F(LogLockDir, EveryNameSpoiledLeadsToOneSpareDirectory) {
  for (int k = 0; k < 16; ++k) Spoil(k);
  constexpr int kRacers = 8;
  q5test::Signal go, made[kRacers], done;
  std::vector<std::unique_ptr<q5test::ChildProcess>> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.push_back(std::make_unique<q5test::ChildProcess>([&, i] {
      if (!go.Receive()) return 1;
      LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
      if (log == nullptr) return 2;
      made[i].Send();
      done.Receive();
      // The parent holds the lock now.
      return LogLock(log) == 258u ? 0 : 3;
    }));
  }
  for (int i = 0; i < kRacers; ++i) go.Send();
  for (auto& m : made) ASSERT_TRUE(m.Receive());
  const std::vector<std::string> spare = OtherDirs(base_, 'x');
  ASSERT_EQ(spare.size(), 1u);
  EXPECT_EQ(OtherDirs(base_, 'p'), std::vector<std::string>{});
  struct stat info {};
  ASSERT_EQ(lstat(spare[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // The first name is freed; the lock stays in the spare directory.
  fs::remove_all(Name(0));
  LogFile a = LogCreate(path_.c_str(), nullptr, 0, LOG_TO_FILE, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(fs::exists(Name(0)));
  EXPECT_EQ(LogLock(a), 0u);
  for (int i = 0; i < kRacers; ++i) done.Send();
  for (auto& r : racers) EXPECT_EQ(r->Wait(), 0);
  EXPECT_NE(LogUnlock(a), 0);
  EXPECT_EQ(Log(a, nullptr, "spare"), 1);
  LogDestroy(a);
  EXPECT_EQ(q5test::ReadFile(path_), "spare\r\n");
  EXPECT_EQ(events_.Take(), std::vector<std::string>{});
}

// A pending directory of the user's that its maker left behind (killed while
// making the directory) holds up nobody for longer than a few seconds.
TEST_F(LogLockDir, PendingDirectoryLeftBehindIsRemovedWhenStale) {
  const std::string pending = base_ + "/q5util-" + std::to_string(geteuid()) + ".p0123456789abcdef";
  ASSERT_EQ(mkdir(pending.c_str(), 0700), 0);
  // Its age is that of its status change, which a test cannot set back:
  // waiting it out is the only way.
  const auto start = std::chrono::steady_clock::now();
  LogFile a = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_TRUE(fs::is_directory(Name(0)));
  LogDestroy(a);
}

}  // namespace

#endif  // _WIN32
