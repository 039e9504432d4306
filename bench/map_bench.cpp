// countylog map on a full log: the whole command on the built program, and its parts in-process
// (the shapes decoded or read in part, the list read, the records tallied, the map composed, the
// SVG drawn from the arcs or copied from the country drawn ahead).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/award/adjacency.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_view.h"
#include "commands/map/shapes_file.h"
#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"
#include "log/county_record.h"
#include "log/system_calls.h"
#include "log_bytes.h"
#include "text.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;

// 32,767 records of 2,000 distinct counties as a hunter types them, one in fifty misspelt.
std::vector<std::string> FullLogCounties(const CountyList& list) {
  // The fixed seed gives the same log on each run of one build, so figures from separate runs can
  // be compared.
  std::mt19937 random(1987);
  std::uniform_int_distribution<std::size_t> pick(0, list.Counties().size() - 1);
  std::vector<std::string> pool;
  for (int i = 0; i < 2000; ++i) {
    // Cuts the stored form to at most 25 characters; a shorter one passes whole.
    std::string stored = StoredForm(list.Counties()[pick(random)]).substr(0, 25);
    // Hits i = 0, 50, 100 and so on up to 1950, which is 40 of the 2,000 entries. Writing to the
    // first character needs a stored form that is not empty.
    if (i % 50 == 0) stored[0] = 'Q';
    pool.push_back(stored);
  }
  // Draws with replacement, so an entry comes up about 16 times on average (32,767 / 2,000),
  // scattered through the log rather than in runs.
  std::uniform_int_distribution<std::size_t> draw(0, pool.size() - 1);
  std::vector<std::string> counties;
  for (int i = 0; i < 32767; ++i) counties.push_back(pool[draw(random)]);
  return counties;
}

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
// string, not an error, so trouble shows up only in whatever decodes the text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fills in the county alone; the other fields keep what value-initialisation gives them. The
// in-process benchmarks therefore differ from the COU.DAT ones, whose records carry a call and a
// mode too.
std::vector<CountyRecord> AsRecords(const std::vector<std::string>& counties) {
  std::vector<CountyRecord> records;
  for (const std::string& county : counties) {
    CountyRecord record{};
    StoreFixed(record.county, county);
    records.push_back(record);
  }
  return records;
}

// Members are initialised in the order they are declared, and later ones use earlier ones: atlas
// needs atlasText and list, counties needs list, records needs counties. Moving a member above one
// it reads would use it before it is built.
struct Fixture {
  CountyList list = CountyList::LoadDefault();
  std::string atlasText = ReadText(COUNTYLOG_TOPOJSON_ATLAS);
  std::string shapesBytes = ReadText(AtlasPaths().back());
  Atlas atlas = TieAtlas(DecodeTopology(atlasText), list);
  std::vector<std::string> counties = FullLogCounties(list);
  std::vector<CountyRecord> records = AsRecords(counties);
};

// Built on the first call and kept until the program ends. Benchmarks call this ahead of their
// timing loop, so the cost of loading never lands in a measured iteration.
const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

