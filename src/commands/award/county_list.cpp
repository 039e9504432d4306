#include "commands/award/county_list.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "commands/award/county_match.h"
#include "commands/command_log.h"
#include "commands/data_file.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string MapKey(std::string_view state, std::string_view key) {
  std::string joined(state);
  joined += ':';
  joined += key;
  return joined;
}

// What the list is called where it is found wrong; no list comes near 4 MB.
constexpr DataFileKind kCountyListFile{"the county list", "is", 4 << 20};

// The award's counties, state by state.
constexpr std::array<std::pair<std::string_view, int>, 50> kAwardCountiesByState{{
    {"AK", 4},   {"AL", 67},  {"AR", 75},  {"AZ", 15}, {"CA", 58},  {"CO", 64}, {"CT", 8},
    {"DE", 3},   {"FL", 67},  {"GA", 159}, {"HI", 5},  {"IA", 99},  {"ID", 44}, {"IL", 102},
    {"IN", 92},  {"KS", 105}, {"KY", 120}, {"LA", 64}, {"MA", 14},  {"MD", 24}, {"ME", 16},
    {"MI", 83},  {"MN", 87},  {"MO", 115}, {"MS", 82}, {"MT", 56},  {"NC", 100}, {"ND", 53},
    {"NE", 93},  {"NH", 10},  {"NJ", 21},  {"NM", 33}, {"NV", 16},  {"NY", 62}, {"OH", 88},
    {"OK", 77},  {"OR", 36},  {"PA", 67},  {"RI", 5},  {"SC", 46},  {"SD", 66}, {"TN", 95},
    {"TX", 254}, {"UT", 29},  {"VA", 95},  {"VT", 14}, {"WA", 39},  {"WI", 72}, {"WV", 55},
    {"WY", 23},
}};

std::string Counties(int n) { return Thousands(n) + (n == 1 ? " county" : " counties"); }

}  // namespace

int AwardCounties(std::string_view state) {
  for (const auto& [code, counties] : kAwardCountiesByState) {
    if (code == state) return counties;
  }
  return 0;
}

std::string NotTheAwardsCounties(const CountyList& list) {
  const int total = static_cast<int>(list.Counties().size());
  if (total != kAwardCounties) {
    return Counties(total) + ", not the award's " + Thousands(kAwardCounties);
  }
  for (const std::string& state : list.States()) {
    if (AwardCounties(state) == 0) return Shown(state) + " is no state of the award";
  }
  for (const auto& [state, counties] : kAwardCountiesByState) {
    const int held = list.StateTotal(state);
    if (held != counties) {
      return std::string(state) + " has " + Counties(held) + ", not the award's " +
             Thousands(counties);
    }
  }
  return {};
}

std::vector<std::string> CountyListPaths() {
  return DataFilePaths(
#ifdef COUNTYLOG_RELATIVE_COUNTY_LIST
      COUNTYLOG_RELATIVE_COUNTY_LIST,
#else
      "",
#endif
#ifdef COUNTYLOG_INSTALLED_COUNTY_LIST
      COUNTYLOG_INSTALLED_COUNTY_LIST,
#else
      "",
#endif
#ifdef COUNTYLOG_SOURCE_COUNTY_LIST
      COUNTYLOG_SOURCE_COUNTY_LIST
#else
      ""
#endif
  );
}

CountyList CountyList::LoadDefault() {
  PosixSystemCalls system;
  return LoadDefault(system);
}

namespace {

CountyList Checked(const DataFile& file) {
  CountyList list;
  try {
    list = CountyList::Parse(file.bytes);
  } catch (const std::runtime_error& e) {
    throw CommandFailure(DamagedMessage(kCountyListFile, file.path, e.what()));
  }
  const std::string wrong = NotTheAwardsCounties(list);
  if (!wrong.empty()) throw CommandFailure(DamagedMessage(kCountyListFile, file.path, wrong));
  return list;
}

}  // namespace

CountyList CountyList::LoadDefault(SystemCalls& system) {
  return Checked(ReadDataFile(system, CountyListPaths(), kCountyListFile));
}

CountyList CountyList::LoadFile(SystemCalls& system, const std::string& path) {
  return Checked(ReadDataFile(system, {path}, kCountyListFile));
}

