// SPDX-License-Identifier: MIT
// CreateDir on paths built from the input inside a private temporary
// directory, sometimes with the n-th directory creation, existence test or
// attribute read made to fail, or the working copy's allocation: after a
// failure the tree is exactly as before and the buffer holds an empty text;
// after success every prefix of the path is a directory, only such prefixes
// are new, and the tidied path follows the rule (trimmed, one trailing
// separator dropped unless it follows a bare drive designator, every
// separator that ends a component the platform's), cut to the buffer.
//
// Paths are relative to the private directory (the process works inside it)
// or absolute below it; any other input is skipped (a path that begins with a
// separator, a ".." component), so nothing outside it is ever created.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "check.h"
#include "frame/alloc.h"
#include "frame/platform/platform.h"
#include "q5util.h"

namespace fs = std::filesystem;
namespace platform = q5::platform;

namespace {

std::string gRoot;  // the private directory, absolute

// What the tree holds: relative path -> 'd' directory, 'f' anything else.
using Tree = std::map<std::string, char>;

Tree Snapshot() {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(gRoot)) {
    tree[fs::relative(entry.path(), gRoot).string()] = entry.is_directory() ? 'd' : 'f';
  }
  return tree;
}

// The fixture: directories d and d/e, a file f, a directory r without write
// permission; everything else is removed after each input.
void Reset() {
  for (const auto& entry : fs::directory_iterator(gRoot)) {
    const std::string name = entry.path().filename().string();
    if (name != "d" && name != "f" && name != "r") fs::remove_all(entry.path());
  }
  for (const char* dir : {"d", "r"}) {
    for (const auto& entry : fs::directory_iterator(gRoot + "/" + dir)) {
      if (entry.path().filename() != "e") fs::remove_all(entry.path());
    }
  }
  fs::remove_all(gRoot + "/d/e");
  fs::create_directories(gRoot + "/d/e");
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Position after a drive designator (letter, white space, colon) and the
// white space behind it, or 0 when the text does not begin with one.
std::size_t AfterDrive(const std::string& s) {
  if (s.empty() || !IsLetter(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i == s.size() || s[i] != ':') return 0;
  ++i;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Where the walk starts: behind a root separator, or behind a drive
// designator and its root separator.
std::size_t RootEnd(const std::string& t) {
  if (!t.empty() && IsSeparator(t[0])) return 1;
  const std::size_t q = AfterDrive(t);
  if (q == 0) return 0;
  return q < t.size() && IsSeparator(t[q]) ? q + 1 : q;
}

// The tidied form of a path that CreateDir accepted.
std::string Tidy(const std::string& path) {
  std::size_t s = 0;
  while (s < path.size() && IsSpace(path[s])) ++s;
  std::size_t e = path.size();
  while (e > s && IsSpace(path[e - 1])) --e;
  std::string t = path.substr(s, e - s);
  if (t.size() > 1 && IsSeparator(t.back())) {
    std::string head;  // the rest, white space aside
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (!IsSpace(t[i])) head += t[i];
    }
    const bool bare_drive = head.size() == 2 && IsLetter(head[0]) && head[1] == ':';
    if (!bare_drive) t.pop_back();
  }
  for (std::size_t i = RootEnd(t); i < t.size(); ++i) {
    if (IsSeparator(t[i])) t[i] = platform::kPathSeparator;
  }
  return t;
}

bool IsDirectory(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  struct stat info;
  return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path from the input: components from a few names (existing ones, the
// file, long ones near the length limit, names with white space, any bytes),
// separators of both kinds, white space around, now and then a drive
// designator, a root separator or the private directory in front.
std::string MakePath(FuzzedDataProvider& in) {
  static const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "r", "x y", ".", "a ",
                                       " b", "D:", "a:b"};
  std::string path;
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: path = gRoot + (in.ConsumeBool() ? "/" : "\\"); break;
    case 1: path = in.ConsumeBool() ? "D:" : "d :"; break;
    case 2: path = " \t"; break;
    default: break;
  }
  const auto parts = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < parts && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: path += std::string(in.ConsumeIntegralInRange<std::size_t>(1, 130), 'L'); break;
      case 1: {
        std::string raw = in.ConsumeRandomLengthString(12);
        for (char& c : raw) {
          if (c == '\0' || c == '.') c = '_';
        }
        path += raw;
        break;
      }
      default: path += kNames[in.ConsumeIntegralInRange<int>(0, 12)]; break;
    }
    const auto sep = in.ConsumeIntegralInRange<int>(0, 9);
    if (i + 1 < parts || sep < 3) path += sep % 3 == 0 ? "\\" : sep % 3 == 1 ? "/" : "//";
  }
  if (in.ConsumeIntegralInRange<int>(0, 5) == 0) path += "  \r\n";
  return path;
}

