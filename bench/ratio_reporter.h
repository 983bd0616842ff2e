/* SPDX-License-Identifier: MIT */
// Benchmarks are named "<Family>/<case>/<implementation>", ours being
// "ours". At the end of a run the program prints one table: for every case,
// our time per iteration divided by each other implementation's. With
// --benchmark_repetitions the medians of the repetitions are compared. A
// benchmark of ours may set the counter "ratio_limit" to the highest ratio
// its case aims for; the table then shows the limit and marks a ratio above
// it. A benchmark that failed (SkipWithError) is listed after the table,
// and the program then exits with 1.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace q5bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void PrintRatios() const;
  bool AnyFailed() const { return !failed_.empty(); }

 private:
  struct Time {
    double seconds = 0;  // per iteration
    bool median = false;  // the median of repetitions, which a single run never replaces
    double limit = 0;     // the run's "ratio_limit" counter, 0 when it has none
  };
  // case ("Family/case") -> implementation -> time
  std::map<std::string, std::map<std::string, Time>> times_;
  std::vector<std::string> failed_;  // "name: message"
};

}  // namespace q5bench
