// SPDX-License-Identifier: MIT
// Threads that share one handle, in two processes that contend for the
// lock, while the log is renamed again and again (POSIX). A thread of a
// handle reads which file the handle keeps open without the lock, to tell
// whether it may hand its line over, while another thread of it, as the
// holder, opens and closes that file: under ThreadSanitizer any race there
// fails the test. Every line must land once, whole, in one of the files.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q5test::ChildProcess;
using q5test::Signal;

constexpr int kProcesses = 2;
constexpr int kThreads = 4;
constexpr int kLines = 400;

TEST(LogSharedHandle, ThreadsOfOneHandleAcrossRenamesWriteEveryLineOnce) {
  q5test::TempDir dir;
  const std::string path = dir / "shared.log";
  Signal go;
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::vector<std::unique_ptr<Signal>> ready;
  for (int p = 0; p < kProcesses; ++p) {
    ready.push_back(std::make_unique<Signal>());
    const Signal& r = *ready.back();
    children.push_back(std::make_unique<ChildProcess>([&, p] {
      LogFile log = LogCreate(path.c_str(), ("p" + std::to_string(p)).c_str(), 20000,
                              LOG_TO_FILE, 1);
      if (log == nullptr) return 2;
      r.Send();
      if (!go.Receive()) return 3;
      std::atomic<int> failed{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int n = 0; n < kLines; ++n) {
            const std::string text = "t" + std::to_string(t) + " n" + std::to_string(n);
            if (Log(log, "shared", text.c_str()) != 1) failed.fetch_add(1);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      LogDestroy(log);
      return failed.load();
    }));
  }
  for (auto& r : ready) ASSERT_TRUE(r->Receive());
  for (int p = 0; p < kProcesses; ++p) go.Send();
  // The log is renamed while they write; each rename makes the next line
  // open a new file at the path.
  std::vector<std::string> files;
  std::atomic<bool> writing{true};
  std::thread renamer([&] {
    for (int r = 0; writing.load(); ++r) {
      std::this_thread::sleep_for(2ms);
      const std::string moved = path + "." + std::to_string(r);
      if (::rename(path.c_str(), moved.c_str()) == 0) files.push_back(moved);
    }
  });
  for (auto& child : children) EXPECT_EQ(child->Wait(120s), 0) << "a Log call returned 0";
  writing.store(false);
  renamer.join();
  files.push_back(path);
  EXPECT_GE(files.size(), 3u) << "too few renames while the lines were written";
  // Each line once, whole, in one of the files.
  std::map<std::string, int> seen;
  for (const std::string& file : files) {
    for (const std::string& line : q5test::SplitLines(q5test::ReadFile(file))) {
      // The stamp (25 characters) goes; the rest names the writer and line.
      ASSERT_GT(line.size(), 25u) << file << ": " << line;
      ++seen[line.substr(25)];
    }
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      for (int n = 0; n < kLines; ++n) {
        const std::string tail = q5test::Column("p" + std::to_string(p)) +
                                 q5test::Column("shared") + "t" + std::to_string(t) + " n" +
                                 std::to_string(n);
        EXPECT_EQ(seen[tail], 1) << tail;
      }
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kThreads * kLines));
}

}  // namespace

#endif  // _WIN32
