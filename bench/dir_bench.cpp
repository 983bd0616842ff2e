// SPDX-License-Identifier: MIT
// Creating a new chain of ten directories: CreateDir against
// std::filesystem::create_directories and GLib's g_mkdir_with_parents on the
// same paths. Every iteration
// creates under a fresh name; the removal is not timed.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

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
  BenchDir() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("q5util-bench-" + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // The ten-level path of iteration i.
  std::string Chain(std::size_t i) const {
    std::string p = (path_ / ("run" + std::to_string(i))).string();
    for (int level = 2; level <= 10; ++level) p += "/level" + std::to_string(level);
    return p;
  }
  void RemoveRun(std::size_t i) const {
    std::error_code ec;
    fs::remove_all(path_ / ("run" + std::to_string(i)), ec);
  }

 private:
  fs::path path_;
};

template <typename Create>
void CreateChains(benchmark::State& state, Create create) {
  BenchDir dir;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = dir.Chain(i);
    state.ResumeTiming();
    if (!create(path)) {
      state.SkipWithError("creation failed");
      break;
    }
    state.PauseTiming();
    dir.RemoveRun(i++);
    state.ResumeTiming();
  }
}

void BM_CreateDir10Levels(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    return CreateDir(path.c_str(), nullptr, 0) == DIR_CREATED;
  });
}
BENCHMARK(BM_CreateDir10Levels)->Name("CreateDir/10_levels/ours");

void BM_CreateDirectories10Levels(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    std::error_code ec;
    return fs::create_directories(path, ec);
  });
}
BENCHMARK(BM_CreateDirectories10Levels)->Name("CreateDir/10_levels/std_filesystem");

void BM_GMkdirWithParents10Levels(benchmark::State& state) {
  CreateChains(state, [](const std::string& path) {
    return g_mkdir_with_parents(path.c_str(), 0777) == 0;
  });
}
BENCHMARK(BM_GMkdirWithParents10Levels)->Name("CreateDir/10_levels/glib_g_mkdir_with_parents");

}  // namespace
