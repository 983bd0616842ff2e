// SPDX-License-Identifier: MIT
// Classifying paths and creating directory chains in a private directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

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
namespace fs = std::filesystem;

// An output buffer of kOut bytes, long enough for every tidied path, with
// guard bytes behind it.
constexpr std::uint32_t kOut = 300;
struct OutBuffer {
  char bytes[kOut + 64];
  OutBuffer() { std::memset(bytes, 'Z', sizeof bytes); }
  bool GuardIntact(std::size_t from) const {
    for (std::size_t i = from; i < sizeof bytes; ++i) {
      if (bytes[i] != 'Z') return false;
    }
    return true;
  }
};

TEST(GetDirAttributes, WhatAPathNames) {
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"{T}", DIR_EXISTS},
      {"{T}/a", DIR_EXISTS},
      {"{T}\\a", DIR_EXISTS},  // a backslash is a separator everywhere
      {"{T}/a/", DIR_EXISTS},
      {"{T}/f", DIR_NOT_A_DIRECTORY},
      {"{T}/a/keep", DIR_NOT_A_DIRECTORY},
      {"{T}/missing", DIR_NOT_FOUND},
      {"{T}/missing/x", DIR_NOT_FOUND},
      {"{T}/f/x", DIR_NOT_FOUND},
      {"", DIR_NOT_FOUND},
  };
  DirFixture t;
  for (const Case& c : cases) EXPECT_EQ(GetDirAttributes(t(c.path).c_str()), c.code) << c.path;
  EXPECT_EQ(GetDirAttributes(nullptr), DIR_INVALID_PATH);
}

// Failures of the system calls, injected.
TEST(GetDirAttributes, FailingQueries) {
  struct Case {
    Call call;
    int error;
    int code;
  };
  const Case cases[] = {
      {Call::kTestPath, kErrAccess, DIR_ACCESS_DENIED},
      {Call::kTestPath, kErrNotFound, DIR_NOT_FOUND},
      {Call::kTestPath, kOtherError, DIR_NOT_FOUND},  // any other error number
      {Call::kPathAttributes, kErrAccess, DIR_ACCESS_DENIED},
      {Call::kPathAttributes, kOtherError, DIR_ACCESS_DENIED},
  };
  DirFixture t;
  for (const Case& c : cases) {
    q5test::FaultScope faults;
    FailCall(c.call, 1, c.error);
    EXPECT_EQ(GetDirAttributes(t.T().c_str()), c.code) << static_cast<int>(c.call) << " " << c.error;
  }
}

// 260 characters are examined, 261 are refused without a query: an armed
// failure of the existence test shows whether it was asked.
TEST(GetDirAttributes, LengthLimit) {
  q5test::FaultScope faults;
  const std::string p260 = "/" + std::string(259, 'x');
  const std::string p261 = "/" + std::string(260, 'x');
  FailCall(Call::kTestPath, 1, kErrAccess);
  EXPECT_EQ(GetDirAttributes(p261.c_str()), DIR_PATH_TOO_LONG);
  EXPECT_EQ(GetDirAttributes(p260.c_str()), DIR_ACCESS_DENIED);
}

TEST(GetDirAttributes, ReadOnlyDirectory) {
  DirFixture t;
  fs::create_directory(t.path() / "r");
  fs::permissions(t.path() / "r", fs::perms::owner_write | fs::perms::group_write |
                                      fs::perms::others_write, fs::perm_options::remove);
  if ((fs::status(t.path() / "r").permissions() & fs::perms::owner_write) != fs::perms::none) {
    GTEST_SKIP() << "the system keeps no read-only attribute on directories (Wine)";
  }
  EXPECT_EQ(GetDirAttributes(t("{T}/r").c_str()), DIR_READ_ONLY);

  OutBuffer out;
  EXPECT_EQ(CreateDir(t("{T}/r").c_str(), out.bytes, kOut), DIR_EXISTS);
  EXPECT_EQ(std::string(out.bytes), t("{T}|r"));

  // A read-only directory is accepted like any other; whether something can
  // be created in it is the system's decision, so ask the system first.
  std::error_code ec;
  const bool creatable = fs::create_directory(t.path() / "r" / "probe", ec);
  if (creatable) fs::remove(t.path() / "r" / "probe");
  const auto before = t.Snapshot();
  const int code = CreateDir(t("{T}/r/x").c_str(), out.bytes, kOut);
  const auto change = q5test::Compare(before, t.Snapshot());
  if (creatable) {
    EXPECT_EQ(code, DIR_CREATED);
    EXPECT_EQ(std::string(out.bytes), t("{T}|r|x"));
    EXPECT_EQ(change.added, (std::set<std::string>{"r/x/"}));
  } else {
    EXPECT_EQ(code, DIR_ACCESS_DENIED);
    EXPECT_TRUE(change.added.empty());
  }
  EXPECT_TRUE(change.removed.empty());
}

