// SPDX-License-Identifier: MIT
// Append-only files and standard output on POSIX.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "frame/platform/platform.h"
#include "frame/platform/posix/append_lines.h"
#include "frame/platform/posix/system_path.h"
#include "frame/platform/posix/write_fully.h"
#include "frame/platform/posix/write_signals.h"

namespace q5::platform {
namespace {

// What a writer needs to know of an open file: its kind, identity and size.
struct FileState {
  bool regular;
  std::uint64_t device;
  std::uint64_t inode;
  off_t size;
};

// statx with only the fields needed, which a file system answers far faster
// than a full stat of a file it is appending to; fstatat where the kernel
// lacks statx. `path` is taken relative to `dir`; with AT_EMPTY_PATH and ""
// it is the open file `dir` itself.
bool StateOf(int dir, const char* path, int flags, FileState& state) {
  struct statx info {};
  if (statx(dir, path, flags, STATX_TYPE | STATX_INO | STATX_SIZE, &info) == 0) {
    state = FileState{S_ISREG(info.stx_mode),
                      (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor,
                      info.stx_ino, static_cast<off_t>(info.stx_size)};
    return true;
  }
  struct stat old {};
  if (errno != ENOSYS || fstatat(dir, path, &old, flags) != 0) return false;
  state = FileState{S_ISREG(old.st_mode), static_cast<std::uint64_t>(old.st_dev),
                    static_cast<std::uint64_t>(old.st_ino), old.st_size};
  return true;
}

// The same of an open file, and of the file that a path names.
bool StateOf(int fd, FileState& state) { return StateOf(fd, "", AT_EMPTY_PATH, state); }
bool StateAt(const char* path, FileState& state) { return StateOf(AT_FDCWD, path, 0, state); }

// True unless the regular file `fd` (as `state` describes it) is known to
// end with something else than '\n'. It is read through a descriptor of its
// own, since the log's is opened for writing only.
bool EndsWithLineBreak(int fd, const FileState& state) {
  char self[40];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int reader = open(self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reader < 0) return true;
  char last = '\n';
  FileState same{};
  if (StateOf(reader, same) && same.device == state.device && same.inode == state.inode &&
      pread(reader, &last, 1, state.size - 1) != 1) {
    last = '\n';
  }
  close(reader);
  return last == '\n';
}

bool IsRecordedEnd(const LineEnd* end, const FileState& state) {
  return end != nullptr && end->valid != 0 && end->device == state.device &&
         end->inode == state.inode && end->size == state.size;
}

// One appending write of the parts; with `limit`, of no more than that many
// of their bytes.
ssize_t WriteParts(int fd, iovec* parts, int count, std::size_t limit) {
  std::size_t left = limit;
  for (int i = 0; i < count; ++i) {
    if (parts[i].iov_len > left) parts[i].iov_len = left;
    left -= parts[i].iov_len;
  }
  ssize_t n;
  do {
    // One part, the common case, goes through the cheaper plain write.
    n = count == 1 ? write(fd, parts[0].iov_base, parts[0].iov_len) : writev(fd, parts, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

#ifdef Q5UTIL_TESTING
thread_local void (*tBeforeTakeBack)() = nullptr;
#endif

// After a short appending write of `written` bytes: cut the file back to
// its first `kept` of them when those bytes are still its end. An appending
// write leaves the descriptor's offset where its bytes end, wherever other
// programs' appends put them. Bytes that another program appended after
// them stay, and so do the writer's before those: the next line then starts
// on a line of its own.
void TakeBack(int fd, const FileState& before, ssize_t written, std::size_t kept) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
#ifdef Q5UTIL_TESTING
  if (tBeforeTakeBack != nullptr) tBeforeTakeBack();
#endif
  FileState now{};
  if (end >= written && StateOf(fd, now) && now.inode == before.inode && now.size == end) {
    while (ftruncate(fd, end - written + static_cast<off_t>(kept)) != 0 && errno == EINTR) {
    }
  }
}

// Sets the target. Its file's identity is stored atomically: threads of
// the handle read it without the lock to tell whether they may hand their
// line over (KeptFileOf).
void SetTarget(AppendTarget& target, const AppendTarget& to) {
  std::atomic_ref<FileHandle>(target.file).store(to.file, std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t>(target.device).store(to.device, std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t>(target.inode).store(to.inode, std::memory_order_relaxed);
  target.size = to.size;
  target.regular = to.regular;
}

}  // namespace

KeptFile KeptFileOf(AppendTarget& target) noexcept {
  return KeptFile{std::atomic_ref<FileHandle>(target.file).load(std::memory_order_relaxed),
                  std::atomic_ref<std::uint64_t>(target.device).load(std::memory_order_relaxed),
                  std::atomic_ref<std::uint64_t>(target.inode).load(std::memory_order_relaxed)};
}

bool PathExists(const char* path) noexcept {
  const SystemPath p(path);
  struct stat st {};
  return p.get() != nullptr && stat(p.get(), &st) == 0;
}

bool CreateFileIfAbsent(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kCreateFile)) return false;
  const SystemPath p(path);
  if (p.get() == nullptr) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int fd = open(p.get(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST;
  close(fd);
  return true;
}

bool OpenTarget(AppendTarget& target, const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kOpenForAppend)) {
    CloseTarget(target);
    return false;
  }
  const SystemPath p(path);
  if (p.get() == nullptr) {
    CloseTarget(target);
    errno = ENAMETOOLONG;
    return false;
  }
  // A kept file serves while the path still names it: renamed, removed or
  // replaced, it gives way to the file at the path.
  if (target.file != kNoFile) {
    FileState now{};
    if (StateAt(p.get(), now) && now.device == target.device && now.inode == target.inode) {
      target.size = now.size;
      return true;
    }
    CloseTarget(target);
  }
  // Without blocking: a named pipe without a reader fails at once (ENXIO),
  // and a full pipe later refuses the line rather than stall the lock.
  int fd;
  do {
    fd = open(p.get(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  FileState state{};
  if (!StateOf(fd, state)) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  SetTarget(target, AppendTarget{fd, state.device, state.inode, state.size, state.regular});
  return true;
}

void EndLine(AppendTarget& target) noexcept {
  // A pipe or a device is not kept: its reader sees the end of each line's
  // writer as before.
  if (!target.regular) CloseTarget(target);
}

void CloseTarget(AppendTarget& target) noexcept {
  if (target.file != kNoFile) close(static_cast<int>(target.file));
  SetTarget(target, AppendTarget{});
}

bool NeedsLineBreak(const AppendTarget& target, const LineEnd* end) noexcept {
  const FileState info{target.regular, target.device, target.inode, static_cast<off_t>(target.size)};
  return info.regular && info.size > 0 && !IsRecordedEnd(end, info) &&
         !EndsWithLineBreak(static_cast<int>(target.file), info);
}

AppendResult AppendLines(AppendTarget& target, const LinePart* lines, std::size_t count,
                         LineEnd* end, bool needBreak, std::size_t& whole) noexcept {
  whole = 0;
  if (Q5_PLATFORM_FAULT(Call::kWriteAll)) return AppendResult::kWriteFailed;
  const int fd = static_cast<int>(target.file);
  const FileState info{target.regular, target.device, target.inode, static_cast<off_t>(target.size)};
  const bool regular = info.regular;
  if (end != nullptr) end->valid = 0;

  static const char kBreak[] = "\r\n";
  iovec parts[kMaxAppendLines + 1];
  int used = 0;
  std::size_t total = 0;
  if (needBreak) {
    parts[used++] = {const_cast<char*>(kBreak), 2};
    total = 2;
  }
  for (std::size_t i = 0; i < count; ++i) {
    parts[used++] = {const_cast<void*>(lines[i].data), lines[i].size};
    total += lines[i].size;
  }

  const bool part = Q5_PLATFORM_FAULT(Call::kWritePart);
  int error = errno;
  ssize_t written;
  {
    // Pipes and sockets raise SIGPIPE when their reader has gone; a file
    // that reaches the process's size limit raises SIGXFSZ. Either failure
    // is the line's, not the end of the process.
    const WriteSignalGuard guard(!regular, regular && FileSizeLimited(target));
    written = WriteParts(fd, parts, used, part ? total / 2 : total);
    if (!part) error = written < 0 ? errno : ENOSPC;
  }
  if (!part && written == static_cast<ssize_t>(total)) {
    whole = count;
    target.size = info.size + static_cast<off_t>(total);
    if (end != nullptr && regular) *end = LineEnd{info.device, info.inode, target.size, 1};
    return AppendResult::kWritten;
  }
  if (written > 0) {
    // The lines that got in whole stay. The piece of the next one is taken
    // back from a regular file; what went out to a pipe or a device stays
    // out.
    std::size_t kept = needBreak ? 2 : 0;
    while (whole < count && kept + lines[whole].size <= static_cast<std::size_t>(written)) {
      kept += lines[whole++].size;
    }
    if (whole == 0) kept = 0;
    if (regular && kept < static_cast<std::size_t>(written)) TakeBack(fd, info, written, kept);
  }
  errno = error;
  return AppendResult::kWriteFailed;
}

long AppendBytes(AppendTarget& target, const void* data, std::size_t size,
                 std::int64_t& end) noexcept {
  iovec part{const_cast<void*>(data), size};
  const WriteSignalGuard guard(!target.regular, target.regular && FileSizeLimited(target));
  const int fd = static_cast<int>(target.file);
  const ssize_t written = WriteParts(fd, &part, 1, size);
  end = written > 0 ? static_cast<std::int64_t>(lseek(fd, 0, SEEK_CUR)) : -1;
  return static_cast<long>(written);
}

bool CutBack(AppendTarget& target, std::int64_t expected, std::int64_t to) noexcept {
  const int fd = static_cast<int>(target.file);
  FileState now{};
  if (!target.regular || !StateOf(fd, now) || now.inode != target.inode || now.size != expected) {
    return false;
  }
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(to));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  target.size = to;
  return true;
}

AppendResult AppendLine(AppendTarget& target, const void* line, std::size_t size,
                        LineEnd* end) noexcept {
  const LinePart one{line, size};
  std::size_t whole = 0;
  return AppendLines(target, &one, 1, end, NeedsLineBreak(target, end), whole);
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetBeforeTakeBack(void (*hook)()) noexcept { tBeforeTakeBack = hook; }
}  // namespace testing
#endif

void WriteStdout(const void* data, std::size_t size) noexcept {
  std::fflush(stdout);
  const WriteSignalGuard guard(true, FileSizeLimited());
  WriteFully(STDOUT_FILENO, data, size);
}

}  // namespace q5::platform
