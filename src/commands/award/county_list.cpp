#include "commands/award/county_list.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands/award/county_match.h"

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

}  // namespace

std::vector<std::string> CountyListPaths() {
  std::vector<std::string> paths;
#ifdef COUNTYLOG_RELATIVE_COUNTY_LIST
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed) {
    paths.push_back((program.parent_path() / COUNTYLOG_RELATIVE_COUNTY_LIST).lexically_normal());
  }
#endif
#ifdef COUNTYLOG_INSTALLED_COUNTY_LIST
  paths.emplace_back(COUNTYLOG_INSTALLED_COUNTY_LIST);
#endif
#ifdef COUNTYLOG_SOURCE_COUNTY_LIST
  paths.emplace_back(COUNTYLOG_SOURCE_COUNTY_LIST);
#endif
  return paths;
}

CountyList CountyList::LoadDefault() {
  const std::vector<std::string> paths = CountyListPaths();
  for (const std::string& path : paths) {
    if (std::ifstream(path).good()) return LoadFile(path);
  }
  std::string tried;
  for (const std::string& path : paths) tried += (tried.empty() ? "" : ", ") + path;
  throw std::runtime_error("the county list is missing (looked for " + tried + ")");
}

CountyList CountyList::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error(path + ": cannot be read");
  try {
    return Parse(text.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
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
