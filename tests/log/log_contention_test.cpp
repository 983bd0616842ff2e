// SPDX-License-Identifier: MIT
// Many writers of one log path at once (POSIX): forked processes, each with
// writer threads, append numbered lines of distinct texts while they wait for
// each other's turns. Whatever happens meanwhile (copies to the console, the
// same relative name in other directories, a file renamed away, writers that
// give up waiting, a file that cannot grow), each line whose Log returned 1
// is in the file whole and exactly once, in its writer's call order, and no
// other line is.
//
// A writer goes on for a set time, and longer until it has written a least
// number of lines, so that in slow runs (valgrind, ThreadSanitizer) the
// writers still meet each other.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using q5test::Column;
using q5test::ReadFile;
using q5test::Shared;
using Texts = std::vector<std::string>;

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr auto kDuration = 300ms;  // writers go on this long after their least lines
constexpr int kLeastLines = 30;
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes the checking of every line cost a tenth of a
// millisecond: fewer lines.
constexpr int kMaxLines = 400;
#else
constexpr int kMaxLines = 1500;
#endif
constexpr auto kChildLimit = 120s;  // a child that has not ended by then hangs

// How a writer's handle is made, and the label column of its lines.
struct Kind {
  const char* label;
  uint32_t flags;
  int32_t stamp;
  uint32_t timeOut;
};

// What a writer did, in memory shared with the test: the calls it made and
// each one's result.
struct Tally {
  int calls;
  signed char result[kMaxLines];
};

std::string App(int id) { return "app" + std::to_string(id); }

// The text of line `seq` of writer `id`: both numbers, a payload whose length
// and bytes follow from them (some lines longer than 2048 characters), and an
// end mark.
std::string Text(int id, int seq) {
  const int length = seq % 41 == 7 ? 2500 + (seq * 31 + id) % 1000 : (seq * 13 + id * 7) % 120;
  std::string payload(static_cast<std::size_t>(length), ' ');
  for (int i = 0; i < length; ++i) {
    payload[static_cast<std::size_t>(i)] = static_cast<char>('a' + (id + seq + i) % 26);
  }
  return "w" + std::to_string(id) + ":" + std::to_string(seq) + " " + payload + " end";
}

// Line `seq` of writer `id` without its time stamp and line break.
std::string Tail(int id, const Kind& kind, int seq) {
  return Column(App(id)) + Column(kind.label) + Text(id, seq);
}

// The handle of writer `id`.
LogFile MakeHandle(const char* path, int id, const Kind& kind) {
  return LogCreate(path, App(id).c_str(), kind.timeOut, kind.flags, kind.stamp);
}

// Writes lines 0, 1, ... of writer `id` through its handle: at least
// `least`, then more until the deadline, at most kMaxLines; notes each
// call's result. Destroys the handle.
void WriteLinesThrough(LogFile log, int id, const Kind& kind, Tally& tally, int least,
                       Clock::time_point deadline) {
  for (int seq = 0; seq < kMaxLines && (seq < least || Clock::now() < deadline); ++seq) {
    tally.result[seq] = static_cast<signed char>(Log(log, kind.label, Text(id, seq).c_str()));
    tally.calls = seq + 1;
  }
  LogDestroy(log);
}

// The same through a new handle; false when it cannot be made.
bool WriteLines(const char* path, int id, const Kind& kind, Tally& tally, int least,
                Clock::time_point deadline) {
  LogFile log = MakeHandle(path, id, kind);
  if (log == nullptr) return false;
  WriteLinesThrough(log, id, kind, tally, least, deadline);
  return true;
}

