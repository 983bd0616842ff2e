/* SPDX-License-Identifier: MIT */
// Benchmarks are named "<Family>/<case>/<implementation>", ours being
// "ours". At the end of a run the program prints one table: for every case,
// our time per iteration divided by each other implementation's. With
// --benchmark_repetitions the medians of the repetitions are compared.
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

 private:
  struct Time {
    double seconds = 0;  // per iteration
    bool median = false;  // the median of repetitions, which a single run never replaces
  };
  // case ("Family/case") -> implementation -> time
  std::map<std::string, std::map<std::string, Time>> times_;
};

}  // namespace q5bench
