/* SPDX-License-Identifier: MIT */
// Directory utilities: classifying what a path names, and creating a whole
// chain of directories that undoes its own work when it fails part of the way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q5::sys {

// Longest path text that is handed to the file system.
inline constexpr std::size_t kMaxPathLength = 260;

// DIR_NOT_FOUND, DIR_ACCESS_DENIED, DIR_NOT_A_DIRECTORY, DIR_READ_ONLY or
// DIR_EXISTS for what path names; DIR_PATH_TOO_LONG for a text longer than
// kMaxPathLength (the file system is not asked); DIR_INVALID_PATH for null.
int GetDirAttributes(const char* path) noexcept;

// Creates every missing directory along path, outermost first. On success
// (DIR_CREATED, DIR_EXISTS) the tidied path goes to buffer by the
// caller-buffer rule; otherwise buffer holds an empty text, and every
// directory this call created has been removed again, deepest first.
int CreateDir(const char* path, char* buffer, std::uint32_t bufferLen) noexcept;

}  // namespace q5::sys
