// SPDX-License-Identifier: MIT
// A soak of one log file under killed writers (POSIX): in each round 16
// writer processes append numbered lines, some of them long, while a
// supervisor kills random writers with SIGKILL and starts new ones. Each
// writer notes every call that returned 1 in a journal of its own, and ends
// with a failure as soon as one call returns 0: a lock that a killed writer
// held passes to the next waiter within its time-out. Afterwards every line
// in the file is whole but for the pieces of lines that killed writers left,
// each on a line of its own; no journalled line is missing, nothing is
// duplicated or out of order, and once every handle is gone the lock is free
// again.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using q5test::Column;

constexpr int kWriters = 16;
constexpr int kRounds = 5;
constexpr auto kRound = 500ms;
constexpr uint32_t kTimeOutMs = 1000;  // a writer waits this long for a lock left by a killed one

// The text of line `seq` of writer `id`: both numbers, a payload whose
// length and bytes follow from them (mostly short, some close to the longest
// line of 2047 characters, some far longer so that kills land inside their
// writes), and an end mark.
std::string Text(int id, long seq) {
  const std::size_t length = seq % 16 == 5    ? 40000 + static_cast<std::size_t>(seq % 1000)
                             : seq % 37 == 0 ? 1900
                                             : static_cast<std::size_t>((seq * 13 + id) % 200);
  std::string text = std::to_string(id) + " " + std::to_string(seq) + " ";
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>('a' + (id + seq + static_cast<long>(i)) % 26);
  }
  return text + " end";
}

std::string AppColumn(int id) { return Column("w" + std::to_string(id)); }

// The writer: lines until the deadline, each finished call journalled.
[[noreturn]] void Writer(const std::string& log_path, const std::string& journal_path, int id,
                         Clock::time_point deadline) {
  const std::string app = "w" + std::to_string(id);
  LogFile log = LogCreate(log_path.c_str(), app.c_str(), kTimeOutMs, LOG_TO_FILE, 1);
  if (log == nullptr) _exit(2);
  const int journal = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (journal < 0) _exit(3);
  for (long seq = 0; Clock::now() < deadline; ++seq) {
    if (Log(log, "soak", Text(id, seq).c_str()) != 1) _exit(5);
    const std::string note = std::to_string(seq) + "\n";
    if (write(journal, note.data(), note.size()) != static_cast<ssize_t>(note.size())) _exit(4);
  }
  LogDestroy(log);
  close(journal);
  _exit(0);
}

struct Writers {
  std::string log_path;
  std::string dir;
  int next_id = 0;
  std::map<pid_t, int> running;  // pid -> writer id
  std::set<int> killed;
  std::vector<int> all;
  std::map<int, int> round_of;  // writer id -> round
  int round = 0;

  std::string Journal(int id) const { return dir + "/journal-" + std::to_string(id); }
  bool AnyJournalled(int from_id) const {
    for (int id = from_id; id < next_id; ++id) {
      struct stat info {};
      if (stat(Journal(id).c_str(), &info) == 0 && info.st_size > 0) return true;
    }
    return false;
  }

  void Start(Clock::time_point deadline) {
    const int id = next_id++;
    const pid_t pid = fork();
    if (pid == 0) Writer(log_path, Journal(id), id, deadline);
    ASSERT_GT(pid, 0);
    running[pid] = id;
    all.push_back(id);
    round_of[id] = round;
  }
  void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) killed.insert(running[pid]);  // it may have finished just before
    running.erase(pid);
  }
  // Waits for every writer still running; each must end by itself, status 0.
  void Finish() {
    for (const auto& [pid, id] : running) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << id;
    }
    running.clear();
  }
};

std::vector<long> ReadJournal(const std::string& path) {
  std::vector<long> seqs;
  if (FILE* in = std::fopen(path.c_str(), "r")) {
    long seq = 0;
    while (std::fscanf(in, "%ld", &seq) == 1) seqs.push_back(seq);
    std::fclose(in);
  }
  return seqs;
}

// The beginning of a line of writer `id` that a kill cut short: true when
// `piece` is a proper beginning of a whole line of that writer (the writer
// told by the piece, or -1 when the piece ends before its name).
bool IsPieceOfALine(const std::string& piece, int& id) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddd  ";
  for (std::size_t i = 0; i < piece.size() && i < 25; ++i) {
    const bool digit = piece[i] >= '0' && piece[i] <= '9';
    if (kShape[i] == 'd' ? !digit : piece[i] != kShape[i]) return false;
  }
  id = -1;
  if (piece.size() <= 26 || std::sscanf(piece.c_str() + 25, "w%d", &id) != 1) return true;
  const std::string head = AppColumn(id) + Column("soak") + std::to_string(id) + " ";
  const std::string rest = piece.substr(25);
  if (rest.size() <= head.size()) return head.compare(0, rest.size(), rest) == 0;
  long seq = -1;
  if (rest.compare(0, head.size(), head) != 0 ||
      std::sscanf(rest.c_str() + head.size(), "%ld", &seq) != 1) {
    return false;
  }
  const std::string whole = AppColumn(id) + Column("soak") + Text(id, seq) + "\r\n";
  return rest.size() < whole.size() && whole.compare(0, rest.size(), rest) == 0;
}

