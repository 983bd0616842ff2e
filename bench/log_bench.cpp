// SPDX-License-Identifier: MIT
// Log lines per second into a file, against a baseline that per line opens
// the file for appending, writes the line and closes it: in one thread, and
// in 8 processes appending to one file (the baseline's processes taking
// turns through a POSIX named semaphore, as Log's do through theirs); and one
// thread's lines against spdlog's file sink, which keeps its file open and
// flushes after every line (the same point at which a line is in the file)
// or buffers. spdlog's writers cannot safely share one file between
// processes, so its 8-process figure is for context only.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "q5util.h"

namespace {

constexpr char kLabel[] = "label";
constexpr char kText[] = "a log line of a usual length, with a number: 1234567890";
constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 2000;

// A directory of its own under the system's temporary directory, which holds
// both the log's and the baseline's files.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q5util-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The baseline's line: as long as Log's line with a time stamp and both
// columns.
std::string BaselineLine() {
  char line[256];
  std::snprintf(line, sizeof line, "%-25s%-12s %-12s %s\r\n", "2024/01/01 00:00:00.000", "bench",
                kLabel, kText);
  return line;
}

void AppendOnce(const char* path, const std::string& line) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) std::perror("write");
  close(fd);
}

// Runs `body` in 8 processes at once and waits for them all.
template <typename Body>
void InProcesses(Body body) {
  pid_t children[kProcesses];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      body();
      _exit(0);
    }
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
}

// One thread's lines, with the time stamp (as the baseline's line) and
// without.
void LogSingle(benchmark::State& state, int stamp) {
  BenchDir dir;
  const std::string path = dir.File("log.log");
  LogFile log = LogCreate(path.c_str(), "bench", 0xFFFFFFFFu, LOG_TO_FILE, stamp);
  for (auto _ : state) benchmark::DoNotOptimize(Log(log, kLabel, kText));
  LogDestroy(log);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(LogSingle, stamp, 1)->Name("Log/1_thread/ours");
BENCHMARK_CAPTURE(LogSingle, no_stamp, 0)->Name("Log/1_thread_no_stamp/ours");

void BaselineSingle(benchmark::State& state) {
  BenchDir dir;
  const std::string path = dir.File("baseline.log");
  const std::string line = BaselineLine();
  for (auto _ : state) AppendOnce(path.c_str(), line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BaselineSingle)->Name("Log/1_thread/open_write_close");

void LogProcesses(benchmark::State& state) {
  BenchDir dir;
  const std::string path = dir.File("log.log");
  for (auto _ : state) {
    InProcesses([&] {
      LogFile log = LogCreate(path.c_str(), "bench", 0xFFFFFFFFu, LOG_TO_FILE, 1);
      for (int i = 0; i < kLinesPerProcess; ++i) Log(log, kLabel, kText);
      LogDestroy(log);
    });
  }
  state.SetItemsProcessed(state.iterations() * kProcesses * kLinesPerProcess);
}
BENCHMARK(LogProcesses)->Name("Log/8_processes/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

void BaselineProcesses(benchmark::State& state) {
  BenchDir dir;
  const std::string path = dir.File("baseline.log");
  const std::string line = BaselineLine();
  const std::string name = "/q5util-bench-" + std::to_string(getpid());
  sem_t* sem = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1u);
  if (sem == SEM_FAILED) {
    state.SkipWithError("sem_open failed");
    return;
  }
  for (auto _ : state) {
    InProcesses([&] {
      for (int i = 0; i < kLinesPerProcess; ++i) {
        sem_wait(sem);
        AppendOnce(path.c_str(), line);
        sem_post(sem);
      }
    });
  }
  sem_close(sem);
  sem_unlink(name.c_str());
  state.SetItemsProcessed(state.iterations() * kProcesses * kLinesPerProcess);
}
BENCHMARK(BaselineProcesses)
    ->Name("Log/8_processes/open_write_close_semaphore")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// spdlog's file sink with the same columns as Log's line: a line is in the
// file when the call returns only with a flush after every line (as Log's
// is); buffered, its lines reach the file in blocks, shown for context.
std::shared_ptr<spdlog::logger> SpdlogFile(const std::string& path, bool stamp = true,
                                           bool flushEveryLine = false) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  logger->set_pattern(stamp ? "%Y/%m/%d %H:%M:%S.%e  bench        label        %v"
                            : "bench        label        %v");
  if (flushEveryLine) logger->flush_on(spdlog::level::trace);
  return logger;
}

void SpdlogSingle(benchmark::State& state, bool stamp, bool flushEveryLine) {
  BenchDir dir;
  auto logger = SpdlogFile(dir.File("spdlog.log"), stamp, flushEveryLine);
  for (auto _ : state) logger->info(kText);
  logger->flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(SpdlogSingle, flush, true, true)->Name("Log/1_thread/spdlog_flush_every_line");
BENCHMARK_CAPTURE(SpdlogSingle, buffered, true, false)->Name("Log/1_thread/spdlog_buffered");
BENCHMARK_CAPTURE(SpdlogSingle, flush_no_stamp, false, true)
    ->Name("Log/1_thread_no_stamp/spdlog_flush_every_line");
BENCHMARK_CAPTURE(SpdlogSingle, buffered_no_stamp, false, false)
    ->Name("Log/1_thread_no_stamp/spdlog_buffered");

void SpdlogProcesses(benchmark::State& state) {
  BenchDir dir;
  const std::string path = dir.File("spdlog.log");
  for (auto _ : state) {
    InProcesses([&] {
      auto logger = SpdlogFile(path);
      for (int i = 0; i < kLinesPerProcess; ++i) logger->info(kText);
      logger->flush();
    });
  }
  state.SetItemsProcessed(state.iterations() * kProcesses * kLinesPerProcess);
}
BENCHMARK(SpdlogProcesses)
    ->Name("Log/8_processes/spdlog_basic_file_sink_mt")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