void BM_MapCommandFullLog(benchmark::State& state, const char* format) {
  const Fixture& fixture = Shared();
  fs::path dir = fs::temp_directory_path() / ("countylog-map-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner block closes the stream, and so flushes the log, before any child opens it.
    std::ofstream log(dir / "COU.DAT", std::ios::binary);
    for (const std::string& county : fixture.counties) {
      log << testing::Record(county, "W5XYZ", "JACKSON", 40, "SSB");
    }
  }
  std::string name = "map.";
  name += format;
  std::string output = (dir / name).string();
  for (auto _ : state) {
    pid_t child = ::fork();
    // The child leaves through _exit, so it neither flushes the stdio buffers it shares by copy
    // with the parent nor runs the parent's exit handlers. Status 127 stands for a failed chdir or
    // exec, and the parent sees it as a failed run.
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::execl(COUNTYLOG_BINARY, "countylog", "map", "--format", format, "-o", output.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waiting inside the loop makes an iteration span fork to exit, and leaves no child behind to
    // overlap the next one.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("countylog map failed");
  }
  // The size of the file left by the last run; it has to be read before the directory is removed.
  state.counters["bytes"] = static_cast<double>(fs::file_size(output));
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_MapCommandFullLog, svg, "svg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapCommandFullLog, html, "html")->Unit(benchmark::kMillisecond);

// The whole program through startup_measure, from fork to wait4, with no input and its output
// going nowhere.
bench::Measured Measure(const std::string& directory, std::vector<std::string> args) {
  // MeasureRun expects the program's path first and its arguments after it.
  args.insert(args.begin(), COUNTYLOG_BINARY);
  return bench::MeasureRun(directory, "", std::move(args));
}

// Takes a copy, so the caller's order survives the sort. With an even count it gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3. The values must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// map on the full log, writing its file as a user runs it, and countylog --version, started in
// turn: the medians of their times and peak resident sizes, and the ratio of the times.
void BM_MapBesideVersion(benchmark::State& state, const char* format) {
  const Fixture& fixture = Shared();
  const fs::path dir = fs::temp_directory_path() / ("countylog-map-beside-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream log(dir / "COU.DAT", std::ios::binary);
    for (const std::string& county : fixture.counties) log << testing::Record(county, "W5XYZ", "JACKSON", 40, "SSB");
  }
  std::vector<double> map, version, mapPeak, versionPeak;
  for (auto _ : state) {
    // The output name is relative because the measured program is started inside dir. Both runs
    // happen in the same iteration, so a slow spell on the machine tends to touch both.
    const bench::Measured drawn = Measure(dir.string(), {"map", "--format", format, "-o", std::string("map.") + format});
    const bench::Measured floor = Measure(dir.string(), {"--version"});
    // A status of -1, from a measure that failed, is caught here as well as the program's own
    // failures.
    if (drawn.status != 0 || floor.status != 0) state.SkipWithError("a run failed");
    map.push_back(drawn.seconds * 1e3);
    version.push_back(floor.seconds * 1e3);
    mapPeak.push_back(static_cast<double>(drawn.peakKiB));
    versionPeak.push_back(static_cast<double>(floor.peakKiB));
    // Only the map run counts as the iteration's time; the --version run beside it is left out.
    state.SetIterationTime(drawn.seconds);
  }
  state.counters["map_ms_median"] = Median(map);
  state.counters["version_ms_median"] = Median(version);
  // A ratio of the two medians, not a median of per-iteration ratios: 12 ms against 3 ms gives 4.
  state.counters["ratio_to_version"] = Median(map) / Median(version);
  state.counters["map_peak_KiB_median"] = Median(mapPeak);
  state.counters["version_peak_KiB_median"] = Median(versionPeak);
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_MapBesideVersion, svg, "svg")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_MapBesideVersion, html, "html")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

// The floor: the same program started, its help written, nothing read.
void BM_MapHelpOnly(benchmark::State& state) {
  for (auto _ : state) {
    pid_t child = ::fork();
    if (child == 0) {
      // Sends the help to /dev/null, so it does not mix with the benchmark's own report on
      // standard output.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(COUNTYLOG_BINARY, "countylog", "map", "--help", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("countylog map failed");
  }
}
BENCHMARK(BM_MapHelpOnly)->Unit(benchmark::kMillisecond);

// The parts, each alone.
void BM_DecodeAtlas(benchmark::State& state) {
  const Fixture& fixture = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeTopology(fixture.atlasText));
}
BENCHMARK(BM_DecodeAtlas)->Unit(benchmark::kMillisecond);

// What the program does instead: the build's shapes file read into the same atlas.
void BM_DecodeShapesFile(benchmark::State& state) {
  const Fixture& fixture = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeShapes(fixture.shapesBytes, fixture.list));
  state.counters["bytes"] = static_cast<double>(fixture.shapesBytes.size());
}
BENCHMARK(BM_DecodeShapesFile)->Unit(benchmark::kMillisecond);

