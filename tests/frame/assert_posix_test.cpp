// SPDX-License-Identifier: MIT
// The assertion's question on POSIX systems: on the controlling terminal, by
// a dialog program on a display, or not at all (the message on standard
// error). Each case runs the child program in a process of its own.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/assert_report.h"
#include "frame/platform/platform.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using q5::platform::Answer;
using Clock = std::chrono::steady_clock;

constexpr char kCaption[] = "Q5 Assertion Failed !!!";
// Bound on any one wait for a child, so that a fault fails instead of hanging.
constexpr auto kPatience = std::chrono::seconds(20);

std::string Message(const char* condition, std::int32_t line, const char* file) {
  char text[q5::kAssertTextSize];
  q5::FormatAssertText(text, condition, line, file);
  return text;
}

// ---- The question on a terminal ---------------------------------------------

TEST(AssertTerminal, PromptAndAnswers) {
  struct Case {
    std::string input;  // what the user types; without a newline, then end of input
    Answer answer;
  };
  const Case cases[] = {
      {"y\n", Answer::kYes},      {"Y\n", Answer::kYes},
      {"yes\n", Answer::kYes},    {"YeS\n", Answer::kYes},
      {"  y \t\n", Answer::kYes}, {"y\r", Answer::kYes},
      {"y", Answer::kYes},        {"n\n", Answer::kNo},
      {"no\n", Answer::kNo},      {"\n", Answer::kNo},
      {"", Answer::kNo},          {"yesterday\n", Answer::kNo},
      {"y y\n", Answer::kNo},     {"yes please\n", Answer::kNo},
      {"ja\n", Answer::kNo},       {"yep\n", Answer::kNo},
      {"yez\n", Answer::kNo},      {"ye\n", Answer::kNo},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    shutdown(fds[1], SHUT_WR);
    EXPECT_EQ(q5::platform::testing::AskOnTerminal(fds[0], kCaption, "the %s text"), c.answer)
        << "input \"" << c.input << "\"";
    close(fds[0]);
    char prompt[256] = {};
    const ssize_t n = read(fds[1], prompt, sizeof prompt - 1);
    EXPECT_EQ(std::string(prompt, n > 0 ? n : 0), "\nQ5 Assertion Failed !!!\nthe %s text [y/n] ");
    close(fds[1]);
  }
}

TEST(AssertTerminal, LongAnswerIsReadToItsEnd) {
  // The rest of a long line must not answer the next question.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string input = std::string(3000, 'y') + "\ny\n";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  shutdown(fds[1], SHUT_WR);
  EXPECT_EQ(q5::platform::testing::AskOnTerminal(fds[0], kCaption, "t"), Answer::kNo);
  EXPECT_EQ(q5::platform::testing::AskOnTerminal(fds[0], kCaption, "t"), Answer::kYes);
  EXPECT_EQ(q5::platform::testing::AskOnTerminal(fds[0], kCaption, "t"), Answer::kNo);  // end
  close(fds[0]);
  close(fds[1]);
}

// ---- Child processes ---------------------------------------------------------

// The parent's environment without the display and PATH variables, plus extra.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("PATH=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for the child, killing it when it takes too long.
int WaitChild(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return -1;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "child did not end";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

bool EndedByAbort(int status) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}
bool EndedNormally(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child on a new pseudo-terminal that is its controlling terminal and its
// standard input and output; the test plays the user at the other end.
class TerminalChild {
 public:
  explicit TerminalChild(std::vector<std::string> args) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char slave[128];
    if (ptsname_r(master_, slave, sizeof slave) != 0) return;
    std::vector<std::string> env = ChildEnvironment({"PATH=/usr/bin:/bin"});
    args.insert(args.begin(), Q5_ASSERT_CHILD);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(slave, O_RDWR);
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(120);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(121);
    }
  }
  ~TerminalChild() {
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads what the terminal shows until it holds `needle` `count` times (or
  // until the child closed it, for an empty needle). Carriage returns of the
  // terminal's line ends are dropped.
  bool ReadUntil(const std::string& needle, int count = 1) {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      if (!needle.empty() && Occurrences(needle) >= count) return true;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) < 0 || Clock::now() > deadline) return false;
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return needle.empty();  // EIO: the child closed the terminal
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') shown_ += buffer[i];
      }
    }
  }
  int Occurrences(const std::string& needle) const {
    int n = 0;
    for (auto at = shown_.find(needle); at != std::string::npos; at = shown_.find(needle, at + 1))
      ++n;
    return n;
  }
  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  int Wait() {
    ReadUntil("");
    return WaitChild(pid_);
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
};