// True when the path stays inside the private directory: relative (after
// the white space that CreateDir trims), or absolute below it.
bool InsideSandbox(const std::string& path) {
  std::size_t s = 0;
  while (s < path.size() && IsSpace(path[s])) ++s;
  if (s == path.size() || !IsSeparator(path[s])) return true;
  return path.compare(s, gRoot.size(), gRoot) == 0 && s + gRoot.size() < path.size() &&
         IsSeparator(path[s + gRoot.size()]);
}

bool HasDotDot(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      std::string c = path.substr(start, i - start);
      std::size_t a = 0, b = c.size();
      while (a < b && IsSpace(c[a])) ++a;
      while (b > a && IsSpace(c[b - 1])) --b;
      if (c.substr(a, b - a) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/q5-createdir-XXXXXX";
  Q5_CHECK(::mkdtemp(pattern) != nullptr);
  gRoot = pattern;
  Q5_CHECK(::chdir(gRoot.c_str()) == 0);
  fs::create_directories(gRoot + "/d/e");
  fs::create_directory(gRoot + "/r");
  fs::permissions(gRoot + "/r", fs::perms::owner_read | fs::perms::owner_exec);
  Q5_CHECK(std::system(("touch " + gRoot + "/f").c_str()) == 0);
  std::atexit([] {
    std::error_code ignored;
    fs::permissions(gRoot + "/r", fs::perms::owner_all, ignored);
    fs::remove_all(gRoot, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  const auto fault = in.ConsumeIntegralInRange<int>(0, 9);
  const auto nth = in.ConsumeIntegralInRange<unsigned>(1, 4);
  const auto room = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const std::string path = MakePath(in);
  if (HasDotDot(path) || !InsideSandbox(path)) return 0;

  switch (fault) {  // 0 to 5: no fault
    case 6: platform::testing::FailCall(platform::Call::kMakeDir, nth, platform::kErrAccess); break;
    case 7: platform::testing::FailCall(platform::Call::kMakeDir, nth, 5 /* EIO */); break;
    case 8: platform::testing::FailCall(platform::Call::kTestPath, nth, platform::kErrAccess); break;
    case 9: q5::testing::FailNthAllocation(1); break;
    default: break;
  }

  const Tree before = Snapshot();
  char* buffer = static_cast<char*>(std::malloc(room ? room : 1));
  std::memset(buffer, 0x7F, room ? room : 1);
  const int result = CreateDir(path.c_str(), room ? buffer : nullptr, room);
  platform::testing::ResetFaults();
  q5::testing::FailNthAllocation(0);
  const Tree after = Snapshot();

  switch (result) {
    case DIR_CREATED:
    case DIR_EXISTS: {
      const std::string tidy = Tidy(path);
      if (std::getenv("Q5_FUZZ_TRACE")) std::fprintf(stderr, "path [%s] tidy [%s] buffer [%.*s] room %u\n", path.c_str(), tidy.c_str(), static_cast<int>(room), buffer, room);
      if (room > 0) {
        const std::size_t n = std::min<std::size_t>(tidy.size(), room - 1);
        Q5_CHECK(std::memcmp(buffer, tidy.data(), n) == 0);
        for (std::size_t i = n; i < room; ++i) Q5_CHECK(buffer[i] == '\0');
      }
      // Every prefix that ends a component is a directory now (a bare drive
      // designator is not examined), and what is new are directories, at most
      // one per component.
      const std::size_t w = RootEnd(tidy);
      std::size_t components = 0;
      for (std::size_t i = w; w < tidy.size() && i <= tidy.size(); ++i) {
        if (i == tidy.size() || tidy[i] == platform::kPathSeparator) {
          Q5_CHECK(IsDirectory(tidy.substr(0, i)));
          ++components;
        }
      }
      std::size_t added = 0;
      for (const auto& [name, kind] : after) {
        if (before.count(name) == 0) {
          Q5_CHECK(kind == 'd');
          ++added;
        }
      }
      Q5_CHECK(added <= components);
      for (const auto& [name, kind] : before) Q5_CHECK(after.count(name) == 1 && after.at(name) == kind);
      Q5_CHECK((result == DIR_EXISTS) == (after == before));
      break;
    }
    case DIR_NOT_ENOUGH_MEMORY:
    case DIR_ACCESS_DENIED:
    case DIR_NOT_A_DIRECTORY:
    case DIR_INVALID_PATH:
    case DIR_PATH_TOO_LONG:
      Q5_CHECK(after == before);  // everything created was removed again
      Q5_CHECK(room == 0 || buffer[0] == '\0');
      break;
    default:
      Q5_CHECK(false);  // never 13 or 15, nor anything else
  }
  if (fault == 9) Q5_CHECK(result == DIR_NOT_ENOUGH_MEMORY || path.find_first_not_of(" \t\n\v\f\r") == std::string::npos);
  std::free(buffer);
  if (after != before) Reset();
  return 0;
}