// What a map reads of it: the country drawn ahead (no arcs), or one state with its arcs.
void BM_LoadMapAtlas(benchmark::State& state, std::string_view mapState) {
  // Works from the path of the file whose bytes BM_DecodeShapesFile already holds in memory, so
  // reading it is part of the time here.
  const Fixture& fixture = Shared();
  PosixSystemCalls system;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadMapAtlas(fixture.list, system, {AtlasPaths().back()}, mapState, true));
  }
}
BENCHMARK_CAPTURE(BM_LoadMapAtlas, country, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadMapAtlas, virginia, "VA")->Unit(benchmark::kMillisecond);

void BM_TieAtlasToList(benchmark::State& state) {
  const Fixture& fixture = Shared();
  // Decoded once outside the loop, and not moved into TieAtlas, since each iteration needs it
  // whole.
  Topology topology = DecodeTopology(fixture.atlasText);
  for (auto _ : state) benchmark::DoNotOptimize(TieAtlas(topology, fixture.list));
}
BENCHMARK(BM_TieAtlasToList)->Unit(benchmark::kMillisecond);

void BM_LoadCountyList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CountyList::LoadDefault());
}
BENCHMARK(BM_LoadCountyList)->Unit(benchmark::kMillisecond);

void BM_TallyFullLog(benchmark::State& state) {
  const Fixture& fixture = Shared();
  // The adjacency is loaded once, untimed, while the AwardLog is built afresh in each iteration
  // and so is part of the figure.
  const Adjacency adjacency = Adjacency::LoadDefault(fixture.list);
  for (auto _ : state) {
    const AwardLog log(fixture.records, fixture.list, adjacency);
    benchmark::DoNotOptimize(TallyCounties(log, AwardFilter{}));
  }
}
BENCHMARK(BM_TallyFullLog)->Unit(benchmark::kMillisecond);

// The fixture's log counted as the map counts it.
CountyTally FullTally(const Fixture& fixture) {
  const Adjacency adjacency = Adjacency::LoadDefault(fixture.list);
  const AwardLog log(fixture.records, fixture.list, adjacency);
  return TallyCounties(log, AwardFilter{});
}

void BM_DrawSvg(benchmark::State& state) {
  const Fixture& fixture = Shared();
  // Tally and drawing are prepared before the loop, which leaves only the writing of the SVG to be
  // timed.
  const CountyTally tally = FullTally(fixture);
  MapDrawing drawing = ComposeMap(fixture.atlas, fixture.list, tally, "");
  std::size_t bytes = 0;
  for (auto _ : state) bytes = DrawMapSvg(fixture.atlas.topology, drawing).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawSvg)->Unit(benchmark::kMillisecond);

// The same document from the country drawn ahead, given to a writer that keeps nothing.
void BM_DrawDrawnCountrySvg(benchmark::State& state) {
  const Fixture& fixture = Shared();
  const CountyTally tally = FullTally(fixture);
  PosixSystemCalls system;
  // The empty state name asks for the whole country, the case that comes with drawnAhead; the loop
  // dereferences it without a check.
  const Atlas atlas = LoadMapAtlas(fixture.list, system, {AtlasPaths().back()}, "", true);
  const MapDrawing drawing = ComposeMap(atlas, fixture.list, tally, "");
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The writer adds up piece by piece, so the count starts again each time: pieces of 100 and 50
    // bytes give 150, and without the reset a second pass would report 300.
    bytes = 0;
    DrawnCountrySvg(*atlas.drawnAhead, drawing).Write([&bytes](std::string_view piece) { bytes += piece.size(); });
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawDrawnCountrySvg)->Unit(benchmark::kMillisecond);

void BM_ComposeCountry(benchmark::State& state) {
  const Fixture& fixture = Shared();
  const CountyTally tally = FullTally(fixture);
  for (auto _ : state) benchmark::DoNotOptimize(ComposeMap(fixture.atlas, fixture.list, tally, ""));
}
BENCHMARK(BM_ComposeCountry)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace countylog