// Children with writer threads: child p runs writers p * threads to
// p * threads + threads - 1, each in a thread of its own, after setup(p).
// A child's result is setup's when that is not 0, else the number of
// writers whose body returned false.
class WriterProcesses {
 public:
  WriterProcesses(int processes, int threads, const std::function<int(int)>& setup,
                  const std::function<bool(int)>& body) {
    for (int p = 0; p < processes; ++p) {
      children_.push_back(std::make_unique<q5test::ChildProcess>([&, p] {
        if (const int code = setup(p)) return code;
        std::atomic<int> failed{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
          writers.emplace_back([&, t] {
            if (!body(p * threads + t)) failed.fetch_add(1);
          });
        }
        for (std::thread& w : writers) w.join();
        return failed.load();
      }));
    }
  }
  // Waits for every child; each must end with 0.
  void Finish() {
    for (std::size_t p = 0; p < children_.size(); ++p) {
      EXPECT_EQ(children_[p]->Wait(kChildLimit), 0)
          << "writer process " << p << " (100 and up: its setup failed; else how many of its "
          << "writers could not make their handle)";
    }
    children_.clear();
  }

 private:
  std::vector<std::unique_ptr<q5test::ChildProcess>> children_;
};

int NoSetup(int) { return 0; }

// A whole line of one of the writers, as found in a file.
struct Found {
  int id;
  int seq;
  std::string line;  // without its "\r\n"
};

// Tells the writer and line number of `line`; false unless it is exactly
// that line of that writer (time stamp present exactly for stamped kinds,
// of the stamp's shape).
bool Identify(const std::string& line, const std::vector<Kind>& kinds, Found& found) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddd  ";
  std::size_t at = 0;
  if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
    if (line.size() < 25) return false;
    for (std::size_t i = 0; i < 25; ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    at = 25;
  }
  int id = -1;
  if (std::sscanf(line.c_str() + at, "app%d", &id) != 1 || id < 0 ||
      id >= static_cast<int>(kinds.size())) {
    return false;
  }
  const Kind& kind = kinds[static_cast<std::size_t>(id)];
  if ((kind.stamp == 1) != (at == 25)) return false;
  const std::size_t textAt = at + Column(App(id)).size() + Column(kind.label).size();
  int seq = -1;
  if (textAt >= line.size() || std::sscanf(line.c_str() + textAt, "w%*d:%d", &seq) != 1 ||
      seq < 0 || line.compare(at, std::string::npos, Tail(id, kind, seq)) != 0) {
    return false;
  }
  found = Found{id, seq, line};
  return true;
}

// The lines of a file's content in file order; any piece that is not a whole
// line of a writer fails the test.
std::vector<Found> WholeLines(const std::string& content, const std::vector<Kind>& kinds,
                              const std::string& where) {
  std::vector<Found> lines;
  const Texts pieces = q5test::SplitLines(content);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Found found{};
    if (Identify(pieces[i], kinds, found)) {
      lines.push_back(found);
    } else {
      ADD_FAILURE() << where << ", line " << i << " is no whole line of a writer: "
                    << pieces[i].substr(0, 160);
    }
  }
  return lines;
}

// The lines of writer `id` found, against those that belong there: every
// call that returned 1 exactly once, in call order, and nothing else (or
// nothing at all, when the writer's lines belong elsewhere).
void ExpectTheLinesOf(int id, const std::vector<Found>& lines, const Tally& tally, bool belongs,
                      const std::string& where) {
  std::vector<int> found;
  for (const Found& f : lines) {
    if (f.id == id) found.push_back(f.seq);
  }
  std::vector<int> expected;
  for (int seq = 0; belongs && seq < tally.calls; ++seq) {
    if (tally.result[seq] == 1) expected.push_back(seq);
  }
  if (found == expected) return;
  std::map<int, int> times;
  for (int seq : found) ++times[seq];
  std::string problems;
  int shown = 0;
  for (int seq = 0; seq < tally.calls; ++seq) times.emplace(seq, 0);
  for (const auto& [seq, n] : times) {
    if (shown == 8) break;
    const bool wanted = belongs && seq < tally.calls && tally.result[seq] == 1;
    if (n == (wanted ? 1 : 0)) continue;
    ++shown;
    problems += "\n  line " + std::to_string(seq) + ": " +
                (n == 0 ? "missing" : n == 1 ? "present" : "there " + std::to_string(n) + " times");
    if (!belongs) {
      problems += ", not for this file";
    } else if (seq >= tally.calls) {
      problems += ", never logged";
    } else {
      problems += ", its Log returned " + std::to_string(tally.result[seq]);
    }
  }
  if (shown == 0) {
    const auto diff = std::mismatch(found.begin(), found.end(), expected.begin(), expected.end());
    problems = "\n  out of order from position " + std::to_string(diff.first - found.begin()) +
               ": found line " + (diff.first != found.end() ? std::to_string(*diff.first) : "-") +
               " where line " +
               (diff.second != expected.end() ? std::to_string(*diff.second) : "-") +
               " was due";
  }
  ADD_FAILURE() << where << ", writer " << id << " (" << tally.calls << " calls): " << found.size()
                << " lines found, " << expected.size() << " expected" << problems;
}

