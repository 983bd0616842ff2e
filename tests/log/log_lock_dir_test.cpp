// SPDX-License-Identifier: MIT
// The directory of the user's log locks (POSIX), in a base directory of the
// test's own: names that fail the check are passed over in their fixed order,
// and when every name fails, LogCreate refuses at once.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/platform/posix/lock_dir.h"
#include "log/log_support.h"
#include "q5util.h"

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

TEST_F(LogLockDir, EveryNameSpoiledIsRefusedAtOnce) {
  for (int k = 0; k < 16; ++k) Spoil(k);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LogCreate(path_.c_str(), "app", 0xFFFFFFFFu, LOG_TO_FILE, 0), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(events_.Take(),
            std::vector<std::string>{"Could not create semaphore: " + q5test::SemaphoreNameOf(path_)});
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace

#endif  // _WIN32
