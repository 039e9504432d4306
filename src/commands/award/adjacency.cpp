#include "commands/award/adjacency.h"

#include "commands/data_file.h"
#include "log/system_calls.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <new>
#include <stdexcept>


namespace countylog {

namespace {

std::string_view NextPart(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view part = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return part;
}

// Every place of the list by its exact "ST:Name", as the file names it.
using PlaceNames = std::unordered_map<std::string, PlaceRef>;

PlaceNames NamesOf(const CountyList& list) {
  PlaceNames names;
  names.reserve(list.Counties().size() + list.NonTargets().size());
  for (std::size_t i = 0; i < list.Counties().size(); ++i) {
    names.emplace(list.Counties()[i].state + ":" + list.Counties()[i].name, PlaceRef{false, i});
  }
  for (std::size_t i = 0; i < list.NonTargets().size(); ++i) {
    names.emplace(list.NonTargets()[i].state + ":" + list.NonTargets()[i].name, PlaceRef{true, i});
  }
  return names;
}

// A place the list in use does not have (a list cut down or edited by hand) has no neighbours.
std::optional<PlaceRef> Place(const PlaceNames& names, std::string& key, std::string_view state,
                              std::string_view name) {
  key.assign(state);
  key += ':';
  key += name;
  const auto it = names.find(key);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::string> AdjacencyPaths() {
  std::vector<std::string> paths;
  for (const std::string& list : CountyListPaths()) {
    paths.push_back((std::filesystem::path(list).parent_path() / "usa-ca-adjacency.tsv").string());
  }
  return paths;
}

namespace {

constexpr DataFileKind kAdjacencyFile{"the county adjacency list", "is", 8 << 20};

// Read through the one data-file reader, so that a failure to read (or to find the memory for
// it) is told as such, never as a damaged line.
Adjacency Parsed(const DataFile& file, const CountyList& list) {
  try {
    return Adjacency::Parse(file.bytes, list);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file.path + ": " + e.what());
  }
}

}  // namespace

Adjacency Adjacency::LoadDefault(const CountyList& list) {
  PosixSystemCalls system;
  return Parsed(ReadDataFile(system, AdjacencyPaths(), kAdjacencyFile), list);
}

Adjacency Adjacency::LoadFile(const std::string& path, const CountyList& list) {
  PosixSystemCalls system;
  return Parsed(ReadDataFile(system, {path}, kAdjacencyFile), list);
}

Adjacency Adjacency::Parse(std::string_view text, const CountyList& list) {
  Adjacency adjacency;
  adjacency.countyCounties_.resize(list.Counties().size());
  adjacency.countyPlaces_.resize(list.Counties().size());
  adjacency.placeCounties_.resize(list.NonTargets().size());
  const PlaceNames names = NamesOf(list);
  std::string key;
  int lineNumber = 0;
  while (!text.empty()) {
    std::string_view line = NextPart(text, '\n');
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string_view state = NextPart(line, '\t');
    const std::string_view name = NextPart(line, '\t');
    if (name.empty()) throw std::runtime_error("line " + std::to_string(lineNumber) + ": no name");
    const std::optional<PlaceRef> found = Place(names, key, state, name);
    while (!line.empty()) {
      std::string_view other = NextPart(line, '|');
      const std::size_t colon = other.find(':');
      if (colon == std::string_view::npos) {
        throw std::runtime_error("line " + std::to_string(lineNumber) + ": neighbour '" +
                                 std::string(other) + "' has no state");
      }
      const std::optional<PlaceRef> neighbour = Place(names, key, other.substr(0, colon), other.substr(colon + 1));
      if (!found || !neighbour) continue;
      const PlaceRef place = *found, next = *neighbour;
      // Each line lists its own place's neighbours; the file holds both directions.
      if (next.nonTarget) {
        if (!place.nonTarget) adjacency.countyPlaces_[place.index].push_back(next.index);
      } else if (place.nonTarget) {
        adjacency.placeCounties_[place.index].push_back(next.index);
      } else {
        adjacency.countyCounties_[place.index].push_back(next.index);
      }
    }
  }
  for (auto* lists : {&adjacency.countyCounties_, &adjacency.countyPlaces_, &adjacency.placeCounties_}) {
    for (std::vector<std::size_t>& neighbours : *lists) {
      std::sort(neighbours.begin(), neighbours.end());
      neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
    }
  }
  return adjacency;
}

const std::vector<std::size_t>& Adjacency::CountiesNextTo(PlaceRef place) const {
  const auto& lists = place.nonTarget ? placeCounties_ : countyCounties_;
  return place.index < lists.size() ? lists[place.index] : none_;
}

const std::vector<std::size_t>& Adjacency::NonTargetsNextTo(std::size_t county) const {
  return county < countyPlaces_.size() ? countyPlaces_[county] : none_;
}

bool Adjacency::CountiesAdjoin(std::size_t a, std::size_t b) const {
  const std::vector<std::size_t>& next = CountiesNextTo({false, a});
  return std::binary_search(next.begin(), next.end(), b);
}

}  // namespace countylog
