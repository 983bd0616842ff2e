// SPDX-License-Identifier: MIT
// The roll-back of CreateDir against a neighbour who swaps directories while
// it runs: whatever the path names by the time of the removal, only the
// directories that the call created are removed. Windows has no atomic
// exchange of two names, and three renames under Wine never land between a
// creation and its removal in a few seconds; there the identity check is
// tested through the fault switch (dir_rollback_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "q5util.h"
#include "sys/dir_fixture.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// A child process that exchanges two directories atomically, over and over,
// until the scope ends.
class Swapper {
 public:
  Swapper(const fs::path& one, const fs::path& other) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (unsigned n = 0;; ++n) {
      if (::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0 &&
          n == 0) {
        ::_exit(kUnsupported);
      }
    }
  }
  ~Swapper() { Stop(); }
  // Ends the child; false when it could not swap at all.
  bool Stop() {
    if (pid_ <= 0) return pid_ == 0;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return !(WIFEXITED(status) && WEXITSTATUS(status) == kUnsupported);
  }

 private:
  static constexpr int kUnsupported = 77;
  pid_t pid_ = -1;
};

ino_t Inode(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// W/p is empty and W/q/x an empty directory that existed before. Each call
// of CreateDir("W/p/x//") creates x in whichever directory is W/p at that
// moment, meets the empty last component and rolls back; a removal by path
// lands in the other directory once the two were swapped in between.
TEST(CreateDirSwap, RollBackNeverRemovesWhatExistedBefore) {
  q5test::DirFixture t;
  const fs::path w = t.path() / "w";
  fs::create_directories(w / "p");
  fs::create_directories(w / "q" / "x");
  const ino_t original = Inode(w / "q" / "x");
  const std::string path = (w / "p" / "x").string() + "//";

  Swapper swapper(w / "p", w / "q");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  unsigned calls = 0;
  int unexpected = 0;
  for (; calls < 20000 && std::chrono::steady_clock::now() < until; ++calls) {
    const int code = CreateDir(path.c_str(), nullptr, 0);
    if (code != DIR_INVALID_PATH && unexpected == 0) unexpected = code;
  }
  if (!swapper.Stop()) GTEST_SKIP() << "the file system cannot exchange two directories";

  EXPECT_EQ(unexpected, 0) << "a call returned another code than DIR_INVALID_PATH";
  const bool inP = Inode(w / "p" / "x") == original;
  const bool inQ = Inode(w / "q" / "x") == original;
  EXPECT_TRUE(inP || inQ) << "the directory that existed before was removed after " << calls
                          << " calls";
  // Nothing the calls created is left behind either.
  EXPECT_EQ(q5test::Snapshot(w), (std::set<std::string>{inP ? "p/" : "q/", inP ? "p/x/" : "q/x/",
                                                        inP ? "q/" : "p/"}));
}

#endif

}  // namespace
