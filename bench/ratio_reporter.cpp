// SPDX-License-Identifier: MIT
#include "ratio_reporter.h"

#include <cstdio>

namespace q5bench {

// Collects timings while the benchmarks run and compares them afterwards. The library hands
// batches of finished runs to ReportRuns, which sorts failures into failed_ and times into times_,
// keyed by case and then implementation. PrintRatios reads both, so main calls it after
// RunSpecifiedBenchmarks has returned; failed_ also decides the exit code.
void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.error_occurred) {
      // Only single runs are listed, so an aggregate that carries the error flag adds no second
      // line.
      if (run.run_type == Run::RT_Iteration) failed_.push_back(run.benchmark_name() + ": " + run.error_message);
      continue;
    }
    if (run.iterations == 0) continue;
    if (run.run_type != Run::RT_Iteration && !median) continue;
    // The run's name without the aggregate's suffix ("_median").
    std::string name = run.run_name.str();
    // Drop suffixes such as "/real_time" that follow the implementation's
    // name.
    for (const char* suffix : {"/real_time", "/process_time", "/manual_time"}) {
      const auto at = name.find(suffix);
      if (at != std::string::npos) name.erase(at);
    }
    // Drop trailing argument values ("/65536"): the case name carries them.
    for (auto at = name.rfind('/');
         at != std::string::npos && at + 1 < name.size() &&
         name.find_first_not_of("0123456789", at + 1) == std::string::npos;
         at = name.rfind('/')) {
      // "PseudoRandomGenSequence/L12/ours/12" loses "/12" here; the next segment, "ours", is not
      // all digits and ends the loop.
      name.erase(at);
    }
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    Time& time = times_[name.substr(0, slash)][name.substr(slash + 1)];
    // A stored median gives way only to another median; among single runs the latest wins.
    if (time.median && !median) continue;
    const auto limit = run.counters.find("ratio_limit");
    // The adjusted time is in the run's own unit; dividing by the unit's multiplier gives seconds
    // (1500 ns / 1e9 = 0.0000015), so runs with different units still compare.
    time = {run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit), median,
            limit == run.counters.end() ? 0.0 : limit->second.value};
  }
}

void RatioReporter::PrintRatios() const {
  std::printf("\nRatios: our time per iteration / the other implementation's (below 1: ours is faster)\n");
  std::printf("%-38s %-36s %10s %8s\n", "case", "against", "ratio", "limit");
  for (const auto& [name, impls] : times_) {
    const auto ours = impls.find("ours");
    if (ours == impls.end()) continue;
    for (const auto& [impl, time] : impls) {
      // Skipping a zero time keeps the division below defined.
      if (impl == "ours" || time.seconds <= 0) continue;
      const double ratio = ours->second.seconds / time.seconds;
      const double limit = ours->second.limit;
      if (limit > 0) {
        std::printf("%-38s %-36s %10.3f %8.2f%s\n", name.c_str(), impl.c_str(), ratio, limit,
                    ratio > limit ? "  above" : "");
      } else {
        std::printf("%-38s %-36s %10.3f\n", name.c_str(), impl.c_str(), ratio);
      }
    }
  }
  if (!failed_.empty()) std::printf("\nFailed:\n");
  for (const std::string& failure : failed_) std::printf("%s\n", failure.c_str());
}

}  // namespace q5bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left was not understood.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  q5bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return reporter.AnyFailed() ? 1 : 0;
}
