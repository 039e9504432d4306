// Each companion command (and the award's check and book) as a user runs it, the whole process from fork to wait4, on a full log
// of the award's counties, started in turn with `countylog --version` (the floor of any run)
// from the same small measuring process: the medians of both, their ratio, and the command's
// peak resident size (the child's ru_maxrss). Output goes nowhere; import adds the export of the
// full log to an empty log, and is also set beside `export` run in the same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "award_log.h"
#include "command_run.h"
#include "process_run.h"

namespace countylog {
namespace {

using bench::FullLogDirectory;
using bench::Measured;
using bench::MeasureRun;
using testing::TempDirectory;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The export of the full log, for import to read.
const std::string& FullLogAdif() {
  static const TempDirectory* dir = new TempDirectory;
  static const std::string path = [] {
    const std::string file = (*dir / "full.adi").string();
    const Measured exported = MeasureRun(FullLogDirectory().Path().string(), "",
                                         {COUNTYLOG_BINARY, "export", "-o", file});
    return exported.status == 0 ? file : std::string();
  }();
  return path;
}

// One command, or import when `import` is set (into an empty log each time).
void CommandBesideVersion(benchmark::State& state, std::vector<std::string> command, bool import) {
  const std::string full = FullLogDirectory().Path().string();
  TempDirectory empty;
  std::vector<std::string> program = {COUNTYLOG_BINARY};
  program.insert(program.end(), command.begin(), command.end());
  if (import) {
    if (FullLogAdif().empty()) {
      state.SkipWithError("the export for import failed");
      return;
    }
    program.push_back(FullLogAdif());
  }
  std::vector<double> times, floors, peaks, exports;
  for (auto _ : state) {
    if (import) std::filesystem::remove(empty / "COU.DAT");
    const Measured run = MeasureRun(import ? empty.Path().string() : full, "", program);
    const Measured floor = MeasureRun(full, "", {COUNTYLOG_BINARY, "--version"});
    // Import is held to export's time: the export beside it, in the same iteration.
    const Measured exported = import ? MeasureRun(full, "", {COUNTYLOG_BINARY, "export"}) : floor;
    if (run.status != 0 || floor.status != 0 || exported.status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
    times.push_back(run.seconds);
    floors.push_back(floor.seconds);
    exports.push_back(exported.seconds);
    peaks.push_back(static_cast<double>(run.peakKiB));
    state.SetIterationTime(run.seconds);
  }
  if (times.empty()) return;
  state.counters["median_ms"] = Median(times) * 1e3;
  state.counters["version_ms"] = Median(floors) * 1e3;
  state.counters["ratio_to_version"] = Median(times) / Median(floors);
  if (import) state.counters["ratio_to_export"] = Median(times) / Median(exports);
  state.counters["peak_MiB"] = Median(peaks) / 1024;
  state.counters["peak_MiB_max"] = *std::max_element(peaks.begin(), peaks.end()) / 1024;
}

constexpr int kRuns = 11;

BENCHMARK_CAPTURE(CommandBesideVersion, version, {"--version"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, progress, {"progress"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, map, {"map", "-o", "-"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, export, {"export"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, import, {"import"}, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, list, {"list"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, check, {"check", "JACKSON-MS"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, book, {"book", "-o", "-"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(CommandBesideVersion, book_csv, {"book", "--format", "csv", "-o", "-"}, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace
}  // namespace countylog
