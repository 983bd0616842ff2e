// SPDX-License-Identifier: MIT
#include "sys/dir_utils.h"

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

// The trimmed text of a path, without its dropped trailing separator:
// path[begin, begin + length). False for an empty or blank path.
bool Trim(const char* path, std::size_t& begin, std::size_t& length) {
  std::size_t first = 0;
  while (IsSpace(path[first])) ++first;
  if (path[first] == '\0') return false;
  std::size_t last = first + std::strlen(path + first) - 1;
  while (IsSpace(path[last])) --last;
  // One trailing separator goes, unless it is the root of a bare drive.
  if (last > first && IsSeparator(path[last]) && !IsBareDrive(path + first, last - first)) --last;
  begin = first;
  length = last - first + 1;
  return true;
}

// Where the walk starts in the working copy: behind a root separator, a
// drive designator, or the drive's root separator.
std::size_t WalkStart(const char* copy, std::size_t length) {
  if (IsSeparator(copy[0])) return 1;
  std::size_t afterColon = AfterDriveColon(copy, length);
  if (afterColon == 0) return 0;
  while (IsSpace(copy[afterColon])) ++afterColon;
  return IsSeparator(copy[afterColon]) ? afterColon + 1 : afterColon;
}

// Walks the components of copy from start, creating each missing directory,
// and turns every separator behind a component into the platform's. Returns
// 0 when the whole path exists, else the failure code; copy is then cut at
// the failing component.
int Walk(char* copy, std::size_t start, platform::DirChain& chain) {
  std::size_t component = start;
  for (std::size_t end = start;; ++end) {
    const char c = copy[end];
    if (c != '\0' && !IsSeparator(c)) continue;
    if (end == component) return DIR_INVALID_PATH;  // an empty component
    // Every prefix is classified as GetDirAttributes would: first its length.
    if (end > kMaxPathLength) return DIR_PATH_TOO_LONG;
    copy[end] = '\0';
    const bool last = c == '\0';
    switch (chain.Lookup(copy, component)) {
      case platform::DirChain::Found::kDirectory:
        break;
      case platform::DirChain::Found::kMissing:
      case platform::DirChain::Found::kOther:  // classified as not found, like ENOENT
        if (const int error = chain.Create(copy, component, last); error != 0) {
          return platform::CauseOf(error) == platform::ErrorCause::kAccess ? DIR_ACCESS_DENIED
                                                                           : DIR_INVALID_PATH;
        }
        break;
      case platform::DirChain::Found::kNotDirectory:
        return DIR_NOT_A_DIRECTORY;
      case platform::DirChain::Found::kDenied:
      case platform::DirChain::Found::kUnreadable:
        return DIR_ACCESS_DENIED;
    }
    if (last) return 0;
    copy[end] = platform::kPathSeparator;
    component = end + 1;
  }
}

}  // namespace

int GetDirAttributes(const char* path) noexcept {
  if (path == nullptr) return DIR_INVALID_PATH;
  std::size_t length = 0;
  while (length <= kMaxPathLength && path[length] != '\0') ++length;
  if (length > kMaxPathLength) return DIR_PATH_TOO_LONG;

  const int error = platform::TestPath(path);
  if (error != 0) {
    return platform::CauseOf(error) == platform::ErrorCause::kAccess ? DIR_ACCESS_DENIED
                                                                     : DIR_NOT_FOUND;
  }
  const std::uint32_t attributes = platform::PathAttributes(path);
  if (attributes == platform::kAttrInvalid) return DIR_ACCESS_DENIED;
  if ((attributes & platform::kAttrDirectory) == 0) return DIR_NOT_A_DIRECTORY;
  if ((attributes & (platform::kAttrReadOnly | platform::kAttrSystem)) != 0) return DIR_READ_ONLY;
  return DIR_EXISTS;
}

int CreateDir(const char* path, char* buffer, std::uint32_t bufferLen) noexcept {
  if (buffer != nullptr && bufferLen > 0) buffer[0] = '\0';
  if (path == nullptr) return DIR_INVALID_PATH;
  std::size_t begin = 0, length = 0;
  if (!Trim(path, begin, length)) return DIR_INVALID_PATH;

  char* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy == nullptr) return DIR_NOT_ENOUGH_MEMORY;
  std::memcpy(copy, path + begin, length);
  copy[length] = '\0';

  const std::size_t start = WalkStart(copy, length);
  int code = DIR_EXISTS;
  if (copy[start] == '\0' && start > 0 && !IsSeparator(copy[0])) {
    // A bare drive designator, with or without its root: nothing to examine.
    CopyToCallerBuffer(copy, buffer, bufferLen);
  } else {
    platform::DirChain chain;
    if (const int failure = Walk(copy, start, chain); failure != 0) {
      // Only what this call created is removed, and only while it is still
      // the directory that was created.
      chain.RemoveCreated(copy);
      code = failure;
    } else {
      CopyToCallerBuffer(copy, buffer, bufferLen);
      code = chain.CreatedAny() ? DIR_CREATED : DIR_EXISTS;
    }
  }
  MemFree(copy);
  return code;
}

}  // namespace q5::sys
