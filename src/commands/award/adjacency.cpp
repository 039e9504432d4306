#include "commands/award/adjacency.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "commands/award/names_hash.h"
#include "commands/data_file.h"
#include "log/system_calls.h"

namespace countylog {

namespace {

std::string_view NextPart(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view part = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return part;
}

// Every place of the list by its exact state and name, as the file names it: an open-addressed
// table of place numbers + 1 (the counties, then the places that are no target).
class PlaceNames {
 public:
  explicit PlaceNames(const CountyList& list) : list_(list) {
    const std::size_t places = list.Counties().size() + list.NonTargets().size();
    slots_.assign(std::bit_ceil(std::max<std::size_t>(places * 2, 16)), 0);
    for (std::size_t place = 0; place < places; ++place) {
      const auto [state, name] = NameOf(place);
      std::size_t slot = SlotOf(state, name);
      // The first of two places named alike is the one named.
      while (slots_[slot] != 0 && !Names(slots_[slot] - 1, state, name)) slot = Next(slot);
      if (slots_[slot] == 0) slots_[slot] = static_cast<std::uint32_t>(place + 1);
    }
  }

  // A place the list in use does not have (a list cut down or edited by hand) has no neighbours.
  std::optional<PlaceRef> Find(std::string_view state, std::string_view name) const {
    for (std::size_t slot = SlotOf(state, name); slots_[slot] != 0; slot = Next(slot)) {
      const std::size_t place = slots_[slot] - 1;
      if (!Names(place, state, name)) continue;
      const std::size_t counties = list_.Counties().size();
      return place < counties ? PlaceRef{false, place} : PlaceRef{true, place - counties};
    }
    return std::nullopt;
  }

 private:
  std::pair<std::string_view, std::string_view> NameOf(std::size_t place) const {
    const std::size_t counties = list_.Counties().size();
    if (place < counties) return {list_.Counties()[place].state, list_.Counties()[place].name};
    const NonTarget& other = list_.NonTargets()[place - counties];
    return {other.state, other.name};
  }
  bool Names(std::size_t place, std::string_view state, std::string_view name) const {
    const auto [placeState, placeName] = NameOf(place);
    return placeState == state && placeName == name;
  }
  std::size_t SlotOf(std::string_view state, std::string_view name) const {
    return NamesHash(state, name) & (slots_.size() - 1);
  }
  std::size_t Next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

