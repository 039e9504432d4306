// Start-up as a user meets it: the built program started on a full log with a script that
// quits at once and no terminal, from fork to wait4, beside its floor (one read of the log and
// a std::sort of its keys, started the same way) and beside the other orders of the same log;
// and the program's peak resident size on the full log.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_logs.h"

namespace countylog {
namespace {

using bench::Arrangement;
using bench::directories;

struct Measured {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// One start through startup_measure; what it printed, or a status of -1.
Measured Start(Arrangement arrangement, bool floor) {
  const std::string directory = directories.For(arrangement).string();
  std::vector<std::string> args = {STARTUP_MEASURE_BINARY, "run", directory, "q"};
  if (floor) {
    args.insert(args.end(), {STARTUP_MEASURE_BINARY, "floor"});
  } else {
    args.push_back(COUNTYLOG_BINARY);
  }
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[128];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Measured measured;
  long long nanoseconds = 0;
  if (std::sscanf(text.c_str(), "%lld %ld %d", &nanoseconds, &measured.peakKiB, &measured.status) != 3) {
    return {};
  }
  measured.seconds = static_cast<double>(nanoseconds) * 1e-9;
  return measured;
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
