// SPDX-License-Identifier: MIT
// Append-only files and standard output on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
// Writes everything, going on after a partial write or an interruption.
bool WriteFully(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool PathExists(const char* path) noexcept {
  struct stat st {};
  return stat(path, &st) == 0;
}

bool CreateFileIfAbsent(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kCreateFile)) return false;
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST;
  close(fd);
  return true;
}

FileHandle OpenForAppend(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kOpenForAppend)) return kNoFile;
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

bool SeekToEnd(FileHandle) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSeekToEnd)) return false;
  // Opened with O_APPEND: every write goes to the end by itself.
  return true;
}

bool WriteAll(FileHandle file, const void* data, std::size_t size) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kWriteAll)) return false;
  return WriteFully(static_cast<int>(file), data, size);
}

void CloseFile(FileHandle file) noexcept { close(static_cast<int>(file)); }

void WriteStdout(const void* data, std::size_t size) noexcept {
  std::fflush(stdout);
  WriteFully(STDOUT_FILENO, data, size);
}

}  // namespace q5::platform
