// SPDX-License-Identifier: MIT
// Append-only files and standard output on Windows.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Writes everything, going on after a partial write.
bool WriteFully(HANDLE handle, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}
}  // namespace

bool PathExists(const char* path) noexcept {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool CreateFileIfAbsent(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kCreateFile)) return false;
  // CREATE_NEW never opens, and so never empties, a file that exists.
  const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(h);
  return true;
}

FileHandle OpenForAppend(const char* path) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kOpenForAppend)) return kNoFile;
  // Opened or created, never truncated, shared with nobody while it is open.
  const HANDLE h =
      CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

bool SeekToEnd(FileHandle file) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSeekToEnd)) return false;
  LARGE_INTEGER zero{};
  return SetFilePointerEx(Handle(file), zero, nullptr, FILE_END) != FALSE;
}

bool WriteAll(FileHandle file, const void* data, std::size_t size) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kWriteAll)) return false;
  return WriteFully(Handle(file), data, size);
}

void CloseFile(FileHandle file) noexcept { CloseHandle(Handle(file)); }

void WriteStdout(const void* data, std::size_t size) noexcept {
  // Past the runtime's text mode, which would turn "\r\n" into "\r\r\n".
  std::fflush(stdout);
  const intptr_t out = _get_osfhandle(_fileno(stdout));
  if (out == -1 || out == -2) return;
  WriteFully(reinterpret_cast<HANDLE>(out), data, size);
}

}  // namespace q5::platform
