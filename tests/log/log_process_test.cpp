// SPDX-License-Identifier: MIT
// Several processes sharing one log file and its lock (Linux).
#include <gtest/gtest.h>

#ifdef Q5_LOG_CHILD

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

extern char** environ;

namespace {

using q5test::ReadFile;

// A running child, started directly or by the command `launcher` (the
// child program and its arguments appended); its standard input and output
// are pipes of the test.
class Child {
 public:
  explicit Child(std::vector<std::string> args, std::vector<std::string> launcher = {}) {
    args.insert(args.begin(), Q5_LOG_CHILD);
    args.insert(args.begin(), launcher.begin(), launcher.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    int in[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(out_);
    close(in_);
  }
  // The exit status, or -signal.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // Reads one line of the child's output.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Ends the child's input.
  void CloseInput() {
    close(in_);
    in_ = -1;
  }
  void Kill() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int in_ = -1;
};

TEST(LogProcesses, EightWritersLoseAndMixNothing) {
  q5test::TempDir dir;
  const std::string path = dir / "shared.log";
  constexpr int kProcesses = 8;
  constexpr int kLines = 2000;
  {
    std::vector<std::unique_ptr<Child>> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(std::make_unique<Child>(std::vector<std::string>{
          "write", path, "writer" + std::to_string(p), std::to_string(kLines)}));
    }
    for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  }
  const auto lines = q5test::SplitLines(ReadFile(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines));
  const std::regex format(
      R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})  (writer\d)      line         (\d+) (x+) end)");
  std::map<std::string, int> next;
  std::string previousStamp;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << line;
    const int number = std::stoi(m[3]);
    // Each writer's lines are all there, in its order, and whole.
    ASSERT_EQ(number, next[m[2]]++) << line;
    ASSERT_EQ(m[4].length(), 40 + number % 50) << line;
    ASSERT_LE(previousStamp, m[1].str()) << line;
    previousStamp = m[1];
  }
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kProcesses));
}

TEST(LogProcesses, CreatorsAndDestroyersShareOneLock) {
  // Handles come and go all the time, so the semaphore is often created
  // anew; a read-increment-write under the lock loses no increment only if
  // every handle always met the same semaphore.
  q5test::TempDir dir;
  const std::string path = dir / "count.log";
  const std::string counter = dir / "counter";
  constexpr int kProcesses = 6;
  constexpr int kRounds = 300;
  {
    std::vector<std::unique_ptr<Child>> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(std::make_unique<Child>(
          std::vector<std::string>{"count", path, counter, std::to_string(kRounds)}));
    }
    for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  }
  EXPECT_EQ(ReadFile(counter), std::to_string(kProcesses * kRounds));
}

// A holder killed between LogLock and LogUnlock: a handle that stayed open
// and a handle made afterwards both get the lock within their time-out; so
// does a fresh handle once every other is gone.
TEST(LogProcesses, KilledHolderPassesTheLockOn) {
  q5test::TempDir dir;
  const std::string path = dir / "killed.log";
  for (bool othersOpen : {true, false}) {
    SCOPED_TRACE(othersOpen ? "a handle stays open" : "no other handle");
    q5test::EventReceiver events;
    LogFile other = othersOpen ? LogCreate(path.c_str(), "other", 1000, LOG_TO_FILE, 0) : nullptr;
    Child holder({"hold", path});
    ASSERT_EQ(holder.ReadLine(), "locked");
    holder.Kill();
    EXPECT_EQ(holder.Wait(), -SIGKILL);
    if (othersOpen) {
      EXPECT_EQ(Log(other, nullptr, "after"), 1);
      LogFile late = LogCreate(path.c_str(), "late", 1000, LOG_TO_FILE, 0);
      EXPECT_EQ(LogLock(late), LOG_LOCK_TAKEN);
      EXPECT_NE(LogUnlock(other), 0);
      EXPECT_EQ(Log(late, nullptr, "after"), 1);
      LogDestroy(late);
      LogDestroy(other);
    }
    LogFile fresh = LogCreate(path.c_str(), "fresh", 1000, LOG_TO_FILE, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(LogLock(fresh), LOG_LOCK_TAKEN);
    EXPECT_NE(LogUnlock(fresh), 0);
    EXPECT_EQ(Log(fresh, nullptr, "written"), 1);
    LogDestroy(fresh);
    EXPECT_EQ(events.Take().size(), 0u);
  }
  EXPECT_EQ(ReadFile(path),
            "other        after\r\nlate         after\r\nfresh        written\r\n"
            "fresh        written\r\n");
}

// A holder killed inside its write: the next holder's line stands on a line
// of its own after the piece.
TEST(LogProcesses, KilledHoldersPieceStaysOnALineOfItsOwn) {
  q5test::TempDir dir;
  const std::string path = dir / "piece.log";
  LogFile log = LogCreate(path.c_str(), "next", 1000, LOG_TO_FILE, 0);
  ASSERT_NE(log, nullptr);
  Child holder({"hold", path});
  ASSERT_EQ(holder.ReadLine(), "locked");
  // What a writer killed inside its write leaves: part of a line.
  q5test::WriteTextFile(path, "holder       half a li");
  holder.Kill();
  EXPECT_EQ(holder.Wait(), -SIGKILL);
  EXPECT_EQ(Log(log, nullptr, "whole"), 1);
  LogDestroy(log);
  EXPECT_EQ(ReadFile(path), "holder       half a li\r\nnext         whole\r\n");
}

// Processes of one user in different process-id namespaces that share the
// lock directory (containers that share /dev/shm) cannot see each other in
// /proc. A holder in either namespace keeps the lock while it lives, and a
// waiter in the other takes it over within its time-out once the holder is
// killed. The other namespace comes from unshare, which needs root.
TEST(LogProcesses, HolderInAnotherPidNamespaceKeepsTheLockUntilKilled) {
  // The child runs as the first process of a new process-id namespace with
  // its own /proc, and is killed when unshare is.
  const std::vector<std::string> inside = {"unshare", "--pid", "--mount-proc", "--kill-child"};
  if (geteuid() != 0) GTEST_SKIP() << "unshare needs root";
  {
    Child probe({"try", "/dev/null", "0"}, inside);
    probe.CloseInput();
    if (probe.Wait() != 0) GTEST_SKIP() << "unshare is not allowed here";
  }
  q5test::TempDir dir;
  const std::string path = dir / "namespaces.log";
  struct Case {
    const char* name;
    bool holderInside;
  };
  const Case cases[] = {{"the holder in a namespace of its own", true},
                        {"the waiter in a namespace of its own", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child holder({"hold", path}, c.holderInside ? inside : std::vector<std::string>{});
    ASSERT_EQ(holder.ReadLine(), "locked");
    Child waiter({"try", path, "300"}, c.holderInside ? std::vector<std::string>{} : inside);
    for (int i = 0; i < 2; ++i) {
      waiter.WriteLine("lock");
      EXPECT_EQ(waiter.ReadLine(), "258") << i;
    }
    holder.Kill();
    EXPECT_EQ(holder.Wait(), -SIGKILL);
    waiter.WriteLine("lock");
    EXPECT_EQ(waiter.ReadLine(), "0");
    waiter.CloseInput();
    EXPECT_EQ(waiter.Wait(), 0);
  }
}

}  // namespace

#endif
