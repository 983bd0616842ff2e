// SPDX-License-Identifier: MIT
// Append-only files and standard output on Windows.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "frame/platform/platform.h"

namespace q5::platform {
namespace {
HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Writes everything, going on after a partial write; `written` counts what
// went out.
bool WriteFully(HANDLE handle, const void* data, std::size_t size, std::size_t& written) {
  const char* p = static_cast<const char*>(data);
  written = 0;
  while (written < size) {
    const std::size_t left = size - written;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(handle, p + written, chunk, &n, nullptr) || n == 0) return false;
    written += n;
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

bool OpenTarget(AppendTarget& target, const char* path) noexcept {
  CloseTarget(target);
  if (Q5_PLATFORM_FAULT(Call::kOpenForAppend)) return false;
  // Opened or created, never truncated, shared with nobody while it is open.
  // Reading tells whether the file ends with a line break, and writing (not
  // only appending) lets a short write be taken back; a file that allows
  // appending only is appended to without those.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  target.file = reinterpret_cast<FileHandle>(h);
  return true;
}

// Windows opens the file exclusively, so it is never kept between lines.
void EndLine(AppendTarget& target) noexcept { CloseTarget(target); }

void CloseTarget(AppendTarget& target) noexcept {
  if (target.file != kNoFile) CloseHandle(Handle(target.file));
  target = AppendTarget{};
}

AppendResult AppendLine(AppendTarget& target, const void* line, std::size_t size,
                        LineEnd*) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSeekToEnd)) return AppendResult::kSeekFailed;
  if (Q5_PLATFORM_FAULT(Call::kWriteAll)) return AppendResult::kWriteFailed;
  const HANDLE h = Handle(target.file);
  LARGE_INTEGER zero{}, start{};
  if (!SetFilePointerEx(h, zero, &start, FILE_END)) return AppendResult::kSeekFailed;
  // The file is the writer's alone while it is open: its last byte tells
  // whether a line break is needed first. Reading it leaves the file
  // pointer at the end again.
  bool needBreak = false;
  if (start.QuadPart > 0) {
    char last = '\n';
    DWORD read = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(start.QuadPart - 1);
    at.OffsetHigh = static_cast<DWORD>((start.QuadPart - 1) >> 32);
    needBreak = ReadFile(h, &last, 1, &read, &at) && read == 1 && last != '\n';
    SetFilePointerEx(h, zero, nullptr, FILE_END);
  }
  const bool part = Q5_PLATFORM_FAULT(Call::kWritePart);
  const DWORD injected = GetLastError();
  std::size_t written = 0;
  bool whole = !needBreak || WriteFully(h, "\r\n", 2, written);
  if (whole) {
    const std::size_t limit = part ? size / 2 : size;
    std::size_t lineWritten = 0;
    whole = WriteFully(h, line, limit, lineWritten) && !part;
    written += lineWritten;
  }
  if (whole) return AppendResult::kWritten;
  const DWORD error = part ? injected : GetLastError();
  LARGE_INTEGER now{};
  if (written > 0 && GetFileSizeEx(h, &now) &&
      now.QuadPart == start.QuadPart + static_cast<LONGLONG>(written) &&
      SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
    SetEndOfFile(h);
  }
  SetLastError(error);
  return AppendResult::kWriteFailed;
}

void WriteStdout(const void* data, std::size_t size) noexcept {
  // Past the runtime's text mode, which would turn "\r\n" into "\r\r\n".
  std::fflush(stdout);
  const intptr_t out = _get_osfhandle(_fileno(stdout));
  if (out == -1 || out == -2) return;
  std::size_t written = 0;
  WriteFully(reinterpret_cast<HANDLE>(out), data, size, written);
}

}  // namespace q5::platform
