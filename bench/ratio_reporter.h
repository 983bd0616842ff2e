// Benchmarks are named "<Family>/<case>/<implementation>", ours being
// "ours". At the end of a run the program prints one table: for every case,
// our time per iteration divided by each other implementation's.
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
  // case ("Family/case") -> implementation -> seconds per iteration
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace q5bench
