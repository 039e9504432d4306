// Start-up cost of a full log: its reads, the Shell sort of the index beside the exchange passes
// it stands for, and the floor they are measured against (the reads alone, std::sort of the
// same keys).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_logs.h"
#include "exchange_passes.h"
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

using bench::Arrangement;
using bench::Counties;
using bench::directories;
using bench::kRecords;
namespace fs = std::filesystem;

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

// The start-up's reads: whole records in large blocks, as LoadIndex reads them.
void BlockReadsAlone(benchmark::State& state) {
  std::vector<std::uint8_t> block(std::size_t{564} * kRecordLength);
  const int perBlock = static_cast<int>(block.size() / kRecordLength);
  for (auto _ : state) {
    OpenedLog opened(Arrangement::Random);
    const int count = opened.log.CountRecords();
    for (int first = 1; first <= count; first += perBlock) {
      opened.log.ReadRecords(first, std::min(perBlock, count - first + 1), block);
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// An index of the arrangement's records in record order, unsorted, as LoadIndex has it
// before its sort: built by appends to an empty log in memory.
struct UnsortedIndex {
  explicit UnsortedIndex(Arrangement arrangement) {
    log.OpenLog();
    index.LoadIndex();
    CountyRecord record{};
    for (const std::string& county : Counties(arrangement)) {
      StoreFixed(record.county, county);
      index.AppendCounty(record, SyncMode::Deferred);
    }
  }
  std::vector<IndexEntry> Entries() const {
    std::vector<IndexEntry> entries;
    for (int p = 1; p <= index.RecordCount(); ++p) entries.push_back(index.Entry(p));
    return entries;
  }
  testing::RecordingStopConsole console;
  Stop stop{console};
  testing::MemorySystemCalls system;
  LogFile log{system, stop};
  CountyIndex index{log, stop};
};

void SortIndexAlone(benchmark::State& state, Arrangement arrangement) {
  for (auto _ : state) {
    state.PauseTiming();
    UnsortedIndex unsorted(arrangement);
    // Read once, as the start-up has just written them, so that the sort does not pay for
    // the appends' traffic.
    benchmark::DoNotOptimize(unsorted.Entries());
    state.ResumeTiming();
    unsorted.index.SortIndex();
    benchmark::DoNotOptimize(unsorted.index.Entry(1));
  }
}

// The same entries through the exchange passes as described.
void ExchangePassesAlone(benchmark::State& state, Arrangement arrangement) {
  const std::vector<IndexEntry> entries = UnsortedIndex(arrangement).Entries();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<IndexEntry> copy = entries;
    state.ResumeTiming();
    testing::SortByExchangePasses(copy);
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK_CAPTURE(LoadAndSort, random, Arrangement::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, sorted, Arrangement::Sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, reversed, Arrangement::Reversed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSort, all_equal, Arrangement::AllEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockReadsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortIndexAlone, random, Arrangement::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExchangePassesAlone, random, Arrangement::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortIndexAlone, worst_for_halving_16384, Arrangement::WorstForHalving)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExchangePassesAlone, worst_for_halving_16384, Arrangement::WorstForHalving)
    ->Unit(benchmark::kMillisecond);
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

// The real calls, counted.
class CountedCalls final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ++calls, real.Open(path, flags, mode); }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    return ++calls, real.Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return ++calls, real.Pwrite(fd, buffer, count, offset);
  }
  int Fstat(int fd, struct stat* status) override { return ++calls, real.Fstat(fd, status); }
  int Fdatasync(int fd) override { return ++calls, real.Fdatasync(fd); }
  int Close(int fd) override { return ++calls, real.Close(fd); }
  int LockFile(int fd) override { return ++calls, real.LockFile(fd); }
  int UnlockFile(int fd) override { return ++calls, real.UnlockFile(fd); }
  void Sleep(int milliseconds) override { ++calls, real.Sleep(milliseconds); }
  bool CurrentDirectory(std::string& path) override { return ++calls, real.CurrentDirectory(path); }
  std::int64_t calls = 0;

 private:
  PosixSystemCalls real;
};

// A look-up's check of the full log that no other run has changed, counting its system calls;
// beside it the one fstat alone.
void TakeInUnchanged(benchmark::State& state) {
  fs::current_path(directories.For(Arrangement::Random));
  testing::RecordingStopConsole console;
  Stop stop{console};
  CountedCalls system;
  LogFile log{system, stop};
  CountyIndex index{log, stop};
  log.OpenLog();
  index.LoadIndex();
  const std::int64_t before = system.calls;
  for (auto _ : state) index.TakeInOtherRuns();
  state.counters["calls_per_check"] =
      static_cast<double>(system.calls - before) / static_cast<double>(state.iterations());
}

void FstatAlone(benchmark::State& state) {
  OpenedLog opened(Arrangement::Random);
  for (auto _ : state) benchmark::DoNotOptimize(opened.log.WholeRecords());
}

// A full log's last five records added by another run after this one loaded the others: the
// look-up takes them in under the lock and sorts. Beside it its calls alone (fstat, lock,
// fstat, five reads, unlock), the floor the sort adds to.
constexpr int kAddedElsewhere = 5;

struct LogWithFiveAdded {
  LogWithFiveAdded() {
    fs::current_path(directories.For(Arrangement::Random));
    const std::string path = (fs::current_path() / "COU.DAT").string();
    std::ifstream in(path, std::ios::binary);
    full.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || full.size() != std::size_t{kRecords} * kRecordLength) std::abort();
  }
  ~LogWithFiveAdded() {
    // The log whole again for the benchmarks after.
    if (::pwrite(fd, full.data(), full.size(), 0) != static_cast<ssize_t>(full.size())) std::abort();
    ::close(fd);
  }
  void Cut() const {
    if (::ftruncate(fd, static_cast<off_t>((kRecords - kAddedElsewhere) * kRecordLength)) != 0) std::abort();
  }
  void Add() const {
    const std::size_t from = std::size_t{kRecords - kAddedElsewhere} * kRecordLength;
    if (::pwrite(fd, full.data() + from, full.size() - from, static_cast<off_t>(from)) !=
        static_cast<ssize_t>(full.size() - from)) {
      std::abort();
    }
  }
  std::string full;
  int fd = -1;
};

void TakeInFive(benchmark::State& state) {
  LogWithFiveAdded file;
  for (auto _ : state) {
    state.PauseTiming();
    file.Cut();
    auto opened = std::make_unique<OpenedLog>(Arrangement::Random);
    opened->index.LoadIndex();
    file.Add();
    state.ResumeTiming();
    opened->index.TakeInOtherRuns();
    benchmark::DoNotOptimize(opened->index.Entry(1));
    state.PauseTiming();
    if (opened->index.RecordCount() != kRecords) state.SkipWithError("the five were not taken in");
    opened.reset();
    state.ResumeTiming();
  }
}

void TakeInFiveCallsAlone(benchmark::State& state) {
  OpenedLog opened(Arrangement::Random);
  CountyRecord record{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(opened.log.WholeRecords());
    opened.log.LockLog();
    benchmark::DoNotOptimize(opened.log.WholeRecords());
    for (int n = kRecords - kAddedElsewhere + 1; n <= kRecords; ++n) opened.log.ReadRecord(n, record);
    opened.log.UnlockLog();
    benchmark::DoNotOptimize(record);
  }
}

BENCHMARK(TakeInUnchanged);
BENCHMARK(FstatAlone);
BENCHMARK(TakeInFive)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(TakeInFiveCallsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace countylog


