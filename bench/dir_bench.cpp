// SPDX-License-Identifier: MIT
// Creating a new chain of 10 and of 30 directories: CreateDir against
// std::filesystem::create_directories and GLib's g_mkdir_with_parents on the
// same paths. Every iteration creates under a fresh name; only the creation
// is timed.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "q5util.h"

namespace {

namespace fs = std::filesystem;

// A private directory for one benchmark run, removed at the end.
class BenchDir {
 public:
  // In memory where the system has such a file system: on a disk, the
  // journal's work for each new directory, shared with every other program
  // that writes, outweighs the walk and moves by half from run to run.
  BenchDir() {
    std::random_device seed;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("q5util-bench-" + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // The path of iteration i with `levels` new directories (30 of them stay
  // well within 260 characters).
  std::string Chain(std::size_t i, int levels) const {
    std::string p = (path_ / ("run" + std::to_string(i))).string();
    for (int level = 2; level <= levels; ++level) p += "/lv" + std::to_string(level);
    return p;
  }
  void RemoveRun(std::size_t i) const {
    std::error_code ec;
    fs::remove_all(path_ / ("run" + std::to_string(i)), ec);
  }

 private:
  fs::path path_;
};

// Each call is timed by the CPU time that the thread spends in it, in the
// program and in the kernel: on a shared machine the wall-clock time of a
// chain of system calls mostly measures the other programs.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Create>
void CreateChains(benchmark::State& state, Create create) {
  const int levels = static_cast<int>(state.range(0));
  BenchDir dir;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string path = dir.Chain(i, levels);
    const double start = ThreadSeconds();
    const bool created = create(path);
    state.SetIterationTime(ThreadSeconds() - start);
    if (!created) {
      state.SkipWithError("creation failed");
      break;
    }
    dir.RemoveRun(i++);
  }
}

void BM_CreateDir(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    return CreateDir(path.c_str(), nullptr, 0) == DIR_CREATED;
  });
  // The walk by descriptors aims to be ahead of the walks by paths.
  state.counters["ratio_limit"] = 0.9;
}

void BM_CreateDirectories(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    std::error_code ec;
    return fs::create_directories(path, ec);
  });
}

void BM_GMkdirWithParents(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    return g_mkdir_with_parents(path.c_str(), 0777) == 0;
  });
}

BENCHMARK(BM_CreateDir)->Name("CreateDir/10_levels/ours")->Arg(10)->UseManualTime();
BENCHMARK(BM_CreateDirectories)->Name("CreateDir/10_levels/std_filesystem")->Arg(10)->UseManualTime();
BENCHMARK(BM_GMkdirWithParents)
    ->Name("CreateDir/10_levels/glib_g_mkdir_with_parents")
    ->Arg(10)
    ->UseManualTime();
BENCHMARK(BM_CreateDir)->Name("CreateDir/30_levels/ours")->Arg(30)->UseManualTime();
BENCHMARK(BM_CreateDirectories)->Name("CreateDir/30_levels/std_filesystem")->Arg(30)->UseManualTime();
BENCHMARK(BM_GMkdirWithParents)
    ->Name("CreateDir/30_levels/glib_g_mkdir_with_parents")
    ->Arg(30)
    ->UseManualTime();

}  // namespace