// Read-only means that nobody may write: one write bit for anyone, owner,
// group or others, makes an ordinary directory.
TEST(GetDirAttributes, ReadOnlyOnlyWithoutAnyWriteBit) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits are POSIX's";
#else
  struct Case {
    fs::perms mode;
    int code;
  };
  const Case cases[] = {
      {fs::perms(0555), DIR_READ_ONLY}, {fs::perms(0575), DIR_EXISTS},
      {fs::perms(0557), DIR_EXISTS},    {fs::perms(0755), DIR_EXISTS},
      {fs::perms(0500), DIR_READ_ONLY}, {fs::perms(0700), DIR_EXISTS},
  };
  DirFixture t;
  fs::create_directory(t.path() / "r");
  for (const Case& c : cases) {
    fs::permissions(t.path() / "r", c.mode, fs::perm_options::replace);
    EXPECT_EQ(GetDirAttributes(t("{T}/r").c_str()), c.code) << std::oct << static_cast<int>(c.mode);
  }
#endif
}

// Every form of path text, each on a fresh directory T holding a/, a/keep,
// pre/ and the file f. "query" is false where the text alone decides: then
// an armed failure of the existence test must stay unused.
TEST(CreateDir, PathForms) {
  struct Case {
    const char* path;
    int code;
    const char* tidied;  // {T} and '|' for the platform's separator
    std::set<std::string> added;
    bool query = true;
  };
  const Case cases[] = {
      {"{T}\\a\\b\\c", DIR_CREATED, "{T}|a|b|c", {"a/b/", "a/b/c/"}},
      {"{T}/a/b/c/", DIR_CREATED, "{T}|a|b|c", {"a/b/", "a/b/c/"}},
      {"{T}/a\\b/c", DIR_CREATED, "{T}|a|b|c", {"a/b/", "a/b/c/"}},
      {" \t{T}/n\r\n", DIR_CREATED, "{T}|n", {"n/"}},
      {"{T}\\a", DIR_EXISTS, "{T}|a", {}},
      {"{T}\\a\\", DIR_EXISTS, "{T}|a", {}},
      {"{T}/a/", DIR_EXISTS, "{T}|a", {}},
      {"D:", DIR_EXISTS, "D:", {}, false},
      {"D:\\", DIR_EXISTS, "D:\\", {}, false},
      {"D:/", DIR_EXISTS, "D:/", {}, false},
      {"D : \\", DIR_EXISTS, "D : \\", {}, false},
      {"  z:\t", DIR_EXISTS, "z:", {}, false},
      {"", DIR_INVALID_PATH, "", {}, false},
      {" \t\n\v\f\r", DIR_INVALID_PATH, "", {}, false},
      {"\\", DIR_INVALID_PATH, "", {}, false},
      {"/", DIR_INVALID_PATH, "", {}, false},
      {"\\\\server\\share", DIR_INVALID_PATH, "", {}, false},
      {"D:\\\\x", DIR_INVALID_PATH, "", {}, false},
      {"{T}\\a\\\\b", DIR_INVALID_PATH, "", {}},
      {"{T}/new//", DIR_INVALID_PATH, "", {}},  // created, then removed again
      {"{T}\\f\\x", DIR_NOT_A_DIRECTORY, "", {}},
      {"{T}\\f", DIR_NOT_A_DIRECTORY, "", {}},
      {"{T}/a/keep/x", DIR_NOT_A_DIRECTORY, "", {}},
  };
  for (const Case& c : cases) {
    q5test::FaultScope faults;
    DirFixture t;
    const auto before = t.Snapshot();
    OutBuffer out;
    if (!c.query) FailCall(Call::kTestPath, 1, kErrAccess);
    EXPECT_EQ(CreateDir(t(c.path).c_str(), out.bytes, kOut), c.code) << c.path;
    EXPECT_EQ(std::string(out.bytes), t(c.tidied)) << c.path;
    EXPECT_TRUE(out.GuardIntact(kOut)) << c.path;
    const auto change = q5test::Compare(before, t.Snapshot());
    EXPECT_EQ(change.added, c.added) << c.path;
    EXPECT_TRUE(change.removed.empty()) << c.path;
  }
}

