// The logs the benchmarks start on: 32,767 records in several orders, each in a directory of
// its own as COU.DAT, written once and removed at exit.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "log/county_index.h"
#include "log/county_record.h"
#include "text.h"

namespace countylog::bench {

namespace fs = std::filesystem;

// WorstForHalving: 16,384 records, the larger half of the keys on the odd positions, so no gap
// but the last ever compares the two halves.
enum class Arrangement { Random, Sorted, Reversed, AllEqual, WorstForHalving, Empty };

inline constexpr int kRecords = kMaxRecords;

// County names as typed: 3,000 different ones, drawn at random with repeats.
inline std::vector<std::string> Counties(Arrangement arrangement) {
  if (arrangement == Arrangement::Empty) return {};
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
  for (int i = 0; i < 3000; ++i) {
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

inline LogDirectories directories;

}  // namespace countylog::bench
