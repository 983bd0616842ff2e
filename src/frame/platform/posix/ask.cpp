// SPDX-License-Identifier: MIT
// The error beep, the yes/no question and the abnormal end on systems without
// a system message box. The question goes to the controlling terminal when
// there is one; otherwise the message goes to standard error and, on a
// graphical display, a dialog program asks it. The texts are written or
// passed as they are: never through a shell or a format.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/platform/platform.h"
#include "frame/platform/posix/write_fully.h"

extern char** environ;

namespace q5::platform {
namespace {

int OpenTerminal() noexcept { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool WriteText(int fd, const char* text) noexcept { return WriteFully(fd, text, std::strlen(text)); }

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads one line, up to its end even when it is long, so that nothing of it
// is taken for the answer to a later question. "y" and "yes" in any case,
// with blanks around, mean Yes; anything else, end of input and a read error
// included, means No.
Answer ReadAnswer(int fd) noexcept {
  char word[4];
  std::size_t length = 0;
  bool tooLong = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
    if (length == 0 && IsBlank(c)) continue;
    if (length < sizeof word) {
      word[length++] = Lower(c);
    } else {
      tooLong = tooLong || !IsBlank(c);
    }
  }
  while (length > 0 && IsBlank(word[length - 1])) --length;
  if (tooLong) return Answer::kNo;
  const bool yes =
      (length == 1 && word[0] == 'y') || (length == 3 && std::memcmp(word, "yes", 3) == 0);
  return yes ? Answer::kYes : Answer::kNo;
}

Answer AskOnTerminalFd(int fd, const char* caption, const char* text) noexcept {
  if (!WriteText(fd, "\n") || !WriteText(fd, caption) || !WriteText(fd, "\n") ||
      !WriteText(fd, text) || !WriteText(fd, " [y/n] ")) {
    return Answer::kNotAsked;
  }
  return ReadAnswer(fd);
}

void ShowOnStderr(const char* caption, const char* text) noexcept {
  if (WriteText(STDERR_FILENO, caption) && WriteText(STDERR_FILENO, "\n") &&
      WriteText(STDERR_FILENO, text)) {
    WriteText(STDERR_FILENO, "\n");
  }
}

bool HaveDisplay() noexcept {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The program's path in the first directory of PATH that holds it as an
// executable file. Empty and relative entries are skipped: the question must
// not start whatever lies in the current directory.
bool FindProgram(const char* name, char (&path)[PATH_MAX]) noexcept {
  const char* dirs = std::getenv("PATH");
  if (dirs == nullptr) dirs = "/usr/bin:/bin";
  const std::size_t nameLength = std::strlen(name);
  for (const char* dir = dirs;; ++dir) {
    const char* end = std::strchr(dir, ':');
    if (end == nullptr) end = dir + std::strlen(dir);
    const std::size_t dirLength = static_cast<std::size_t>(end - dir);
    if (dirLength > 0 && dir[0] == '/' && dirLength + 1 + nameLength < sizeof path) {
      std::memcpy(path, dir, dirLength);
      path[dirLength] = '/';
      std::memcpy(path + dirLength + 1, name, nameLength + 1);
      struct stat info;
      if (::stat(path, &info) == 0 && S_ISREG(info.st_mode) && ::access(path, X_OK) == 0) {
        return true;
      }
    }
    if (*end == '\0') return false;
    dir = end;
  }
}

// Starts the program without a shell, waits for it and reads its answer
// from the exit status; kNotAsked when it could not run or did not answer.
Answer RunDialog(const char* path, const char* const* argv, int yesStatus, int noStatus) noexcept {
  pid_t pid;
  if (::posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    return Answer::kNotAsked;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid || !WIFEXITED(status)) return Answer::kNotAsked;
  if (WEXITSTATUS(status) == yesStatus) return Answer::kYes;
  if (WEXITSTATUS(status) == noStatus) return Answer::kNo;
  return Answer::kNotAsked;
}

// The first dialog program found that answers. Their conventions:
// zenity --question and kdialog --yesno exit with 0 for Yes and 1 for No
// (both use other values for errors). xmessage exits with 1 on an error, so
// its buttons get values of their own.
Answer AskWithDialog(const char* caption, const char* text) noexcept {
  struct Dialog {
    const char* name;
    const char* argv[9];
    int yesStatus;
    int noStatus;
  };
  const Dialog dialogs[] = {
      {"zenity",
       {"zenity", "--question", "--no-markup", "--title", caption, "--text", text, nullptr},
       0,
       1},
      {"kdialog", {"kdialog", "--title", caption, "--yesno", text, nullptr}, 0, 1},
      {"xmessage",
       {"xmessage", "-title", caption, "-buttons", "Yes:101,No:102", "-center", text, nullptr},
       101,
       102},
  };
  char path[PATH_MAX];
  for (const Dialog& dialog : dialogs) {
    if (!FindProgram(dialog.name, path)) continue;
    const Answer answer = RunDialog(path, dialog.argv, dialog.yesStatus, dialog.noStatus);
    if (answer != Answer::kNotAsked) return answer;
  }
  return Answer::kNotAsked;
}

}  // namespace

void ErrorBeep() noexcept {
  const int tty = OpenTerminal();
  if (tty < 0) return;
  WriteText(tty, "\a");
  ::close(tty);
}

Answer AskYesNo(const char* caption, const char* text) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kAskYesNo)) return Answer::kNotAsked;
  const int tty = OpenTerminal();
  if (tty >= 0) {
    const Answer answer = AskOnTerminalFd(tty, caption, text);
    ::close(tty);
    if (answer != Answer::kNotAsked) return answer;
  }
  // Standard error first: a dialog that fails may not say so.
  ShowOnStderr(caption, text);
  return HaveDisplay() ? AskWithDialog(caption, text) : Answer::kNotAsked;
}

void AbortProcess() noexcept { std::abort(); }

#ifdef Q5UTIL_TESTING
Answer testing::AskOnTerminal(int fd, const char* caption, const char* text) noexcept {
  return AskOnTerminalFd(fd, caption, text);
}
#endif

}  // namespace q5::platform
