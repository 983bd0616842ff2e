/* SPDX-License-Identifier: MIT */
// Helpers of the directory tests: a private directory T, paths written with
// {T} for it, and snapshots of what the directory holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "frame/platform/platform.h"
#include "support/temp_dir.h"

namespace q5test {

// Replaces {T} with root and every '|' with the platform's separator, the
// form in which the directory utilities deliver a tidied path.
inline std::string Expand(const std::string& pattern, const std::string& root) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 3, "{T}") == 0) {
      out += root;
      i += 2;
    } else {
      out += pattern[i] == '|' ? q5::platform::kPathSeparator : pattern[i];
    }
  }
  return out;
}

// Everything below a directory: relative paths, directories with a trailing '/'.
inline std::set<std::string> Snapshot(const std::filesystem::path& dir) {
  std::set<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    entries.insert(e.path().lexically_relative(dir).generic_string() +
                   (e.is_directory() ? "/" : ""));
  }
  return entries;
}

// A temporary directory T holding the directory a, the file a/keep, the
// empty directory pre and the file f.
class DirFixture {
 public:
  DirFixture() {
    std::filesystem::create_directories(dir_.path() / "a");
    std::filesystem::create_directories(dir_.path() / "pre");
    std::ofstream(dir_.path() / "a" / "keep") << "kept";
    std::ofstream(dir_.path() / "f") << "file";
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string T() const { return dir_.path().string(); }
  std::string operator()(const std::string& pattern) const { return Expand(pattern, T()); }
  std::set<std::string> Snapshot() const { return q5test::Snapshot(dir_.path()); }
  // Number of prefixes of T that a walk classifies before reaching T's entries.
  unsigned Prefixes() const {
    const auto rel = dir_.path().relative_path();
    return static_cast<unsigned>(std::distance(rel.begin(), rel.end()));
  }

 private:
  TempDir dir_;
};

// What a call added to and removed from the directory.
struct Change {
  std::set<std::string> added, removed;
};
inline Change Compare(const std::set<std::string>& before, const std::set<std::string>& after) {
  Change c;
  for (const auto& e : after) if (!before.count(e)) c.added.insert(e);
  for (const auto& e : before) if (!after.count(e)) c.removed.insert(e);
  return c;
}

}  // namespace q5test