// A whole line: time stamp, application column, label column, text.
bool ParseLine(const std::string& line, int& id, long& seq) {
  // YYYY/MM/DD hh:mm:ss.fff followed by two spaces
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddd  ";
  if (line.size() < 25) return false;
  for (std::size_t i = 0; i < 25; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  if (std::sscanf(line.c_str() + 25, "w%d", &id) != 1) return false;
  const std::string rest = line.substr(25);
  const std::string label = Column("soak");
  const std::size_t text_at = AppColumn(id).size() + label.size();
  if (rest.compare(0, AppColumn(id).size(), AppColumn(id)) != 0) return false;
  if (rest.compare(AppColumn(id).size(), label.size(), label) != 0) return false;
  if (std::sscanf(rest.c_str() + text_at, "%*d %ld", &seq) != 1) return false;
  return rest.compare(text_at, std::string::npos, Text(id, seq)) == 0;
}

TEST(LogSoak, KilledWritersLoseNoFinishedLineAndLeaveTheLockFree) {
  q5test::TempDir dir;
  Writers writers;
  writers.log_path = dir / "soak.log";
  writers.dir = dir.path().string();
  std::mt19937 rng(20261222);
  int kills = 0;

  for (int round = 0; round < kRounds; ++round) {
    writers.round = round;
    const auto deadline = Clock::now() + kRound;
    for (int w = 0; w < kWriters; ++w) writers.Start(deadline);
    // The killing starts once a line of this round is through: the lock came
    // back after the killed writers of the round before (slow under valgrind).
    const int first_id = writers.next_id - kWriters;
    for (const auto give_up = Clock::now() + 5s; !writers.AnyJournalled(first_id);) {
      ASSERT_LT(Clock::now(), give_up) << "round " << round << ": no line written";
      std::this_thread::sleep_for(1ms);
    }
    // Kill a random writer every few milliseconds and start another in its place.
    while (Clock::now() + 60ms < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 20));
      auto victim = writers.running.begin();
      std::advance(victim, static_cast<long>(rng() % writers.running.size()));
      writers.Kill(victim->first);
      ++kills;
      writers.Start(deadline);
    }
    writers.Finish();
    // Every handle is gone: the lock is free, whatever the killed held.
    LogFile probe = LogCreate(writers.log_path.c_str(), "probe", 0, 0, 0);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(LogLock(probe), LOG_LOCK_TAKEN) << "round " << round;
    EXPECT_NE(LogUnlock(probe), 0) << "round " << round;
    LogDestroy(probe);
  }

  // Every line whole; per writer, numbers rising without repetition.
  const std::string content = q5test::ReadFile(writers.log_path);
  ASSERT_FALSE(content.empty());
  std::map<int, std::vector<long>> logged;
  std::map<int, std::size_t> pieces;  // writer (-1: not told) -> pieces of lines
  std::size_t lines = 0;
  for (std::size_t at = 0; at < content.size();) {
    // The file may end inside a line: a writer of the last round killed in
    // its write, with no line after it.
    const std::size_t found = content.find("\r\n", at);
    const std::size_t end = found == std::string::npos ? content.size() : found;
    const std::string line = content.substr(at, end - at);
    int id = -1;
    long seq = -1;
    at = end + 2;
    if (found == std::string::npos || !ParseLine(line, id, seq)) {
      ASSERT_TRUE(IsPieceOfALine(line, id))
          << "line " << lines << " is neither whole nor a piece of one: " << line.substr(0, 120);
      ++pieces[id];
      continue;
    }
    std::vector<long>& seqs = logged[id];
    ASSERT_TRUE(seqs.empty() || seq > seqs.back()) << "writer " << id << " line " << seq;
    seqs.push_back(seq);
    ++lines;
  }
  // A piece comes from a killed writer, at most one from each.
  std::size_t cut = 0;
  for (const auto& [id, count] : pieces) {
    cut += count;
    if (id >= 0) {
      EXPECT_TRUE(writers.killed.count(id)) << "writer " << id << " was not killed";
      EXPECT_EQ(count, 1u) << "writer " << id;
    }
  }
  EXPECT_LE(cut, writers.killed.size());
  // The journal of each writer is in the file; only a killed writer may have
  // one more line, its last, whose call it did not live to see return.
  std::size_t journalled = 0;
  std::vector<std::size_t> per_round(kRounds, 0);
  for (int id : writers.all) {
    const std::vector<long> journal = ReadJournal(writers.Journal(id));
    const std::vector<long>& seqs = logged[id];
    journalled += journal.size();
    per_round[writers.round_of[id]] += journal.size();
    ASSERT_GE(seqs.size(), journal.size()) << "writer " << id;
    ASSERT_TRUE(std::equal(journal.begin(), journal.end(), seqs.begin())) << "writer " << id;
    const std::size_t extra = seqs.size() - journal.size();
    EXPECT_LE(extra, writers.killed.count(id) ? 1u : 0u) << "writer " << id;
  }
  std::string rounds;
  for (int r = 0; r < kRounds; ++r) rounds += " " + std::to_string(per_round[r]);
  std::printf("log soak: %d writer processes, %d killed with SIGKILL, %zu lines checked "
              "(%zu journalled; per round:%s), %zu pieces of lines cut by a kill\n",
              writers.next_id, kills, lines, journalled, rounds.c_str(), cut);
}

}  // namespace

#endif  // _WIN32