const std::string kPrompt = " [y/n] ";

TEST(AssertTerminal, YesEndsTheProcessByAbort) {
  TerminalChild child({"p != 0", "42", "reader", "2"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil(kPrompt)) << child.shown();
  child.Type("y\n");
  EXPECT_TRUE(EndedByAbort(child.Wait())) << child.shown();
  const std::string& shown = child.shown();
  EXPECT_NE(shown.find("asking 1\n\a\nQ5 Assertion Failed !!!\n" + Message("p != 0", 42, "reader") +
                       kPrompt),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("returned"), std::string::npos) << shown;
}

TEST(AssertTerminal, NoReturnsAndTheNextReportAsksAgain) {
  TerminalChild child({"n < 100%", "-3", "%s.c", "2"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil(kPrompt)) << child.shown();
  child.Type("n\n");
  ASSERT_TRUE(child.ReadUntil(kPrompt, 2)) << child.shown();
  child.Type("\n");
  EXPECT_TRUE(EndedNormally(child.Wait())) << child.shown();
  const std::string question =
      "\a\nQ5 Assertion Failed !!!\n" + Message("n < 100%", -3, "%s.c") + kPrompt;
  EXPECT_NE(child.shown().find("asking 1\n" + question + "n\nreturned 1\nasking 2\n" + question +
                               "\nreturned 2\n"),
            std::string::npos)
      << child.shown();
}

// The child in a new session without a controlling terminal, its standard
// input empty, its standard output and error kept in files.
struct DetachedRun {
  int status = -1;
  std::string out;
  std::string err;
};

DetachedRun RunDetached(const q5test::TempDir& dir, std::vector<std::string> args,
                        const std::vector<std::string>& extraEnv) {
  DetachedRun run;
  std::vector<std::string> env = ChildEnvironment(extraEnv);
  args.insert(args.begin(), Q5_ASSERT_CHILD);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const std::string outPath = dir / "out";
  const std::string errPath = dir / "err";
  const std::string cwd = dir.path().string();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  if (pid < 0) return run;
  run.status = WaitChild(pid);
  run.out = q5test::ReadFile(outPath);
  run.err = q5test::ReadFile(errPath);
#ifdef Q5_CHILD_EMULATED
  // qemu-user reports a signal that ends the program on the program's
  // standard error; that line is the emulator's, not the child's.
  const std::string emulatorLine = "qemu: uncaught target signal";
  const size_t at = run.err.find(emulatorLine);
  if (at != std::string::npos && (at == 0 || run.err[at - 1] == '\n')) {
    const size_t end = run.err.find('\n', at);
    run.err.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
#endif
  return run;
}

TEST(AssertDetached, WithoutTerminalOrDisplayTheMessageGoesToStderr) {
  q5test::TempDir dir;
  const DetachedRun run = RunDetached(dir, {"p != 0", "42", "reader", "2"}, {"PATH=/usr/bin:/bin"});
  EXPECT_TRUE(EndedNormally(run.status)) << run.err;
  EXPECT_EQ(run.out, "asking 1\nreturned 1\nasking 2\nreturned 2\n");
  const std::string report = std::string(kCaption) + "\n" + Message("p != 0", 42, "reader") + "\n";
  EXPECT_EQ(run.err, report + report);
}

// Fake dialog programs on PATH: each records its arguments, one NUL after
// each, and exits with the status it was made with (a negative status: ends
// by that signal).
void MakeFakeDialog(const q5test::TempDir& dir, const std::string& name, int status) {
  const std::string path = dir / ("bin/" + name);
  std::filesystem::create_directories(dir.path() / "bin");
  std::ofstream script(path);
  script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (dir / name)
         << ".args'\n"
         << (status < 0 ? "kill -" + std::to_string(-status) + " $$\n"
                        : "exit " + std::to_string(status) + "\n");
  script.close();
  chmod(path.c_str(), 0700);
}

std::vector<std::string> RecordedArgs(const q5test::TempDir& dir, const std::string& name) {
  const std::string data = q5test::ReadFile(dir / (name + ".args"));
  std::vector<std::string> args;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t end = data.find('\0', at);
    if (end == std::string::npos) break;
    args.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

TEST(AssertDetached, DialogProgramGetsTheTextsAsPlainArguments) {
  // Shell syntax and format directives in the texts, none of them to act.
  const char* condition = "$(touch made-by-shell) `touch made-by-shell` ; \"q\" 'r' | %s %n \\";
  const char* file = "dir/$HOME/%d.c";
  const std::string text = Message(condition, -1, file);
  const std::vector<std::string> zenity = {"--question", "--no-markup", "--title",
                                           kCaption,     "--text",      text};
  const std::vector<std::string> kdialog = {"--title", kCaption, "--yesno", text};
  const std::vector<std::string> xmessage = {"-title",         kCaption,  "-buttons",
                                             "Yes:101,No:102", "-center", text};
  struct Fake {
    const char* name;
    int status;
  };
  struct Case {
    std::vector<Fake> fakes;  // the programs on PATH
    bool aborts;
  };
  const Case cases[] = {
      {{{"zenity", 0}}, true},
      {{{"zenity", 1}}, false},
      {{{"kdialog", 0}}, true},
      {{{"kdialog", 1}}, false},
      {{{"xmessage", 101}}, true},
      {{{"xmessage", 102}}, false},
      {{{"xmessage", 1}}, false},  // its error status, not a Yes
      {{{"xmessage", 0}}, false},
      {{{"zenity", -SIGKILL}}, false},  // a crash is no answer
      // The first program found asks; one that fails leaves it to the next.
      {{{"zenity", 1}, {"kdialog", 0}, {"xmessage", 101}}, false},
      {{{"zenity", 255}, {"kdialog", 254}, {"xmessage", 101}}, true},
  };
  for (const Case& c : cases) {
    q5test::TempDir dir;
    std::string label;
    for (const Fake& fake : c.fakes) {
      MakeFakeDialog(dir, fake.name, fake.status);
      label += std::string(fake.name) + " " + std::to_string(fake.status) + "; ";
    }
    const DetachedRun run =
        RunDetached(dir, {condition, "-1", file}, {"DISPLAY=:99", "PATH=" + (dir / "bin")});
    SCOPED_TRACE(label);
    if (c.aborts) {
      EXPECT_TRUE(EndedByAbort(run.status)) << run.status;
      EXPECT_EQ(run.out, "asking 1\n");
    } else {
      EXPECT_TRUE(EndedNormally(run.status)) << run.status;
      EXPECT_EQ(run.out, "asking 1\nreturned 1\n");
    }
    // Standard error has the message whatever the dialog did.
    EXPECT_EQ(run.err, std::string(kCaption) + "\n" + text + "\n");
    // Each program up to the one that answered saw exactly the texts.
    bool answered = false;
    for (const Fake& fake : c.fakes) {
      const std::vector<std::string> expected = std::string(fake.name) == "zenity"    ? zenity
                                                : std::string(fake.name) == "kdialog" ? kdialog
                                                                                      : xmessage;
      EXPECT_EQ(RecordedArgs(dir, fake.name), answered ? std::vector<std::string>{} : expected)
          << fake.name;
      const int yes = std::string(fake.name) == "xmessage" ? 101 : 0;
      const int no = std::string(fake.name) == "xmessage" ? 102 : 1;
      answered = answered || fake.status == yes || fake.status == no;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made-by-shell"));
  }
}

TEST(AssertDetached, DisplayWithoutDialogProgramOnlyWritesStderr) {
  q5test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "bin");
  // A relative PATH entry is never searched: a dialog there must not run.
  std::filesystem::create_directories(dir.path() / "rel");
  MakeFakeDialog(dir, "zenity", 0);
  std::filesystem::rename(dir.path() / "bin/zenity", dir.path() / "rel/zenity");
  const DetachedRun run =
      RunDetached(dir, {"p", "1", "f"}, {"DISPLAY=:99", "PATH=rel::" + (dir / "bin")});
  EXPECT_TRUE(EndedNormally(run.status));
  EXPECT_EQ(run.out, "asking 1\nreturned 1\n");
  EXPECT_EQ(run.err, std::string(kCaption) + "\n" + Message("p", 1, "f") + "\n");
  EXPECT_TRUE(RecordedArgs(dir, "zenity").empty());
}

}  // namespace

#endif  // _WIN32
