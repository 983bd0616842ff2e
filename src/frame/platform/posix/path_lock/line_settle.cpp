// SPDX-License-Identifier: MIT
// Settling the lines that a lock holder took and then died with, by the
// file's content.
//
// Before its write a holder records in each slot where its group starts and
// where the line goes. A program that appends without the lock can move the
// whole write further on (an appending write goes where the file ends), but
// it cannot split it: the group lies in the file as one run, at or after its
// planned start. So the settler looks for the group's first line from its
// planned place on; where it is found, every other line of the group has its
// place, and each line is judged by its bytes there:
//   - all of them there: written;
//   - the file ends inside them with exactly their first bytes: cut, and
//     completed with the rest, since nothing stands after it (or, should
//     that fail, the piece is taken back while the file still ends with it);
//   - otherwise: not reached, and queued again.
// Nothing that another program wrote is removed or changed. A file that
// this process cannot read is judged by its size alone, and a cut line of
// it stays cut and fails.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/alloc.h"
#include "frame/platform/platform.h"
#include "frame/platform/posix/append_lines.h"
#include "frame/platform/posix/path_lock/line_slots.h"
#include "frame/platform/posix/path_lock/lock_file.h"

namespace q5::platform {

using namespace slots;

namespace {

// How far past a group's planned start its first line is looked for: the
// bytes that other programs may have appended before the dead holder's
// write, while the lock stayed with it.
constexpr std::int64_t kSearchRoom = std::int64_t{4} << 20;

// A read-only descriptor of the target's file, opened afresh through
// /proc, since the log's own is open for appending only.
class FileReader {
 public:
  explicit FileReader(const AppendTarget& target) {
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(target.file));
    fd_ = open(self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd_ >= 0 && (fstat(fd_, &info) != 0 || static_cast<std::uint64_t>(info.st_ino) != target.inode)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileReader() {
    if (fd_ >= 0) close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool Open() const { return fd_ >= 0; }
  // Reads exactly `size` bytes at `at`.
  bool Read(std::int64_t at, char* out, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd_, out + done, size - done, static_cast<off_t>(at) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

std::int64_t SizeNow(const AppendTarget& target) {
  struct stat info {};
  if (fstat(static_cast<int>(target.file), &info) != 0) return -1;
  return info.st_size;
}

const char* LineOf(const Slot& slot) { return slot.text + kStampRoom - slot.stampLength; }
std::size_t LengthOf(const Slot& slot) { return slot.stampLength + slot.tailLength; }

enum class Found { kWhole, kCut, kNotReached, kUnknown };

// Where the group of `first` starts in the file: -1 when none of its lines
// reached it, -2 when the file could not be read.
std::int64_t FindGroup(const FileReader& file, std::int64_t size, const Slot& first) {
  const char* line = LineOf(first);
  const std::int64_t length = static_cast<std::int64_t>(LengthOf(first));
  const std::int64_t from = first.offset;
  const std::int64_t relative = first.offset - first.groupStart;
  if (from >= size) return -1;
  // The first line whole, from its planned place on.
  const std::int64_t to = std::min(size, from + kSearchRoom + length);
  const auto span = static_cast<std::size_t>(to - from);
  if (to - from >= length) {
    char* bytes = static_cast<char*>(MemAlloc(span));
    if (bytes == nullptr) return -2;
    std::int64_t at = -1;
    if (file.Read(from, bytes, span)) {
      const void* hit = memmem(bytes, span, line, static_cast<std::size_t>(length));
      if (hit != nullptr) at = from + (static_cast<const char*>(hit) - bytes);
    } else {
      at = -2;
    }
    MemFree(bytes);
    if (at != -1) return at < 0 ? at : at - relative;
  }
  // The first line cut at the file's end: the longest piece of it there
  // that begins a line, as every line of a group does.
  char tail[kSlotText + 1];
  const std::int64_t tailStart = std::max(from, size - length + 1);
  const std::int64_t readFrom = tailStart > 0 ? tailStart - 1 : 0;
  const auto read = static_cast<std::size_t>(size - readFrom);
  if (!file.Read(readFrom, tail, read)) return -2;
  for (std::int64_t at = tailStart; at < size; ++at) {
    const char* piece = tail + (at - readFrom);
    const auto pieceLength = static_cast<std::size_t>(size - at);
    if ((at == 0 || piece[-1] == '\n') && std::memcmp(piece, line, pieceLength) == 0) {
      return at - relative;
    }
  }
  return -1;
}

// The line of `slot` in a group that starts at `start`.
Found Judge(const FileReader& file, std::int64_t size, std::int64_t start, const Slot& slot) {
  const std::int64_t at = start + (slot.offset - slot.groupStart);
  const auto length = static_cast<std::int64_t>(LengthOf(slot));
  if (start < 0 || at >= size) return Found::kNotReached;
  const auto there = static_cast<std::size_t>(std::min(length, size - at));
  char bytes[kSlotText];
  if (!file.Read(at, bytes, there)) return Found::kUnknown;
  if (std::memcmp(bytes, LineOf(slot), there) != 0) return Found::kNotReached;
  return static_cast<std::int64_t>(there) == length ? Found::kWhole : Found::kCut;
}

// The same by the file's size alone, for a file that cannot be read.
Found JudgeBySize(std::int64_t size, const Slot& slot) {
  const std::int64_t end = slot.offset + static_cast<std::int64_t>(LengthOf(slot));
  if (end <= size) return Found::kWhole;
  return slot.offset >= size ? Found::kNotReached : Found::kUnknown;
}

// Completes a line cut at the file's end, at `at`, with its missing bytes;
// true when the line is whole: the rest landed right after the piece. When
// it did not (another program appended in between, or the write failed),
// what this call wrote is taken back while the file still ends with it, and
// the line is not whole.
bool Complete(AppendTarget& target, std::int64_t size, std::int64_t at, const Slot& slot) {
  if (SizeNow(target) != size) return false;
  const auto piece = static_cast<std::size_t>(size - at);
  const std::size_t rest = LengthOf(slot) - piece;
  std::int64_t end = -1;
  const long written = AppendBytes(target, LineOf(slot) + piece, rest, end);
  if (written <= 0 || end < written) return false;
  if (written == static_cast<long>(rest) && end - written == size) return true;
  CutBack(target, end, end - written);
  return false;
}

// Settles the claimed slots of one group (same planned start), in the order
// of their places.
std::uint64_t SettleGroup(LineQueue& q, AppendTarget& target, const int* group,
                          std::size_t count) {
  std::uint64_t wake = 0;
  const FileReader file(target);
  const std::int64_t size = SizeNow(target);
  const Slot& first = q.slots[group[0]];
  std::int64_t start = -1;
  bool byContent = file.Open() && size >= 0;
  if (byContent) {
    start = FindGroup(file, size, first);
    if (start == -2) byContent = false;
  }
  Found found[kSlots];
  for (std::size_t k = 0; k < count; ++k) {
    const Slot& slot = q.slots[group[k]];
    found[k] = byContent ? Judge(file, size, start, slot)
                         : (size >= 0 ? JudgeBySize(size, slot) : Found::kUnknown);
  }
  Q5_QUEUE_STEP(kSettleDecided);
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = static_cast<unsigned>(group[k]);
    Slot& slot = q.slots[i];
    bool sleeps = false;
    switch (found[k]) {
      case Found::kWhole:
        sleeps = Finish(slot, kSlotSettling, LineStatus::kWritten, 0);
        break;
      case Found::kNotReached:
        Requeue(q, i);
        break;
      case Found::kCut: {
        const std::int64_t at = start + (slot.offset - slot.groupStart);
        if (Complete(target, size, at, slot)) {
          Q5_QUEUE_STEP(kCompleted);
          sleeps = Finish(slot, kSlotSettling, LineStatus::kWritten, 0);
        } else {
          // The piece stays, with another program's bytes after it: the line
          // is written again, whole.
          Requeue(q, i);
        }
        break;
      }
      case Found::kUnknown:
        sleeps = Finish(slot, kSlotSettling, LineStatus::kWriteFailed, EIO);
        break;
    }
    if (sleeps) wake |= Bit(i);
  }
  return wake;
}

}  // namespace

std::uint64_t SettleOrphans(LineQueue& q, AppendTarget& target, LineEnd* end) noexcept {
  std::uint64_t hint = q.orphaned.load(std::memory_order_acquire);
  if (hint == 0 || target.file == kNoFile || !target.regular) return 0;
  int mine[kSlots];
  std::size_t count = 0;
  std::uint64_t wake = 0;
  for (; hint != 0; hint &= hint - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(hint));
    Slot& slot = q.slots[i];
    State s = slot.state.load(std::memory_order_acquire);
    if (StatusOf(s) != kSlotOrphaned) {
      q.orphaned.fetch_and(~Bit(i));
      continue;
    }
    // A first look at the file without claiming, so that the orphans of
    // other files are left as they are; the look is made again once
    // claimed, when the fields are the settler's. The claim is tried again
    // while the slot stays orphaned (its writer's mark or a nudge may
    // change its state meanwhile).
    if (std::atomic_ref<std::uint64_t>(slot.device).load(std::memory_order_relaxed) !=
            target.device ||
        std::atomic_ref<std::uint64_t>(slot.inode).load(std::memory_order_relaxed) !=
            target.inode ||
        !Move(slot, kSlotOrphaned, kSlotSettling)) {
      continue;
    }
    if (slot.device != target.device || slot.inode != target.inode) {
      Move(slot, kSlotSettling, kSlotOrphaned);
      continue;
    }
    if (slot.placed.load(std::memory_order_acquire) == 0) {
      // Never placed: the dead holder had not begun its write.
      Requeue(q, i);
      continue;
    }
    mine[count++] = static_cast<int>(i);
  }
  if (count != 0) {
    Q5_QUEUE_STEP(kSettleClaimed);
    std::sort(mine, mine + count, [&q](int a, int b) {
      const Slot& x = q.slots[a];
      const Slot& y = q.slots[b];
      return x.groupStart != y.groupStart ? x.groupStart < y.groupStart : x.offset < y.offset;
    });
    for (std::size_t k = 0; k < count;) {
      std::size_t n = 1;
      while (k + n < count && q.slots[mine[k + n]].groupStart == q.slots[mine[k]].groupStart) ++n;
      wake |= SettleGroup(q, target, mine + k, n);
      k += n;
    }
    // What the settling appended: the next write reads where the file ends.
    end->valid = 0;
    const std::int64_t size = SizeNow(target);
    if (size >= 0) target.size = size;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = static_cast<unsigned>(mine[k]);
    if (StatusOf(q.slots[i].state.load()) != kSlotOrphaned) q.orphaned.fetch_and(~Bit(i));
  }
  return wake;
}

}  // namespace q5::platform