// White space in front of a trailing separator stays part of the last
// component. Windows drops trailing spaces of a name, so only the delivered
// text and the classification are compared there.
TEST(CreateDir, SpacesBeforeTrailingSeparator) {
  DirFixture t;
  OutBuffer out;
  EXPECT_EQ(CreateDir(t("{T}\\a\\b  \\").c_str(), out.bytes, kOut), DIR_CREATED);
  EXPECT_EQ(std::string(out.bytes), t("{T}|a|b  "));
  EXPECT_EQ(GetDirAttributes(t("{T}/a/b  ").c_str()), DIR_EXISTS);
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_directory(t.path() / "a" / "b  "));
#endif
}

// Symbolic links along the path are followed, as by mkdir -p.
TEST(CreateDir, SymbolicLinksAreFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  struct Case {
    const char* path;
    int code;
    std::set<std::string> added;  // besides the links themselves
  };
  const Case cases[] = {
      {"{T}/to-a/n/m", DIR_CREATED, {"a/n/", "a/n/m/"}},
      {"{T}/to-a", DIR_EXISTS, {}},
      {"{T}/to-a/../pre", DIR_EXISTS, {}},
      {"{T}/to-f/x", DIR_NOT_A_DIRECTORY, {}},
      {"{T}/to-f", DIR_NOT_A_DIRECTORY, {}},
      {"{T}/dangling/x", DIR_INVALID_PATH, {}},  // the link is in the way of its creation
  };
  for (const Case& c : cases) {
    DirFixture t;
    fs::create_directory_symlink(t.path() / "a", t.path() / "to-a");
    fs::create_symlink(t.path() / "f", t.path() / "to-f");
    fs::create_symlink(t.path() / "none", t.path() / "dangling");
    const auto before = t.Snapshot();
    OutBuffer out;
    EXPECT_EQ(CreateDir(t(c.path).c_str(), out.bytes, kOut), c.code) << c.path;
    const auto change = q5test::Compare(before, t.Snapshot());
    EXPECT_EQ(change.added, c.added) << c.path;
    EXPECT_TRUE(change.removed.empty()) << c.path;
  }
#endif
}

TEST(CreateDir, RelativePathFromTheCurrentDirectory) {
  DirFixture t;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  OutBuffer out;
  const int code = CreateDir("x\\y", out.bytes, kOut);
  const int again = CreateDir("a/", nullptr, 0);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(code, DIR_CREATED);
  EXPECT_EQ(std::string(out.bytes), q5test::Expand("x|y", ""));
  EXPECT_TRUE(std::filesystem::is_directory(t.path() / "x" / "y"));
  EXPECT_EQ(again, DIR_EXISTS);
}

TEST(CreateDir, NullPath) {
  OutBuffer out;
  EXPECT_EQ(CreateDir(nullptr, out.bytes, kOut), DIR_INVALID_PATH);
  EXPECT_EQ(out.bytes[0], '\0');
  EXPECT_EQ(CreateDir(nullptr, nullptr, 0), DIR_INVALID_PATH);
}

