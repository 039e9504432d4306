// The companion commands on a full log (32,767 records), as a user runs them: the whole built
// program, start to exit. The floor is the program's own start (countylog --version) and the
// log's reads alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "award_log.h"
#include "command_run.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/award/adjacency.h"
#include "commands/award/progress.h"
#include "commands/command_log.h"
#include "log/system_calls.h"

namespace countylog {
namespace {

using testing::CommandResult;
using testing::RunCommand;
using testing::TempDirectory;

using bench::FullLogDirectory;

// The largest peak resident size of the runs (wait4), as a counter of the row.
void CountPeak(benchmark::State& state, const CommandResult& r) {
  const double peak = static_cast<double>(r.peakResidentKibibytes);
  if (peak > state.counters["peak_KiB"].value) state.counters["peak_KiB"] = peak;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
  const TempDirectory& dir = FullLogDirectory();
  for (auto _ : state) {
    const CommandResult r = RunCommand(dir.Path(), args);
    if (r.status != 0) state.SkipWithError(r.err.c_str());
    CountPeak(state, r);
  }
}

// 32,767 texts all mistyped and all different, one in five without its state: the nearest
// names asked for every record.
const TempDirectory& DistinctTyposDirectory() {
  static const TempDirectory* dir = [] {
    static const CountyList list = CountyList::LoadDefault();
    std::mt19937 random(2026);
    std::set<std::string> seen;
    std::string log;
    while (seen.size() < 32767) {
      const County& county = list.Counties()[random() % list.Counties().size()];
      std::string name = StoredForm(county);
      name.resize(name.size() - 3);  // without "-ST"
      name[random() % name.size()] = static_cast<char>('A' + random() % 26);
      name.insert(random() % name.size(), 1, static_cast<char>('A' + random() % 26));
      std::string text = (random() % 5 == 0 ? name : name + "-" + county.state).substr(0, 25);
      if (!seen.insert(text).second) continue;
      log += testing::Record(text, "K1ABC", "TOWN", 40, "CW");
    }
    auto* d = new TempDirectory;
    testing::WriteBytes(*d / "COU.DAT", log);
    return d;
  }();
  return *dir;
}

void BM_ProgramStart(benchmark::State& state) { Run(state, {"--version"}); }
void BM_ProgressDistinctTypos(benchmark::State& state) {
  const TempDirectory& dir = DistinctTyposDirectory();
  for (auto _ : state) {
    const CommandResult r = RunCommand(dir.Path(), {"progress"});
    if (r.status != 0) state.SkipWithError(r.err.c_str());
  }
}
void BM_ProgressFullLog(benchmark::State& state) { Run(state, {"progress"}); }
void BM_ExportAdifFullLog(benchmark::State& state) { Run(state, {"export", "-o", "/dev/null"}); }
void BM_ExportCsvFullLog(benchmark::State& state) {
  Run(state, {"export", "--format", "csv", "-o", "/dev/null"});
}

// In the process: the log's 32,767 reads, and the counting on records already read.
void BM_ReadFullLog(benchmark::State& state) {
  const TempDirectory& dir = FullLogDirectory();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  PosixSystemCalls system;
  for (auto _ : state) benchmark::DoNotOptimize(ReadLogRecords(system, [](const std::string&) {}));
  std::filesystem::current_path(before);
}

// The full log's records with the lists they are counted against, read once for a row.
struct CountedFullLog {
  LogRecords records;
  CountyList list = CountyList::LoadDefault();
  Adjacency adjacency = Adjacency::LoadDefault(list);
  CountedFullLog() {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(FullLogDirectory().Path());
    PosixSystemCalls system;
    records = ReadLogRecords(system, [](const std::string&) {});
    std::filesystem::current_path(before);
  }
};

void BM_ComputeProgressFullLog(benchmark::State& state) {
  const CountedFullLog full;
  for (auto _ : state) {
    const AwardLog log(full.records, full.list, full.adjacency);
    benchmark::DoNotOptimize(ComputeProgress(log, AwardFilter{}, true));
  }
}

// The award log alone, on one thread, its texts read without their nearest names: mostly the
// walk through the records.
void BM_AwardLogOneThreadFullLog(benchmark::State& state) {
  const CountedFullLog full;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AwardLog(full.records, full.list, full.adjacency, Suggestions::Skipped, 1));
  }
}

// The nearest names of 1,580 mistyped counties (each county's name with a letter in its middle
// made a Q), in their states' indexes, made before.
void BM_NearestOfMistypedCounties(benchmark::State& state) {
  const CountyList list = CountyList::LoadDefault();
  std::vector<std::pair<std::string, std::string>> typos;  // state, key
  for (const County& county : list.Counties()) {
    std::string key = CountyKey(county.name);
    if (key.size() < 2) continue;
    key[key.size() / 2] = 'Q';
    typos.emplace_back(std::string(county.state), key);
    if (typos.size() == 1580) break;
  }
  for (const auto& [code, key] : typos) (void)list.NearestNames(code);
  for (auto _ : state) {
    for (const auto& [code, key] : typos) benchmark::DoNotOptimize(list.NearestNames(code).Nearest(key, 3));
  }
}

void BM_LoadCountyList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CountyList::LoadDefault());
}

void BM_LoadAdjacency(benchmark::State& state) {
  const CountyList list = CountyList::LoadDefault();
  for (auto _ : state) benchmark::DoNotOptimize(Adjacency::LoadDefault(list));
}

// The same lists parsed, as they are when they are not the bytes the build's tables were made
// from (the file read whole first, as then).
void BM_ParseCountyList(benchmark::State& state) {
  const std::string text = testing::ReadBytes(CountyListPaths().back());
  for (auto _ : state) benchmark::DoNotOptimize(CountyList::Parse(text));
}

void BM_ParseAdjacency(benchmark::State& state) {
  const CountyList list = CountyList::LoadDefault();
  const std::string text = testing::ReadBytes(AdjacencyPaths().back());
  for (auto _ : state) benchmark::DoNotOptimize(Adjacency::Parse(text, list));
}

// 32,767 records from an ADIF file into an empty log.
void BM_ImportFullLog(benchmark::State& state) {
  const TempDirectory& full = FullLogDirectory();
  TempDirectory source;
  if (RunCommand(full.Path(), {"export", "-o", (source / "full.adi").string()}).status != 0) {
    state.SkipWithError("export failed");
  }
  for (auto _ : state) {
    // Only the run is timed: not the making and removing of the log's directory.
    state.PauseTiming();
    auto target = std::make_unique<TempDirectory>();
    state.ResumeTiming();
    const CommandResult r = RunCommand(target->Path(), {"import", (source / "full.adi").string()});
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
    if (r.status != 0) state.SkipWithError(r.err.c_str());
    CountPeak(state, r);
  }
}

BENCHMARK(BM_ProgramStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestOfMistypedCounties)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCountyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAdjacency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCountyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAdjacency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardLogOneThreadFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeProgressFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressDistinctTypos)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportAdifFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFullLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace countylog