  const CountyList& list_;
  std::vector<std::uint32_t> slots_;
};

// One neighbour of a place: its row (the place) and the neighbour's index.
using Edge = std::pair<std::uint32_t, std::uint32_t>;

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

Adjacency ReadDefault(const CountyList& list) {
  PosixSystemCalls system;
  return Parsed(ReadDataFile(system, AdjacencyPaths(), kAdjacencyFile), list);
}

}  // namespace

Adjacency Adjacency::LoadDefault(const CountyList& list) { return ReadDefault(list); }

Adjacency Adjacency::LoadDefaultWhenAsked(const CountyList& list) {
  Adjacency adjacency;
  adjacency.held_ = std::make_shared<Held>();
  adjacency.held_->deferredList = &list;
  return adjacency;
}

Adjacency Adjacency::LoadFile(const std::string& path, const CountyList& list) {
  PosixSystemCalls system;
  return Parsed(ReadDataFile(system, {path}, kAdjacencyFile), list);
}

const Adjacency::Lists* Adjacency::Read() const {
  if (!held_) return nullptr;
  if (held_->read.load(std::memory_order_acquire)) return &held_->lists;
  const std::lock_guard<std::mutex> lock(held_->reading);
  if (!held_->read.load(std::memory_order_relaxed)) {
    // A failure leaves it unread: the next question reads again, and fails alike.
    Adjacency loaded = ReadDefault(*held_->deferredList);
    held_->lists = std::move(loaded.held_->lists);
    held_->read.store(true, std::memory_order_release);
  }
  return &held_->lists;
}

Adjacency Adjacency::Parse(std::string_view text, const CountyList& list) {
  const PlaceNames names(list);
  // The neighbours as the lines give them: counties of a county, no-target places of a
  // county, counties of a no-target place. A line has some six, of a dozen bytes each.
  std::vector<Edge> edges[3];
  edges[0].reserve(text.size() / 12);
  int lineNumber = 0;
  while (!text.empty()) {
    std::string_view line = NextPart(text, '\n');
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string_view state = NextPart(line, '\t');
    const std::string_view name = NextPart(line, '\t');
    if (name.empty()) throw std::runtime_error("line " + std::to_string(lineNumber) + ": no name");
    const std::optional<PlaceRef> found = names.Find(state, name);
    while (!line.empty()) {
      std::string_view other = NextPart(line, '|');
      const std::size_t colon = other.find(':');
      if (colon == std::string_view::npos) {
        throw std::runtime_error("line " + std::to_string(lineNumber) + ": neighbour '" +
                                 std::string(other) + "' has no state");
      }
      const std::optional<PlaceRef> neighbour = names.Find(other.substr(0, colon), other.substr(colon + 1));
      if (!found || !neighbour) continue;
      const PlaceRef place = *found, next = *neighbour;
      const auto row = static_cast<std::uint32_t>(place.index);
      const auto index = static_cast<std::uint32_t>(next.index);
      // Each line lists its own place's neighbours; the file holds both directions.
      if (next.nonTarget) {
        if (!place.nonTarget) edges[1].emplace_back(row, index);
      } else if (place.nonTarget) {
        edges[2].emplace_back(row, index);
      } else {
        edges[0].emplace_back(row, index);
      }
    }
  }
  Adjacency adjacency;
  adjacency.held_ = std::make_shared<Held>();
  adjacency.held_->read = true;
  Lists& lists = adjacency.held_->lists;
  const std::size_t rowCounts[3] = {list.Counties().size(), list.Counties().size(), list.NonTargets().size()};
  Rows* rows[3] = {&lists.countyCounties, &lists.countyPlaces, &lists.placeCounties};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<Edge>& each = edges[kind];
    // A file in the list's order gives each place's line in turn: its places come together.
    const auto byPlace = [](const Edge& a, const Edge& b) { return a.first < b.first; };
    if (!std::is_sorted(each.begin(), each.end(), byPlace)) {
      std::stable_sort(each.begin(), each.end(), byPlace);
    }
    for (auto row = each.begin(); row != each.end();) {
      const auto rowEnd = std::find_if(row, each.end(), [&](const Edge& e) { return e.first != row->first; });
      std::sort(row, rowEnd);
      row = rowEnd;
    }
    each.erase(std::unique(each.begin(), each.end()), each.end());
    Rows& into = *rows[kind];
    into.start.assign(rowCounts[kind] + 1, 0);
    for (const Edge& edge : each) ++into.start[edge.first + 1];
    for (std::size_t i = 1; i < into.start.size(); ++i) into.start[i] += into.start[i - 1];
    into.places.reserve(each.size());
    for (const Edge& edge : each) into.places.push_back(edge.second);
  }
  return adjacency;
}

AdjoiningPlaces Adjacency::CountiesNextTo(PlaceRef place) const {
  const Lists* lists = Read();
  if (lists == nullptr) return {};
  return (place.nonTarget ? lists->placeCounties : lists->countyCounties).Row(place.index);
}

AdjoiningPlaces Adjacency::NonTargetsNextTo(std::size_t county) const {
  const Lists* lists = Read();
  return lists == nullptr ? AdjoiningPlaces{} : lists->countyPlaces.Row(county);
}

bool Adjacency::CountiesAdjoin(std::size_t a, std::size_t b) const {
  const AdjoiningPlaces next = CountiesNextTo({false, a});
  return std::binary_search(next.begin(), next.end(), b);
}

}  // namespace countylog
