// SPDX-License-Identifier: MIT
// One log file written by 1, 2, 4, 8 and 16 processes at once, each writing
// 2,000 lines of 100 bytes, with and without a time stamp, against what a
// program does without this library: per line open the file for appending,
// write the line once and close it, with no lock. Both sides write the same
// lines into a fresh file in the same directory; their writers are forked
// first, get ready and wait at a common start, and the time runs from that
// start to the exit of the last writer. After every run the file is read
// back: every line must be whole and each writer's lines must be there once
// and in order, or the benchmark fails.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "q5util.h"

namespace {

constexpr int kLinesPerWriter = 2000;
constexpr std::size_t kLineBytes = 100;
constexpr std::size_t kStampBytes = 25;  // "YYYY/MM/DD hh:mm:ss.fff  "
constexpr char kAppColumn[] = "bench        ";    // "%-12s " of the application name
constexpr char kLabelColumn[] = "writer       ";  // "%-12s " of the label
constexpr std::size_t kColumnBytes = 2 * 13;
constexpr char kFiller[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// How long the writers may take to get ready before the run is given up.
constexpr int kReadyTimeoutMs = 60000;

struct Variant {
  int writers;
  bool stamp;
};

std::size_t TextBytes(bool stamp) {
  return kLineBytes - (stamp ? kStampBytes : 0) - kColumnBytes - 2;
}

// The text of line `line` of writer `writer`: "w07 l1999 " and filler up to
// the length that makes the whole line 100 bytes.
std::string LineText(int writer, int line, bool stamp) {
  char head[16];
  std::snprintf(head, sizeof head, "w%02d l%04d ", writer, line);
  std::string text = head;
  for (std::size_t i = 0; text.size() < TextBytes(stamp); ++i) text += kFiller[i % (sizeof kFiller - 1)];
  return text;
}

// The line without its time stamp, as both sides write it.
std::string LineTail(int writer, int line, bool stamp) {
  return std::string(kAppColumn) + kLabelColumn + LineText(writer, line, stamp) + "\r\n";
}

// Writes `value` as `width` decimal digits at `out`, returning the end.
char* PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

// Writes the local time as the log does, "YYYY/MM/DD hh:mm:ss.fff  ", into
// the first 25 bytes of `out`; digit by digit, so that the baseline pays for
// the clock as Log does and not for a slower formatter.
void PutStamp(char* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const auto field = [](int value) { return static_cast<unsigned>(value); };
  out = PutDigits(out, field(local.tm_year + 1900), 4);
  *out++ = '/';
  out = PutDigits(out, field(local.tm_mon + 1), 2);
  *out++ = '/';
  out = PutDigits(out, field(local.tm_mday), 2);
  *out++ = ' ';
  out = PutDigits(out, field(local.tm_hour), 2);
  *out++ = ':';
  out = PutDigits(out, field(local.tm_min), 2);
  *out++ = ':';
  out = PutDigits(out, field(local.tm_sec), 2);
  *out++ = '.';
  out = PutDigits(out, static_cast<unsigned>(now.tv_nsec / 1000000), 3);
  out[0] = ' ';
  out[1] = ' ';
}

bool IsStamp(const char* s) {
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd.ddd  ";
  for (std::size_t i = 0; i < kStampBytes; ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  return true;
}

// Reads the file back. Returns an empty text when it holds exactly
// writers x 2,000 whole lines, each writer's once and in order; otherwise
// what is wrong.
std::string CheckFile(const std::string& path, Variant v) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t expected = static_cast<std::size_t>(v.writers) * kLinesPerWriter * kLineBytes;
  if (data.size() != expected) {
    return "the file holds " + std::to_string(data.size()) + " bytes instead of " +
           std::to_string(expected);
  }
  const std::size_t stampBytes = v.stamp ? kStampBytes : 0;
  const std::size_t textAt = stampBytes + kColumnBytes;
  std::vector<int> next(static_cast<std::size_t>(v.writers), 0);
  for (std::size_t at = 0; at < data.size(); at += kLineBytes) {
    const char* line = data.data() + at;
    const std::string where = "line " + std::to_string(at / kLineBytes + 1) + ": ";
    if (v.stamp && !IsStamp(line)) return where + "no whole time stamp";
    int writer = -1;
    int number = -1;
    if (std::sscanf(line + textAt, "w%2d l%4d ", &writer, &number) != 2 || writer < 0 ||
        writer >= v.writers) {
      return where + "not a line of any writer";
    }
    int& want = next[static_cast<std::size_t>(writer)];
    if (number != want) {
      return where + "writer " + std::to_string(writer) + "'s line " + std::to_string(number) +
             " where its line " + std::to_string(want) + " belongs";
    }
    const std::string tail = LineTail(writer, number, v.stamp);
    if (std::memcmp(line + stampBytes, tail.data(), tail.size()) != 0) return where + "torn";
    ++want;
  }
  return {};
}

// Waits until `count` writers said "ready" through `fd`; false when one of
// them could not prepare, or they went away or took longer than
// kReadyTimeoutMs.
bool AwaitReady(int fd, int count) {
  for (int got = 0; got < count;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReadyTimeoutMs) <= 0) return false;
    char bytes[64];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0 || std::memchr(bytes, 'f', static_cast<std::size_t>(n)) != nullptr) return false;
    got += static_cast<int>(n);
  }
  return true;
}