// The caller-buffer rule: at most len - 1 characters, the rest of the
// buffer zeroed, nothing written beyond it or into a null or empty buffer.
TEST(CreateDir, OutputBuffers) {
  struct Case {
    const char* path;
    std::uint32_t len;
    bool nullBuffer;
    int code;
    const char* text;  // the expected first len bytes, padded with zeros
  };
  DirFixture t;
  const std::string tidied = t("{T}|a|b");
  const auto len = [](const std::string& s) { return static_cast<std::uint32_t>(s.size()); };
  const Case cases[] = {
      {"{T}/a/b", 4, false, DIR_CREATED, "{T}"},  // only its first three characters fit
      {"{T}/a/b", len(tidied) + 1, false, DIR_EXISTS, "{T}|a|b"},
      {"{T}/a/b", len(tidied), false, DIR_EXISTS, "{T}|a|b"},  // one character short
      {"{T}/a/b", kOut, false, DIR_EXISTS, "{T}|a|b"},
      {"D:\\", 2, false, DIR_EXISTS, "D"},
      {"D:\\", 1, false, DIR_EXISTS, ""},
      {"D:\\", 0, false, DIR_EXISTS, nullptr},  // not written at all
      {"D:\\", kOut, true, DIR_EXISTS, nullptr},
      {"{T}/f/x", 4, false, DIR_NOT_A_DIRECTORY, ""},  // on failure: an empty text
  };
  for (const Case& c : cases) {
    OutBuffer out;
    const std::string what = std::string(c.path) + " into " + std::to_string(c.len);
    EXPECT_EQ(CreateDir(t(c.path).c_str(), c.nullBuffer ? nullptr : out.bytes, c.len), c.code)
        << what;
    if (c.text == nullptr) {
      EXPECT_TRUE(out.GuardIntact(0)) << what;
      continue;
    }
    std::string want = t(c.text).substr(0, c.len == 0 ? 0 : c.len - 1);
    if (c.code != DIR_CREATED && c.code != DIR_EXISTS) {
      want.clear();
      EXPECT_EQ(out.bytes[0], '\0') << what;
      EXPECT_TRUE(out.GuardIntact(1)) << what;
      continue;
    }
    want.resize(c.len, '\0');
    EXPECT_EQ(std::string(out.bytes, c.len), want) << what;
    EXPECT_TRUE(out.GuardIntact(c.len)) << what;
  }
}

// A path whose shorter prefixes are missing and whose whole text is longer
// than 260 characters: the prefixes are created, the long one refused, and
// the created ones removed again. At 260 the last one is created too.
TEST(CreateDir, LengthLimit) {
  struct Case {
    std::size_t length;
    int code;
  };
  const Case cases[] = {{261, DIR_PATH_TOO_LONG}, {260, DIR_CREATED}};
  for (const Case& c : cases) {
    DirFixture t;
    ASSERT_LT(t("{T}/s1/s2/").size() + 1, c.length);
    const std::string last(c.length - t("{T}/s1/s2/").size(), 'L');
    const std::string path = t("{T}/s1/s2/") + last;
    const auto before = t.Snapshot();
    OutBuffer out;
    const int code = CreateDir(path.c_str(), out.bytes, kOut);
#ifdef _WIN32
    // The system's own limit for a directory name may lie below 260 characters.
    if (c.length == 260 && code == DIR_INVALID_PATH) {
      EXPECT_EQ(t.Snapshot(), before);
      continue;
    }
#endif
    EXPECT_EQ(code, c.code) << c.length;
    if (c.code == DIR_CREATED) {
      EXPECT_EQ(std::string(out.bytes), t("{T}|s1|s2|") + last);
      EXPECT_EQ(GetDirAttributes(path.c_str()), DIR_EXISTS);
      // Directory listings of some systems fail at this length: remove it first.
      EXPECT_TRUE(std::filesystem::remove(path));
      const auto change = q5test::Compare(before, t.Snapshot());
      EXPECT_EQ(change.added, (std::set<std::string>{"s1/", "s1/s2/"}));
      EXPECT_TRUE(change.removed.empty());
    } else {
      EXPECT_EQ(out.bytes[0], '\0');
      EXPECT_EQ(t.Snapshot(), before) << c.length;
    }
  }
}

// The only allocation is the working copy; when it fails nothing is created.
TEST(CreateDir, AllocationFailure) {
  DirFixture t;
  const std::string path = t("{T}/new/x");
  const auto before = t.Snapshot();
  const unsigned sites = q5test::SweepAllocationFailures([&](unsigned n) {
    OutBuffer out;
    const int code = CreateDir(path.c_str(), out.bytes, kOut);
    if (q5test::AllocationFailed(n)) {
      EXPECT_EQ(code, DIR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(out.bytes[0], '\0');
      EXPECT_EQ(t.Snapshot(), before);
    } else {
      EXPECT_EQ(code, DIR_CREATED);
      std::filesystem::remove_all(t.path() / "new");
    }
  });
  EXPECT_EQ(sites, 1u);
}

}  // namespace