CountyList CountyList::Parse(std::string_view text) {
  CountyList list;
  int lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() != 4 || fields[0].size() != 2 || fields[1].empty() || fields[2].empty()) {
      throw std::runtime_error("line " + std::to_string(lineNumber) +
                               ": not state, name, kind and aliases");
    }
    if (fields[2] != "county" && fields[2] != "independent-city" && fields[2] != "federal-district") {
      throw std::runtime_error("line " + std::to_string(lineNumber) + ": kind '" +
                               Shown(fields[2]) +
                               "' is none of county, independent-city, federal-district");
    }
    std::vector<std::string> aliases;
    if (!fields[3].empty()) {
      for (std::string_view alias : Split(fields[3], '|')) aliases.emplace_back(alias);
    }
    const std::string state(fields[0]);
    list.stateCodes_[state] = true;
    Entry entry;
    if (fields[2] == "county") {
      entry.index = list.counties_.size();
      list.counties_.push_back({state, std::string(fields[1]), aliases});
      if (list.stateTotals_[state]++ == 0) list.states_.push_back(state);
    } else {
      entry.nonTarget = true;
      entry.index = list.nonTargets_.size();
      list.nonTargets_.push_back({state, std::string(fields[1]), std::string(fields[2]), aliases});
    }
    list.Add(state, fields[1], entry);
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      entry.alias = static_cast<int>(i);
      list.Add(state, aliases[i], entry);
    }
  }
  // Held for the whole run: no room kept for growth.
  list.counties_.shrink_to_fit();
  list.nonTargets_.shrink_to_fit();
  list.countyKeys_.shrink_to_fit();
  for (auto& [state, keys] : list.keysByState_) keys.shrink_to_fit();
  return list;
}

void CountyList::Add(std::string_view state, std::string_view name, Entry entry) {
  std::string key = CountyKey(name);
  const auto [at, added] = byKey_.emplace(MapKey(state, key), entry);
  if (!added) {
    // A spelling that reads as another of the same county's names adds nothing; two places
    // named alike in one state would make a match depend on the file's order.
    if (at->second.nonTarget == entry.nonTarget && at->second.index == entry.index) return;
    throw std::runtime_error(std::string(state) + " " + std::string(name) +
                             ": named twice in the state");
  }
  if (!entry.nonTarget) {
    countyKeys_.push_back({key, entry.index});
    keysByState_[std::string(state)].push_back({key, entry.index});
  }
}

const std::vector<CountyList::Key>& CountyList::CountyKeys(std::string_view state) const {
  static const std::vector<Key> none;
  const auto it = keysByState_.find(std::string(state));
  return it == keysByState_.end() ? none : it->second;
}

const NameIndex& CountyList::NearestNames(std::string_view state) const {
  const auto letter = [&](std::size_t i) { return state[i] >= 'A' && state[i] <= 'Z'; };
  std::atomic<const NameIndex*>* ready = nullptr;
  if (state.empty()) {
    ready = &indexes_->ready.back();
  } else if (state.size() == 2 && letter(0) && letter(1)) {
    ready = &indexes_->ready[static_cast<std::size_t>((state[0] - 'A') * 26 + (state[1] - 'A'))];
  }
  if (ready != nullptr) {
    if (const NameIndex* made = ready->load(std::memory_order_acquire)) return *made;
  }
  const std::lock_guard<std::mutex> lock(indexes_->made);
  std::unique_ptr<NameIndex>& index = indexes_->byState[std::string(state)];
  if (!index) index = std::make_unique<NameIndex>(state.empty() ? CountyKeys() : CountyKeys(state));
  if (ready != nullptr) ready->store(index.get(), std::memory_order_release);
  return *index;
}

int CountyList::StateTotal(std::string_view state) const {
  const auto it = stateTotals_.find(std::string(state));
  return it == stateTotals_.end() ? 0 : it->second;
}

bool CountyList::IsStateCode(std::string_view upperCode) const {
  return stateCodes_.contains(std::string(upperCode));
}

const CountyList::Entry* CountyList::Find(std::string_view state, std::string_view key) const {
  const auto it = byKey_.find(MapKey(state, key));
  return it == byKey_.end() ? nullptr : &it->second;
}

}  // namespace countylog
