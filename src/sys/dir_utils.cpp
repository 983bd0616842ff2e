// SPDX-License-Identifier: MIT
#include "sys/dir_utils.h"

#include <bitset>
#include <cstring>

#include "frame/alloc.h"
#include "frame/platform/platform.h"
#include "frame/text_buffer.h"
#include "q5util.h"

namespace q5::sys {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position just behind the colon of a drive designator at the start of text
// (a letter, optional white space, a colon), or 0 when there is none.
std::size_t AfterDriveColon(const char* text, std::size_t length) {
  if (length == 0 || !IsLetter(text[0])) return 0;
  std::size_t i = 1;
  while (i < length && IsSpace(text[i])) ++i;
  return i < length && text[i] == ':' ? i + 1 : 0;
}

// True when text[0, length) is, white space aside, a letter and a colon.
bool IsBareDrive(const char* text, std::size_t length) {
  std::size_t i = AfterDriveColon(text, length);
  if (i == 0) return false;
  while (i < length && IsSpace(text[i])) ++i;
  return i == length;
}

// Removes, deepest first, the directories whose prefixes end at the marked
// positions of copy.
template <std::size_t N>
void RollBack(char* copy, const std::bitset<N>& created) {
  for (std::size_t j = N; j-- > 0;) {
    if (!created[j]) continue;
    copy[j] = '\0';
    platform::RemoveDir(copy);
  }
}

}  // namespace

int GetDirAttributes(const char* path) noexcept {
  if (path == nullptr) return DIR_INVALID_PATH;
  std::size_t length = 0;
  while (length <= kMaxPathLength && path[length] != '\0') ++length;
  if (length > kMaxPathLength) return DIR_PATH_TOO_LONG;

  const int error = platform::TestPath(path);
  if (error != 0) return error == platform::kErrAccess ? DIR_ACCESS_DENIED : DIR_NOT_FOUND;
  const std::uint32_t attributes = platform::PathAttributes(path);
  if (attributes == platform::kAttrInvalid) return DIR_ACCESS_DENIED;
  if ((attributes & platform::kAttrDirectory) == 0) return DIR_NOT_A_DIRECTORY;
  if ((attributes & (platform::kAttrReadOnly | platform::kAttrSystem)) != 0) return DIR_READ_ONLY;
  return DIR_EXISTS;
}

int CreateDir(const char* path, char* buffer, std::uint32_t bufferLen) noexcept {
  if (buffer != nullptr && bufferLen > 0) buffer[0] = '\0';
  if (path == nullptr) return DIR_INVALID_PATH;

  // Trim white space; drop one trailing separator unless it is the root of
  // a bare drive designator.
  std::size_t s = 0;
  while (IsSpace(path[s])) ++s;
  if (path[s] == '\0') return DIR_INVALID_PATH;
  std::size_t e = s + std::strlen(path + s) - 1;
  while (IsSpace(path[e])) --e;
  if (e > s && IsSeparator(path[e]) && !IsBareDrive(path + s, e - s)) --e;

  const std::size_t n = e - s + 1;
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  if (copy == nullptr) return DIR_NOT_ENOUGH_MEMORY;
  std::memcpy(copy, path + s, n);
  copy[n] = '\0';

  // Where the walk starts: behind a root separator, a drive designator, or
  // the drive's root separator.
  std::size_t w = 0;
  if (IsSeparator(copy[0])) {
    w = 1;
  } else if (std::size_t q = AfterDriveColon(copy, n); q != 0) {
    while (IsSpace(copy[q])) ++q;
    w = IsSeparator(copy[q]) ? q + 1 : q;
    if (copy[w] == '\0') {
      CopyToCallerBuffer(copy, buffer, bufferLen);
      MemFree(copy);
      return DIR_EXISTS;
    }
  }

  // The end of every prefix this call created. A prefix is created only
  // after it was classified, and a prefix longer than kMaxPathLength fails
  // its classification, so every end lies within the set.
  std::bitset<kMaxPathLength + 1> created;
  int failure = 0;
  std::size_t m = w;
  for (std::size_t j = w;; ++j) {
    const char c = copy[j];
    if (c != '\0' && !IsSeparator(c)) continue;
    if (j == m) {
      failure = DIR_INVALID_PATH;
      break;
    }
    copy[j] = '\0';
    const int code = GetDirAttributes(copy);
    if (code == DIR_NOT_FOUND) {
      const int error = platform::MakeDir(copy);
      if (error != 0) {
        failure = error == platform::kErrAccess ? DIR_ACCESS_DENIED : DIR_INVALID_PATH;
        break;
      }
      created.set(j);
    } else if (code != DIR_EXISTS && code != DIR_READ_ONLY) {
      failure = code;
      break;
    }
    if (c == '\0') break;
    copy[j] = platform::kPathSeparator;
    m = j + 1;
  }

  if (failure != 0) {
    // Only what this call created is removed: a prefix at which the walk
    // went on without creating it (one that existed, or was reached through
    // "..") is never touched.
    RollBack(copy, created);
  } else {
    CopyToCallerBuffer(copy, buffer, bufferLen);
  }
  MemFree(copy);
  if (failure != 0) return failure;
  return created.any() ? DIR_CREATED : DIR_EXISTS;
}

}  // namespace q5::sys
