// SPDX-License-Identifier: MIT
// A CreateDir that fails part of the way removes what it created, deepest
// first, and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "q5util.h"
#include "support/faults.h"
#include "sys/dir_fixture.h"

namespace {

using q5::platform::Call;
using q5::platform::kErrAccess;
using q5::platform::kErrNotFound;
using q5::platform::testing::FailCall;
using q5test::DirFixture;
using q5test::kOtherError;

// Each case runs on a fresh T holding a/, a/keep, the empty pre/ and the
// file f; afterwards T must hold exactly what it held before. The
// failure is injected into the nth call (counted from the start of the
// walk for kTestPath, which first classifies T's own prefixes).
TEST(CreateDirRollBack, FailurePartOfTheWayLeavesNothing) {
  struct Case {
    const char* path;
    Call call;
    unsigned n;  // for kTestPath: counted after T's own prefixes
    int error;
    int code;
  };
  const Case cases[] = {
      // x and x/y are created, z is denied: y is removed, then x.
      {"{T}/a/x/y/z", Call::kMakeDir, 3, kErrAccess, DIR_ACCESS_DENIED},
      {"{T}/a/x/y/z", Call::kMakeDir, 3, kOtherError, DIR_INVALID_PATH},
      {"{T}/a/x/y/z", Call::kMakeDir, 1, kErrAccess, DIR_ACCESS_DENIED},
      {"{T}/a/x/y/z/", Call::kMakeDir, 2, kErrAccess, DIR_ACCESS_DENIED},
      // The classification of z is denied after x and y were created.
      {"{T}/a/x/y/z", Call::kTestPath, 4, kErrAccess, DIR_ACCESS_DENIED},
      {"{T}/a/x/y/z", Call::kPathAttributes, 2, kErrAccess, DIR_ACCESS_DENIED},
      // Two trailing separators: new is created before the empty component.
      {"{T}/new//", Call::kMakeDir, 1, kErrAccess, DIR_ACCESS_DENIED},
      // Prefixes reached through ".." existed before: pre is never removed,
      // though it is empty and named by a prefix behind the created x/y.
      {"{T}/a/x/y/../../../pre/z", Call::kMakeDir, 3, kErrAccess, DIR_ACCESS_DENIED},
      // pre is reported missing, as if made by someone else meanwhile: its
      // creation fails, and the other party's directory stays.
      {"{T}/a/x/../../pre/z", Call::kTestPath, 5, kErrNotFound, DIR_INVALID_PATH},
  };
  for (const Case& c : cases) {
    q5test::FaultScope faults;
    DirFixture t;
    const auto before = t.Snapshot();
    FailCall(c.call, c.call == Call::kTestPath ? t.Prefixes() + c.n : c.n, c.error);
    char out[40];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(CreateDir(t(c.path).c_str(), out, sizeof out), c.code) << c.path;
    EXPECT_EQ(out[0], '\0') << c.path;
    EXPECT_EQ(t.Snapshot(), before) << c.path;
  }
}

// The removal checks each created directory on its own: one that reads as
// another directory by then (swapped in by someone else) is left, and so is
// every directory that still holds it.
TEST(CreateDirRollBack, OnlyTheDirectoryThatWasCreatedIsRemoved) {
  struct Case {
    unsigned n;  // the removal (deepest first) at which the entry reads as another
    std::set<std::string> left;
  };
  const Case cases[] = {
      {1, {"n1/", "n1/n2/", "n1/n2/n3/"}},
      {2, {"n1/", "n1/n2/"}},
      {3, {"n1/"}},
  };
  for (const Case& c : cases) {
    q5test::FaultScope faults;
    DirFixture t;
    const auto before = t.Snapshot();
    FailCall(Call::kDirIdentity, c.n, 0);
    EXPECT_EQ(CreateDir(t("{T}/n1/n2/n3//").c_str(), nullptr, 0), DIR_INVALID_PATH) << c.n;
    const auto change = q5test::Compare(before, t.Snapshot());
    EXPECT_EQ(change.added, c.left) << c.n;
    EXPECT_TRUE(change.removed.empty()) << c.n;
  }
}

#ifndef _WIN32
// Runs body in a child process that has given up root's privileges, so that
// permissions deny it; returns body's result, or -1.
int InUnprivilegedChild(int (*body)(const std::string&), const std::string& root) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
      const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
      if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    }
    ::_exit(body(root));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif

// Real denials: w/ is open to everyone, ro/ inside it is open to nobody.
TEST(CreateDirRollBack, DeniedByTheSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "denying the creation of a directory needs an access control list, which "
                  "Wine does not enforce; the injected denials cover the roll-back here";
#else
  namespace fs = std::filesystem;
  struct Case {
    const char* path;
    mode_t umask;  // of the child: 0277 makes every directory it creates unwritable
  };
  const Case cases[] = {
      {"{T}/w/x/y/z", 0277},              // x created, y denied
      {"{T}/w/x/y/../../ro/z", 022},      // x and x/y created, ro/z denied
  };
  for (const Case& c : cases) {
    DirFixture t;
    fs::permissions(t.path(), fs::perms::all, fs::perm_options::replace);
    fs::create_directories(t.path() / "w" / "ro");
    fs::permissions(t.path() / "w", fs::perms::all, fs::perm_options::replace);
    fs::permissions(t.path() / "w" / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    const auto before = t.Snapshot();
    static std::string path;
    static mode_t mask;
    path = t(c.path);
    mask = c.umask;
    const int code = InUnprivilegedChild(
        [](const std::string& root) {
          if (GetDirAttributes((root + "/w").c_str()) != DIR_EXISTS) return 101;
          ::umask(mask);
          char out[40];
          const int result = CreateDir(path.c_str(), out, sizeof out);
          return out[0] == '\0' ? result : 102;
        },
        t.T());
    ASSERT_NE(code, 100) << "cannot give up root's privileges";
    ASSERT_NE(code, 101) << "the temporary directory is closed to an unprivileged user";
    EXPECT_EQ(code, DIR_ACCESS_DENIED) << c.path;
    EXPECT_EQ(t.Snapshot(), before) << c.path;
  }
#endif
}

}  // namespace
