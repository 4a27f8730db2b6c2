/*
 * Collects benchmark results while they are printed, then answers lookups for the summary at the
 * end. ReportRuns stores figures by full benchmark name, and Counter and RealTime read them
 * through Find, so they return 0 until a matching run has been reported. The remaining helpers
 * format verdicts, take medians and register interleaved rounds.
 */
#include "support/figures.h"

#include <algorithm>
#include <cstdio>

namespace bench_support {

void FiguresReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // A failed run reports no times and no counters: keep what an earlier run of it measured.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    const std::string name = run.benchmark_name();
    Figures* figures = nullptr;
    for (Figures& known : m_figures)
      if (known.name == name) figures = &known;
    // The pointer is used only within this pass, since a later emplace_back may reallocate the
    // vector.
    if (figures == nullptr) figures = &m_figures.emplace_back(Figures{name, {}, 0});
    // A repeated name overwrites its entry in place, keeping the position that Find's backward
    // search goes by.
    figures->counters = run.counters;
    figures->realTime = run.GetAdjustedRealTime();
  }
  ConsoleReporter::ReportRuns(runs);
}

const FiguresReporter::Figures* FiguresReporter::Find(std::string_view name) const {
  for (auto it = m_figures.rbegin(); it != m_figures.rend(); ++it) {
    const std::string_view known = it->name;
    // Testing for equal sizes first keeps known[name.size()] within the view.
    if (known.starts_with(name) && (known.size() == name.size() || known[name.size()] == '/')) return &*it;
  }
  return nullptr;
}

double FiguresReporter::Counter(std::string_view name, const std::string& counter) const {
  const Figures* figures = Find(name);
  if (figures == nullptr) return 0;
  const auto it = figures->counters.find(counter);
  return it == figures->counters.end() ? 0 : it->second.value;
}

double FiguresReporter::RealTime(std::string_view name) const {
  const Figures* figures = Find(name);
  return figures == nullptr ? 0 : figures->realTime;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 4, 1, 3, 2 the sorted middle index is 2, giving (2 + 3) / 2 = 2.5.
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

void PrintRatioRequired(const char* label, double ratio, double required) {
  // The verdict uses the unrounded ratio: 0.5996 against 0.6 prints 0.600 and FAIL.
  std::printf("%s%.3f (required: at least %.1f) %s\n", label, ratio, required, Verdict(ratio >= required));
}

void PrintRatioAtLeast(const char* label, double ratio, double required) {
  std::printf("%s%.3f  %s (at least %.1f)\n", label, ratio, Verdict(ratio >= required), required);
}

void RegisterAlternatingRounds(
    int rounds, std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>> benchmarks) {
  for (int round = 0; round < rounds; ++round)
    for (const auto& [name, function] : benchmarks)
      benchmark::RegisterBenchmark(name, function)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseManualTime();
}

}  // namespace bench_support