// What one forked writer runs: Prepare before the start (not timed), then
// Write; both return false on a failure.
struct LogWriter {
  LogWriter(const std::string& path, int writer, bool stamp) : path_(path), stamp_(stamp ? 1 : 0) {
    for (int i = 0; i < kLinesPerWriter; ++i) texts_.push_back(LineText(writer, i, stamp));
  }
  bool Prepare() {
    log_ = LogCreate(path_.c_str(), "bench", 0xFFFFFFFFu, LOG_TO_FILE, stamp_);
    return log_ != nullptr;
  }
  bool Write() {
    bool ok = true;
    for (const std::string& text : texts_) ok &= Log(log_, "writer", text.c_str()) == 1;
    LogDestroy(log_);
    return ok;
  }

  std::string path_;
  int stamp_;
  std::vector<std::string> texts_;
  LogFile log_ = nullptr;
};

struct AppendWriter {
  AppendWriter(const std::string& path, int writer, bool stamp)
      : path_(path), stamp_(stamp) {
    const std::string blank(stamp ? kStampBytes : 0, ' ');
    for (int i = 0; i < kLinesPerWriter; ++i) lines_.push_back(blank + LineTail(writer, i, stamp));
  }
  bool Prepare() { return true; }
  bool Write() {
    bool ok = true;
    for (std::string& line : lines_) {
      if (stamp_) PutStamp(line.data());
      const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) {
        ok = false;
        continue;
      }
      ok &= write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      close(fd);
    }
    return ok;
  }

  std::string path_;
  bool stamp_;
  std::vector<std::string> lines_;
};

// Forks the writers, lets them prepare, starts them together and waits for
// the last one. Returns the seconds from the start to the last exit, or a
// negative number (with `error` set) when something failed.
// The writers' voluntary context switches (sleeps in the kernel) of one run.
struct Switches {
  long voluntary = 0;
};

template <typename Writer>
double RaceWriters(const std::string& path, Variant v, std::string& error, Switches& switches) {
  int ready[2];
  int start[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return -1;
  }
  if (pipe2(start, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    error = "pipe failed";
    return -1;
  }
  std::vector<pid_t> children;
  for (int w = 0; w < v.writers; ++w) {
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      close(start[1]);
      Writer writer(path, w, v.stamp);
      const bool prepared = writer.Prepare();
      // One byte says "ready" whether or not the preparation worked, so that
      // the parent never waits for a writer that gave up.
      const char byte = prepared ? 'r' : 'f';
      if (write(ready[1], &byte, 1) != 1 || !prepared) _exit(2);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);
      _exit(writer.Write() ? 0 : 1);
    }
    if (child < 0) break;
    children.push_back(child);
  }
  close(ready[1]);
  close(start[0]);
  const bool allForked = static_cast<int>(children.size()) == v.writers;
  const bool allReady = allForked && AwaitReady(ready[0], v.writers);
  close(ready[0]);
  if (!allReady) {
    for (pid_t child : children) kill(child, SIGKILL);
  }
  // Closing the pipe's last write end wakes every writer at once.
  const auto begin = std::chrono::steady_clock::now();
  close(start[1]);
  bool allWell = allReady;
  for (pid_t child : children) {
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      allWell = false;
    }
    switches.voluntary += usage.ru_nvcsw;
  }
  const auto end = std::chrono::steady_clock::now();
  if (!allForked) {
    error = "fork failed";
  } else if (!allReady) {
    error = "a writer did not get ready";
  } else if (!allWell) {
    error = "a writer failed to write a line";
  }
  if (!error.empty()) return -1;
  return std::chrono::duration<double>(end - begin).count();
}

template <typename Writer>
void OneFile(benchmark::State& state, Variant v) {
  std::string dir = (std::filesystem::temp_directory_path() / "q5util-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string path = dir + "/shared.log";
  Switches switches;
  for (auto _ : state) {
    // Every run starts from an empty file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
    std::string error;
    const double seconds = RaceWriters<Writer>(path, v, error, switches);
    if (error.empty()) error = CheckFile(path, v);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  const auto lines = static_cast<double>(state.iterations()) * v.writers * kLinesPerWriter;
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
  // Voluntary context switches per line, the writers' time of preparing
  // included (a few switches per writer and run).
  state.counters["vcsw_per_line"] = lines > 0 ? static_cast<double>(switches.voluntary) / lines : 0;
}

// "LogOneFile/4_processes/ours", "LogOneFile/4_processes_time_stamp/open_append_close", ...
// Both rows of a case carry its limit of our time over the plain appends'
// (1.15 alone, 2.0 with company), which the ratio table shows.
template <typename Writer>
void Register(const std::string& name, Variant v) {
  const double limit = v.writers == 1 ? 1.15 : 2.0;
  benchmark::RegisterBenchmark(name.c_str(),
                               [v, limit](benchmark::State& state) {
                                 OneFile<Writer>(state, v);
                                 state.counters["ratio_limit"] = limit;
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  for (const bool stamp : {false, true}) {
    for (const int writers : {1, 2, 4, 8, 16}) {
      const std::string name = "LogOneFile/" + std::to_string(writers) +
                               (writers == 1 ? "_process" : "_processes") +
                               (stamp ? "_time_stamp" : "");
      Register<LogWriter>(name + "/ours", {writers, stamp});
      Register<AppendWriter>(name + "/open_append_close", {writers, stamp});
    }
  }
  return true;
}();

}  // namespace
