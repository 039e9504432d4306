// Start-up cost of a full log: the 32,767 reads, the Shell sort of the index, and the floor
// they are measured against (the reads alone, std::sort of the same keys).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "log/county_index.h"
#include "log/county_record.h"
#include "log/log_file.h"
#include "log/system_calls.h"
#include "memory_system_calls.h"
#include "recording_stop_console.h"
#include "stop/stop.h"
#include "text.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;

// WorstForHalving: 16,384 records, the larger half of the keys on the odd positions, so no gap
// but the last ever compares the two halves.
enum class Arrangement { Random, Sorted, Reversed, AllEqual, WorstForHalving };

constexpr int kRecords = kMaxRecords;

// County names as typed: 5,000 different ones, drawn at random with repeats.
std::vector<std::string> Counties(Arrangement arrangement) {
  if (arrangement == Arrangement::WorstForHalving) {
    std::vector<std::string> counties(16384);
    char name[16];
    for (int i = 0; i < 8192; ++i) {
      std::snprintf(name, sizeof name, "S%05d-TX", i);  // the smaller half, on even positions
      counties[static_cast<std::size_t>(2 * i + 1)] = name;
      std::snprintf(name, sizeof name, "T%05d-TX", i);  // the larger half, on odd positions
      counties[static_cast<std::size_t>(2 * i)] = name;
    }
    return counties;
  }
  std::mt19937 random(1987);
  std::vector<std::string> pool;
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::uniform_int_distribution<int> length(4, 14);
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    const int n = length(random);
    for (int k = 0; k < n; ++k) name += static_cast<char>(letter(random));
    name.push_back('-');
    name.push_back(static_cast<char>(letter(random)));
    name.push_back(static_cast<char>(letter(random)));
    pool.push_back(name);
  }
  std::vector<std::string> counties;
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < kRecords; ++i) {
    counties.push_back(arrangement == Arrangement::AllEqual ? "JACKSON-MS" : pool[pick(random)]);
  }
  // Sorted as the index sorts: by the padded 20-character key.
  const auto key = [](const std::string& county) {
    std::array<char, kKeyLength> k{};
    StoreFixed(k, county);
    return std::string(k.begin(), k.end());
  };
  if (arrangement == Arrangement::Sorted || arrangement == Arrangement::Reversed) {
    std::stable_sort(counties.begin(), counties.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  }
  if (arrangement == Arrangement::Reversed) std::reverse(counties.begin(), counties.end());
  return counties;
}

// One directory per arrangement holding its COU.DAT, removed at exit.
class LogDirectories {
 public:
  ~LogDirectories() {
    std::error_code ignored;
    for (const auto& [arrangement, path] : paths_) fs::remove_all(path, ignored);
  }
  const fs::path& For(Arrangement arrangement) {
    auto it = paths_.find(arrangement);
    if (it != paths_.end()) return it->second;
    std::string pattern = (fs::temp_directory_path() / "countylog-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::ofstream out(fs::path(pattern) / "COU.DAT", std::ios::binary);
    int number = 0;
    for (const std::string& county : Counties(arrangement)) {
      CountyRecord record{};
      StoreFixed(record.county, county);
      std::string callsign = "N";
      callsign += std::to_string(++number);
      StoreFixed(record.callsign, callsign);
      StoreFixed(record.city, "SOMEWHERE");
      record.SetBand(40);
      StoreFixed(record.mode, "SSB");
      out.write(reinterpret_cast<const char*>(record.Bytes().data()), kRecordLength);
    }
    return paths_.emplace(arrangement, pattern).first->second;
  }

 private:
  std::map<Arrangement, fs::path> paths_;
};

LogDirectories directories;

// The log of one arrangement, opened in its directory as the program opens it.
struct OpenedLog {
  explicit OpenedLog(Arrangement arrangement) {
    fs::current_path(directories.For(arrangement));
    log.OpenLog();
  }
  testing::RecordingStopConsole console;
  Stop stop{console};
  PosixSystemCalls system;
  LogFile log{system, stop};
  CountyRecord recordBuffer{};
  CountyIndex index{log, stop};
};

void LoadAndSort(benchmark::State& state, Arrangement arrangement) {
  std::int64_t records = 0;
  for (auto _ : state) {
    OpenedLog opened(arrangement);
    opened.index.LoadIndex();
    benchmark::DoNotOptimize(opened.index.Entry(1));
    records = opened.index.RecordCount();
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void ReadsAlone(benchmark::State& state) {
  for (auto _ : state) {
    OpenedLog opened(Arrangement::Random);
    const int count = opened.log.CountRecords();
    for (int n = 1; n <= count; ++n) opened.log.ReadRecord(n, opened.recordBuffer);
    benchmark::DoNotOptimize(opened.recordBuffer);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void StdSortAlone(benchmark::State& state, Arrangement arrangement) {
  std::vector<std::array<char, kKeyLength>> keys;
  for (const std::string& county : Counties(arrangement)) {
    std::array<char, kKeyLength> key{};
    StoreFixed(key, county);
    keys.push_back(key);
  }
  for (auto _ : state) {
    auto copy = keys;
    std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
      return std::memcmp(a.data(), b.data(), a.size()) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK_CAPTURE(LoadAndSort, random, Arrangement::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, sorted, Arrangement::Sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, reversed, Arrangement::Reversed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, all_equal, Arrangement::AllEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StdSortAlone, random, Arrangement::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StdSortAlone, reversed, Arrangement::Reversed)->Unit(benchmark::kMillisecond);

// A sorted index of 32,667 entries with 100 unsorted appends behind it: the sort after an
// Add Counties visit.
void SortAfterAppends(benchmark::State& state) {
  std::vector<std::string> counties = Counties(Arrangement::Sorted);
  std::string bytes;
  for (int n = 0; n < kRecords - 100; ++n) {
    CountyRecord record{};
    StoreFixed(record.county, counties[static_cast<std::size_t>(n)]);
    bytes.append(reinterpret_cast<const char*>(record.Bytes().data()), kRecordLength);
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, counties.size() - 1);
  for (auto _ : state) {
    state.PauseTiming();
    testing::RecordingStopConsole console;
    Stop stop{console};
    testing::MemorySystemCalls system(bytes);
    LogFile log{system, stop};
    CountyRecord recordBuffer{};
    CountyIndex index{log, stop};
    log.OpenLog();
    index.LoadIndex();
    for (int i = 0; i < 100; ++i) {
      StoreFixed(recordBuffer.county, counties[pick(random)]);
      index.AppendCounty(recordBuffer);
    }
    state.ResumeTiming();
    index.SortIndex();
    benchmark::DoNotOptimize(index.Entry(1));
  }
}

// One look-up in the full random log: the binary search and, on a hit, one read.
void Find(benchmark::State& state, bool hit) {
  OpenedLog opened(Arrangement::Random);
  opened.index.LoadIndex();
  const std::vector<std::string> counties = Counties(Arrangement::Random);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& county = counties[i++ % counties.size()];
    const bool found = opened.index.FindCounty(hit ? county : county + "!", opened.recordBuffer);
    if (found != hit) state.SkipWithError("look-up gave the wrong answer");
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK_CAPTURE(LoadAndSort, worst_for_halving_16384, Arrangement::WorstForHalving)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SortAfterAppends)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, hit, true);
BENCHMARK_CAPTURE(Find, miss, false);

}  // namespace
}  // namespace countylog


