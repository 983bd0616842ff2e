/* SPDX-License-Identifier: MIT */
// Several lines appended in one write, for a lock holder that writes the
// lines of other writers with its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform/platform.h"

namespace q5::platform {

inline constexpr std::size_t kMaxAppendLines = 65;

struct LinePart {
  const void* data;
  std::size_t size;
};

// The identity of the file that a target keeps open, read without the
// lock: another thread of the same handle may change it meanwhile.
struct KeptFile {
  FileHandle file;
  std::uint64_t device;
  std::uint64_t inode;
};
KeptFile KeptFileOf(AppendTarget& target) noexcept;

// Arms the guard of SIGXFSZ for a write to a regular file and writes the
// bytes in one appending write, as AppendLines does; the count written, or
// -1 with errno set. `end` gets the offset at which the written bytes end
// (-1 when none were written).
long AppendBytes(AppendTarget& target, const void* data, std::size_t size,
                 std::int64_t& end) noexcept;

// True when the open target is a regular file that is not known to end with
// a line break: AppendLine then puts "\r\n" before its line.
bool NeedsLineBreak(const AppendTarget& target, const LineEnd* end) noexcept;

// AppendLine for at most kMaxAppendLines lines, in one appending write:
// "\r\n" first when `needBreak`, as NeedsLineBreak told; after a short
// write the lines that reached the file whole stay and the piece of the
// next is taken back. `whole` tells how many lines, from the first, are in
// the file whole; kWritten when all are.
AppendResult AppendLines(AppendTarget& target, const LinePart* lines, std::size_t count,
                         LineEnd* end, bool needBreak, std::size_t& whole) noexcept;

// Cuts the open regular file back to `to` bytes, but only while it still
// has `expected` bytes; true when cut.
bool CutBack(AppendTarget& target, std::int64_t expected, std::int64_t to) noexcept;

}  // namespace q5::platform
