/* SPDX-License-Identifier: MIT */
// The directory of the calling user's log locks: a directory of mode 0700
// owned by the effective user in the shared memory directory, where no other
// user can create, open or lock anything.
#pragma once

#include <cstddef>

namespace q5::platform {

// Room for the directory's path.
inline constexpr std::size_t kLockDirPathSize = 128;

// Opens the user's lock directory, creating it when the user has none, and
// writes its path to `path`. Every process of one user finds the same
// directory: its name is the first of one fixed sequence
// ("q5util-<uid>", "q5util-<uid>.1", ...) that is a directory of the user's
// own that nobody else may enter (mode 0700), and not a link; names that
// another user holds, or that fail that check, are passed over. Only when no
// name holds such a directory is one made, at the first free name. A
// descriptor of the directory, or -1 (errno set) when none can be had.
int OpenLockDir(char (&path)[kLockDirPathSize]) noexcept;

#ifdef Q5UTIL_TESTING
namespace testing {
// Puts the lock directories in `dir` in place of the shared memory
// directory (null: back there).
void SetLockBase(const char* dir) noexcept;
}  // namespace testing
#endif

}  // namespace q5::platform
