// Start-up as a user meets it: the built program started on a full log with a script that
// quits at once and no terminal, from fork to wait4, beside its floor (one read of the log and
// a std::sort of its keys, started the same way) and beside the other orders of the same log;
// and the program's peak resident size on the full log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_logs.h"
#include "process_run.h"

namespace countylog {
namespace {

using bench::Arrangement;
using bench::directories;
using bench::Measured;

// One start of the program, or of its floor, on a log of the arrangement.
Measured Start(Arrangement arrangement, bool floor) {
  const std::string directory = directories.For(arrangement).string();
  if (floor) return bench::MeasureRun(directory, "q", {STARTUP_MEASURE_BINARY, "floor"});
  return bench::MeasureRun(directory, "q", {COUNTYLOG_BINARY});
}

// Two starts in turn, each iteration: the one timed and the one it is set against.
void StartBeside(benchmark::State& state, Arrangement timed, Arrangement base, bool baseIsFloor,
                 const char* baseName, const char* ratioName) {
  double program = 0;
  double against = 0;
  for (auto _ : state) {
    const Measured run = Start(timed, false);
    const Measured other = Start(base, baseIsFloor);
    if (run.status != 0 || other.status != 0) state.SkipWithError("a start failed");
    program += run.seconds;
    against += other.seconds;
    state.SetIterationTime(run.seconds);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters[baseName] = against / n * 1e3;
  state.counters[ratioName] = program / against;
}

// The program against its floor: the log read in one read and its keys std::sorted.
void StartUpAgainstFloor(benchmark::State& state) {
  StartBeside(state, Arrangement::Random, Arrangement::Random, true, "floor_ms", "ratio_to_floor");
}

// One order of the log against the random one, started in turn.
void StartUpAgainstRandom(benchmark::State& state, Arrangement arrangement) {
  StartBeside(state, arrangement, Arrangement::Random, false, "random_ms", "ratio_to_random");
}

// Peak resident size from wait4, the largest and the median of the starts (the address
// layout differs from start to start); on an empty log, what the program takes without one.
void PeakResidentSize(benchmark::State& state, Arrangement arrangement) {
  std::vector<long> peaks;
  for (auto _ : state) {
    const Measured run = Start(arrangement, false);
    if (run.status != 0) state.SkipWithError("a start failed");
    peaks.push_back(run.peakKiB);
    state.SetIterationTime(run.seconds);
  }
  std::sort(peaks.begin(), peaks.end());
  state.counters["peak_KiB_median"] = static_cast<double>(peaks[peaks.size() / 2]);
  state.counters["peak_KiB_max"] = static_cast<double>(peaks.back());
}

BENCHMARK(StartUpAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(StartUpAgainstRandom, sorted, Arrangement::Sorted)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(StartUpAgainstRandom, reversed, Arrangement::Reversed)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(StartUpAgainstRandom, all_equal, Arrangement::AllEqual)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(StartUpAgainstRandom, worst_for_halving_16384, Arrangement::WorstForHalving)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(PeakResidentSize, full_log, Arrangement::Random)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK_CAPTURE(PeakResidentSize, empty_log, Arrangement::Empty)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace
}  // namespace countylog