// Every call of the writer returned 1.
void ExpectAllWritten(int id, const Tally& tally) {
  for (int seq = 0; seq < tally.calls; ++seq) {
    if (tally.result[seq] != 1) {
      ADD_FAILURE() << "writer " << id << ": Log of line " << seq << " returned "
                    << static_cast<int>(tally.result[seq]);
      return;
    }
  }
}

// The time stamps of the stamped lines never go back in the order of the
// lines (all writers share one time zone).
void ExpectStampsInOrder(const std::vector<Found>& lines, const std::vector<Kind>& kinds,
                         const std::string& where) {
  std::string previous;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (kinds[static_cast<std::size_t>(lines[i].id)].stamp != 1) continue;
    const std::string stamp = lines[i].line.substr(0, 23);
    if (stamp < previous) {
      ADD_FAILURE() << where << ", line " << i << " is stamped before the stamped line above it ("
                    << previous << "): " << lines[i].line.substr(0, 60);
      return;
    }
    previous = stamp;
  }
}

// File writers that wait without limit, with and without time stamp in turn.
std::vector<Kind> StampedAndPlain(int writers) {
  std::vector<Kind> kinds;
  for (int id = 0; id < writers; ++id) {
    kinds.push_back(id % 2 == 0 ? Kind{"stamped", LOG_TO_FILE, 1, kForever}
                                : Kind{"plain", LOG_TO_FILE, 0, kForever});
  }
  return kinds;
}

class LogContention : public ::testing::Test {
 protected:
  q5test::TempDir dir_;
  // Also receives the reports of the children, which inherit its sockets.
  q5test::EventReceiver events_;
};

