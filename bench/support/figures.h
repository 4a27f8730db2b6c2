// The figures a benchmark program prints after its runs: a console reporter that keeps what each
// benchmark measured, and the verdict lines the programs share.

#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_support {

/// A console reporter that also keeps, per benchmark name, the counters and the adjusted real time
/// of its last iteration run that did not fail; aggregates (mean, median, ...) are left out.
/// A lookup names a benchmark by its whole name or by its leading '/'-separated parts
/// ("BM_Read" finds "BM_Read/iterations:3/real_time" but not "BM_ReadDecode/..."); where several
/// benchmarks match, the last reported one answers.
class FiguresReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  /// The value of `counter` of the benchmark `name`; 0 when no such run or counter was reported.
  double Counter(std::string_view name, const std::string& counter) const;

  /// The adjusted real time per iteration of the benchmark `name`, in its time unit; 0 when no such
  /// run was reported.
  double RealTime(std::string_view name) const;

 private:
  struct Figures {
    std::string name;
    benchmark::UserCounters counters;
    double realTime = 0;
  };

  const Figures* Find(std::string_view name) const;

  std::vector<Figures> m_figures;  // in the order the benchmarks were first reported
};

/// Registers `rounds` rounds of the given benchmarks in turn, one manually timed iteration each, so
/// that a change of the machine's load falls on every side alike; keep the best run of each.
void RegisterAlternatingRounds(
    int rounds, std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>> benchmarks);

/// The median of `values` (the mean of the middle two for an even count); 0 when there are none.
double Median(std::vector<double> values);

/// "PASS" when `pass`, else "FAIL".
const char* Verdict(bool pass);

/// Prints "<label><ratio> (required: at least <required>) PASS|FAIL" and a newline.
void PrintRatioRequired(const char* label, double ratio, double required);

/// Prints "<label><ratio>  PASS|FAIL (at least <required>)" and a newline.
void PrintRatioAtLeast(const char* label, double ratio, double required);

}  // namespace bench_support