// 8 processes of 2 writer threads each, handles with and without time stamp,
// some copying their lines to the console (a file per process), some
// writing to the console only.
TEST_F(LogContention, ManyWritersOneFile) {
  const std::string path = dir_ / "many.log";
  enum { kStamped, kPlain, kConsole, kConsolePlain, kConsoleOnly };
  const Kind kindsOf[] = {
      {"stamped", LOG_TO_FILE, 1, kForever},
      {"plain", LOG_TO_FILE, 0, kForever},
      {"console", LOG_TO_FILE | LOG_TO_CONSOLE, 1, 10000},
      {"console-plain", LOG_TO_FILE | LOG_TO_CONSOLE, 0, 10000},
      // Takes its turn for the stamp, but its lines are not for the file.
      {"console-only", LOG_TO_CONSOLE, 1, 10000},
  };
  // The kinds of the two writer threads of each process.
  const int processes[][2] = {
      {kStamped, kPlain},         {kConsole, kConsolePlain}, {kPlain, kConsole},
      {kConsolePlain, kStamped},  {kConsoleOnly, kStamped},  {kStamped, kPlain},
      {kConsole, kConsoleOnly},   {kPlain, kConsolePlain},
  };
  constexpr int kProcesses = sizeof processes / sizeof processes[0];
  constexpr int kThreads = 2;
  constexpr int kWriters = kProcesses * kThreads;
  std::vector<Kind> kinds;
  for (const auto& threads : processes) {
    for (int kind : threads) kinds.push_back(kindsOf[kind]);
  }
  const auto console = [&](int p) { return dir_ / ("console-" + std::to_string(p)); };
  Shared<Tally> tallies(kWriters);
  const auto deadline = Clock::now() + kDuration;
  WriterProcesses writers(
      kProcesses, kThreads,
      [&](int p) {
        const int fd =
            open(console(p).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 100;
        close(fd);
        return 0;
      },
      [&](int id) {
        return WriteLines(path.c_str(), id, kinds[static_cast<std::size_t>(id)], tallies[id],
                          kLeastLines, deadline);
      });
  writers.Finish();

  const std::vector<Found> lines = WholeLines(ReadFile(path), kinds, path);
  std::size_t calls = 0;
  for (int id = 0; id < kWriters; ++id) {
    const bool toFile = (kinds[static_cast<std::size_t>(id)].flags & LOG_TO_FILE) != 0;
    ExpectAllWritten(id, tallies[id]);
    ExpectTheLinesOf(id, lines, tallies[id], toFile, path);
    if (toFile) calls += static_cast<std::size_t>(tallies[id].calls);
  }
  EXPECT_EQ(lines.size(), calls);
  ExpectStampsInOrder(lines, kinds, path);
  // Each console copy is the file's line, byte for byte, stamp included
  // (a line for the console only is checked for its shape).
  std::map<std::pair<int, int>, const std::string*> inFile;
  for (const Found& f : lines) inFile[{f.id, f.seq}] = &f.line;
  for (int p = 0; p < kProcesses; ++p) {
    const std::vector<Found> copies = WholeLines(ReadFile(console(p)), kinds, console(p));
    for (int t = 0; t < kThreads; ++t) {
      const int id = p * kThreads + t;
      const bool copied = (kinds[static_cast<std::size_t>(id)].flags & LOG_TO_CONSOLE) != 0;
      ExpectTheLinesOf(id, copies, tallies[id], copied, console(p));
    }
    for (const Found& c : copies) {
      const auto it = inFile.find({c.id, c.seq});
      if (it == inFile.end()) continue;  // console only, or reported above
      ASSERT_EQ(c.line, *it->second) << console(p) << ": the copy of line " << c.seq
                                     << " of writer " << c.id << " differs from the file's";
    }
  }
  EXPECT_EQ(events_.Take(), Texts{});
  std::printf("log contention: %zu lines of %d writers in %d processes\n", lines.size(), kWriters,
              kProcesses);
}

// Writers in two directories use one relative name, so one lock: each line
// goes to the file of its writer's directory, none to the other.
TEST_F(LogContention, OneLockNameTwoFiles) {
  const std::string a = dir_ / "a";
  const std::string b = dir_ / "b";
  ASSERT_TRUE(std::filesystem::create_directory(a));
  ASSERT_TRUE(std::filesystem::create_directory(b));
  // A name of this process's own, so that no other run shares the lock.
  const std::string name = "same-" + std::to_string(getpid()) + ".log";
  constexpr int kProcesses = 4;  // even ones in a, odd ones in b
  constexpr int kThreads = 2;
  constexpr int kWriters = kProcesses * kThreads;
  const std::vector<Kind> kinds = StampedAndPlain(kWriters);
  const auto dirOf = [&](int p) { return p % 2 == 0 ? a : b; };

  // The name in the other directory finds the lock taken.
  q5test::Signal locked, checked;
  q5test::ChildProcess holder([&] {
    if (chdir(a.c_str()) != 0) return 1;
    LogFile log = LogCreate(name.c_str(), nullptr, 0, 0, 0);
    if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 2;
    locked.Send();
    checked.Receive(kChildLimit);
    return LogUnlock(log) != 0 ? 0 : 3;
  });
  ASSERT_TRUE(locked.Receive());
  EXPECT_EQ(q5test::RunInChild([&] {
              if (chdir(b.c_str()) != 0) return 1;
              LogFile log = LogCreate(name.c_str(), nullptr, 0, 0, 0);
              return log != nullptr && LogLock(log) == LOG_LOCK_TIMEOUT ? 0 : 2;
            }),
            0)
      << "one name in two directories is one lock";
  checked.Send();
  EXPECT_EQ(holder.Wait(), 0);

  Shared<Tally> tallies(kWriters);
  const auto deadline = Clock::now() + kDuration;
  WriterProcesses writers(
      kProcesses, kThreads, [&](int p) { return chdir(dirOf(p).c_str()) == 0 ? 0 : 100; },
      [&](int id) {
        return WriteLines(name.c_str(), id, kinds[static_cast<std::size_t>(id)], tallies[id],
                          kLeastLines, deadline);
      });
  writers.Finish();
  for (int id = 0; id < kWriters; ++id) ExpectAllWritten(id, tallies[id]);
  for (int d = 0; d < 2; ++d) {
    const std::string file = dirOf(d) + "/" + name;
    const std::vector<Found> lines = WholeLines(ReadFile(file), kinds, file);
    for (int id = 0; id < kWriters; ++id) {
      ExpectTheLinesOf(id, lines, tallies[id], (id / kThreads) % 2 == d, file);
    }
  }
  EXPECT_EQ(events_.Take(), Texts{});
}

// The file is renamed away again and again while writers log, as a log
// rotation does; the next line makes a new file at the path. Every line is
// in exactly one of the files, and the files in the order of their renaming
// hold the lines in the order they were written (each writer's in call
// order, the time stamps rising): a file renamed away gets no line after its
// successor has one.
TEST_F(LogContention, RotationLosesAndDoublesNoLine) {
  const std::string path = dir_ / "rotated.log";
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kWriters = kProcesses * kThreads;
  const std::vector<Kind> kinds = StampedAndPlain(kWriters);
  Shared<Tally> tallies(kWriters);
  const auto deadline = Clock::now() + kDuration;
  WriterProcesses writers(kProcesses, kThreads, NoSetup, [&](int id) {
    return WriteLines(path.c_str(), id, kinds[static_cast<std::size_t>(id)], tallies[id],
                      kLeastLines, deadline);
  });
  // Rotates while the writers go on; a rename that finds no file (none
  // written since the last) is no rotation. Writers that start slowly (under
  // valgrind) may still be at their first lines at the deadline: the
  // rotating then goes on while they write their least lines.
  std::vector<std::string> rotated;
  const auto giveUp = deadline + std::chrono::seconds(20);
  while (Clock::now() < deadline || (rotated.size() < 3 && Clock::now() < giveUp)) {
    const std::string to = path + "." + std::to_string(rotated.size() + 1);
    if (std::rename(path.c_str(), to.c_str()) == 0) rotated.push_back(to);
    std::this_thread::sleep_for(2ms);
  }
  writers.Finish();
  // Each rename after the first needs a file that a line made anew.
  ASSERT_GE(rotated.size(), 3u) << "the lines after a rename made no new file at the path";

  std::vector<Found> lines;
  rotated.push_back(path);
  std::size_t filesWithLines = 0;
  for (const std::string& file : rotated) {
    const std::vector<Found> part = WholeLines(ReadFile(file), kinds, file);
    if (!part.empty()) ++filesWithLines;
    lines.insert(lines.end(), part.begin(), part.end());
  }
  EXPECT_GE(filesWithLines, 2u);
  ExpectStampsInOrder(lines, kinds, "the rotated files");
  for (int id = 0; id < kWriters; ++id) {
    ExpectAllWritten(id, tallies[id]);
    ExpectTheLinesOf(id, lines, tallies[id], true, "the rotated files");
  }
  EXPECT_EQ(events_.Take(), Texts{});
  std::printf("log rotation: %zu lines in %zu files\n", lines.size(), rotated.size());
}

// Writers that give up waiting for a lock held through LogLock: their lines
// never reach the file, not when the lock comes back, nor with later lines
// of their own processes or of others. A writer that waits without limit
// behind the same holder is written once the lock is given back.
TEST_F(LogContention, LinesThatGaveUpWaitingAreNeverWritten) {
  const std::string path = dir_ / "held.log";
  struct Waiter {
    const char* app;
    uint32_t timeOut;
    int process;
  };
  const Waiter waiters[] = {
      {"forever", kForever, 0}, {"a200", 200, 0}, {"b200", 200, 1},
      {"b0", 0, 1},             {"c200", 200, 2},
  };
  constexpr int kWaiters = sizeof waiters / sizeof waiters[0];
  constexpr int kProcesses = 3;
  struct Outcome {
    int result;
    long waitedMs;
  };
  Shared<Outcome> outcomes(kWaiters);
  Shared<int> after(kProcesses);  // the result of each process's later line

  q5test::Signal locked, unlock;
  q5test::ChildProcess holder([&] {
    LogFile log = LogCreate(path.c_str(), "holder", 0, LOG_TO_FILE, 0);
    if (log == nullptr || LogLock(log) != LOG_LOCK_TAKEN) return 1;
    locked.Send();
    if (!unlock.Receive(kChildLimit)) return 2;
    return LogUnlock(log) != 0 ? 0 : 3;
  });
  ASSERT_TRUE(locked.Receive());

  q5test::Signal gaveUp[kProcesses], go[kProcesses], foreverDone;
  std::vector<std::unique_ptr<q5test::ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<q5test::ChildProcess>([&, p] {
      std::vector<std::thread> timedOut;
      std::thread forever;
      LogFile later = nullptr;  // a handle of a writer that gave up
      for (int w = 0; w < kWaiters; ++w) {
        if (waiters[w].process != p) continue;
        LogFile log = LogCreate(path.c_str(), waiters[w].app, waiters[w].timeOut, LOG_TO_FILE, 0);
        if (log == nullptr) return 1;
        const bool waitsForever = waiters[w].timeOut == kForever;
        if (!waitsForever && later == nullptr) later = log;
        std::thread t([&, w, log, waitsForever] {
          const auto start = Clock::now();
          outcomes[w].result = Log(log, nullptr, (std::string("waited ") + waiters[w].app).c_str());
          outcomes[w].waitedMs = static_cast<long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
          if (waitsForever) foreverDone.Send();
        });
        if (waitsForever) {
          forever = std::move(t);
        } else {
          timedOut.push_back(std::move(t));
        }
      }
      for (std::thread& t : timedOut) t.join();
      gaveUp[p].Send();
      if (!go[p].Receive(kChildLimit)) return 2;
      after[p] = Log(later, nullptr, "after");
      if (forever.joinable()) forever.join();
      return 0;
    }));
  }
  for (int p = 0; p < kProcesses; ++p) ASSERT_TRUE(gaveUp[p].Receive(kChildLimit)) << p;
  // While the lock is held nothing is written, and the writer without limit
  // still waits.
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_FALSE(foreverDone.Receive(0ms));
  unlock.Send();
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(foreverDone.Receive(kChildLimit));
  EXPECT_EQ(ReadFile(path), "forever      waited forever\r\n");
  // Later lines, one process after the other, then one of a new handle.
  for (int p = 0; p < kProcesses; ++p) {
    go[p].Send();
    EXPECT_EQ(children[static_cast<std::size_t>(p)]->Wait(kChildLimit), 0) << p;
    EXPECT_EQ(after[p], 1) << p;
  }
  LogFile last = LogCreate(path.c_str(), "last", 1000, LOG_TO_FILE, 0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Log(last, nullptr, "after all"), 1);
  LogDestroy(last);
  EXPECT_EQ(ReadFile(path),
            "forever      waited forever\r\n"
            "a200         after\r\n"
            "b200         after\r\n"
            "c200         after\r\n"
            "last         after all\r\n");

  Texts expectedReports;
  for (int w = 0; w < kWaiters; ++w) {
    SCOPED_TRACE(waiters[w].app);
    if (waiters[w].timeOut == kForever) {
      EXPECT_EQ(outcomes[w].result, 1);
      continue;
    }
    EXPECT_EQ(outcomes[w].result, 0);
    EXPECT_GE(outcomes[w].waitedMs, static_cast<long>(waiters[w].timeOut) - 10);
    expectedReports.push_back("Could not open log file: " + path +
                              " from application name: " + waiters[w].app);
  }
  Texts reports = events_.Take();
  std::sort(reports.begin(), reports.end());
  std::sort(expectedReports.begin(), expectedReports.end());
  EXPECT_EQ(reports, expectedReports);
}

// A file that cannot grow past a size (a limit on the writers' file size,
// different in each process, set before or after the handles are made): the
// lines that did not fit are not in the file, not even in part, and every
// line whose Log returned 1 is there.
TEST_F(LogContention, FileThatFillsHoldsExactlyTheWrittenLines) {
  constexpr int kProcesses = 6;
  constexpr int kThreads = 2;
  constexpr int kWriters = kProcesses * kThreads;
  constexpr int kLines = 60;
  const std::vector<Kind> kinds = StampedAndPlain(kWriters);
  const auto limitOf = [](int p) { return static_cast<rlim_t>(8192 + 4096 * p); };
  struct Case {
    const char* name;
    bool handlesFirst;
  };
  const Case cases[] = {{"limit set before the handles are made", false},
                        {"handles made before the limit is set", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / (c.handlesFirst ? "full-later.log" : "full.log");
    Shared<Tally> tallies(kWriters);
    std::vector<LogFile> handles(kWriters, nullptr);  // each child's own, made by its setup
    WriterProcesses writers(
        kProcesses, kThreads,
        [&](int p) {
          for (int id = p * kThreads; c.handlesFirst && id < (p + 1) * kThreads; ++id) {
            handles[static_cast<std::size_t>(id)] =
                MakeHandle(path.c_str(), id, kinds[static_cast<std::size_t>(id)]);
            if (handles[static_cast<std::size_t>(id)] == nullptr) return 101;
          }
          const rlimit limit{limitOf(p), limitOf(p)};
          if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 100;
          }
          return 0;
        },
        [&](int id) {
          const Kind& kind = kinds[static_cast<std::size_t>(id)];
          if (!c.handlesFirst) return WriteLines(path.c_str(), id, kind, tallies[id], kLines, {});
          WriteLinesThrough(handles[static_cast<std::size_t>(id)], id, kind, tallies[id], kLines, {});
          return true;
        });
    writers.Finish();

    const std::string content = ReadFile(path);
    EXPECT_LE(content.size(), limitOf(kProcesses - 1));
    const std::vector<Found> lines = WholeLines(content, kinds, path);
    ExpectStampsInOrder(lines, kinds, path);
    int written = 0, failed = 0;
    std::vector<bool> failedSome(kWriters, false);
    for (int id = 0; id < kWriters; ++id) {
      EXPECT_EQ(tallies[id].calls, kLines) << "writer " << id;
      ExpectTheLinesOf(id, lines, tallies[id], true, path);
      for (int seq = 0; seq < kLines; ++seq) {
        const int result = tallies[id].result[seq];
        EXPECT_TRUE(result == 0 || result == 1)
            << "writer " << id << " line " << seq << ": " << result;
        (result == 1 ? written : failed) += 1;
        if (result != 1) failedSome[static_cast<std::size_t>(id)] = true;
      }
    }
    // The file filled while the writers went on.
    EXPECT_GT(written, 0);
    EXPECT_GT(failed, 0);
    // A failed line is reported as the failed write of its own writer.
    const std::string head = "Could write to file: " + path + ", NT last error # ";
    const std::string from = " from application name: app";
    for (const std::string& report : events_.Take()) {
      int id = -1;
      const std::size_t at = report.rfind(from);
      EXPECT_TRUE(report.compare(0, head.size(), head) == 0 && at != std::string::npos &&
                  std::sscanf(report.c_str() + at + from.size(), "%d", &id) == 1 && id >= 0 &&
                  id < kWriters && failedSome[static_cast<std::size_t>(id)])
          << report;
    }
    std::printf("log file that fills (%s): %d lines written, %d did not fit\n", c.name, written,
                failed);
  }
}

}  // namespace

#endif  // _WIN32
