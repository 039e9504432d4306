#include "commands/award/adjacency.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "commands/award/award_tables.h"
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

// Every place of the list by its exact state and name, as the file names it: the names one
// after another, found by an open-addressed table of a hash's upper half and the place number
// + 1 (the counties, then the places that are no target).
class PlaceNames {
 public:
  explicit PlaceNames(const CountyList& list) : counties_(list.Counties().size()) {
    const std::size_t places = counties_ + list.NonTargets().size();
    start_.reserve(places + 1);
    start_.push_back(0);
    const auto add = [&](const std::string& state, const std::string& name) {
      names_ += state;
      names_ += name;
      start_.push_back(static_cast<std::uint32_t>(names_.size()));
      stateSize_.push_back(static_cast<std::uint8_t>(state.size()));
    };
    stateSize_.reserve(places);
    for (const County& county : list.Counties()) add(county.state, county.name);
    for (const NonTarget& place : list.NonTargets()) add(place.state, place.name);
    slots_.assign(std::bit_ceil(std::max<std::size_t>(places * 2, 16)), 0);
    for (std::size_t place = 0; place < places; ++place) {
      const std::string_view both = NameOf(place);
      const std::string_view state = both.substr(0, stateSize_[place]), name = both.substr(stateSize_[place]);
      const std::uint64_t hash = NamesHash(state, name);
      std::size_t slot = hash & (slots_.size() - 1);
      // The first of two places named alike is the one named.
      for (; slots_[slot] != 0; slot = Next(slot)) {
        if (Names(slots_[slot], hash, state, name)) break;
      }
      if (slots_[slot] == 0) slots_[slot] = (hash & ~kPlace) | (place + 1);
    }
  }

  // A place the list in use does not have (a list cut down or edited by hand) has no neighbours.
  std::optional<PlaceRef> Find(std::string_view state, std::string_view name) const {
    const std::uint64_t hash = NamesHash(state, name);
    for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot] != 0; slot = Next(slot)) {
      if (!Names(slots_[slot], hash, state, name)) continue;
      const std::size_t place = (slots_[slot] & kPlace) - 1;
      return place < counties_ ? PlaceRef{false, place} : PlaceRef{true, place - counties_};
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint64_t kPlace = 0xFFFFFFFFu;

  std::string_view NameOf(std::size_t place) const {
    return std::string_view(names_).substr(start_[place], start_[place + 1] - start_[place]);
  }
  bool Names(std::uint64_t slot, std::uint64_t hash, std::string_view state, std::string_view name) const {
    if ((slot & ~kPlace) != (hash & ~kPlace)) return false;
    const std::size_t place = (slot & kPlace) - 1;
    const std::string_view both = NameOf(place);
    return stateSize_[place] == state.size() && both.size() == state.size() + name.size() &&
           both.starts_with(state) && both.ends_with(name);
  }
  std::size_t Next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

  std::size_t counties_;
  std::string names_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint8_t> stateSize_;
  std::vector<std::uint64_t> slots_;
};

// One neighbour of a place: its row (the place) and the neighbour's index.
using Edge = std::pair<std::uint32_t, std::uint32_t>;

// The numbers before the rows: the list's counties and places, then each kind's rows and
// neighbours.
constexpr std::size_t kHeadWords = 2 + 2 * 3;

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

// The file found and checked as always; its rows from the tables the build made of these very
// bytes (and the list's), else parsed.
Adjacency ReadDefault(const CountyList& list) {
  PosixSystemCalls system;
  const IdentifiedFile file = IdentifyDataFile(system, AdjacencyPaths(), kAdjacencyFile);
  if (std::optional<Adjacency> made = AdjacencyOfTables(BuiltAwardTables(), {list.TextIdentity(), file.identity}, list)) {
    return std::move(*made);
  }
  return Parsed(ReadDataFile(system, {file.path}, kAdjacencyFile), list);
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
  const std::size_t rowCounts[kKinds] = {list.Counties().size(), list.Counties().size(), list.NonTargets().size()};
  std::size_t counts[kKinds] = {};
  for (int kind = 0; kind < kKinds; ++kind) {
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
    counts[kind] = each.size();
  }
  std::vector<std::uint32_t>& words = lists.words;
  words.reserve(kHeadWords + rowCounts[0] + rowCounts[1] + rowCounts[2] + kKinds + counts[0] + counts[1] + counts[2]);
  words.push_back(static_cast<std::uint32_t>(rowCounts[0]));
  words.push_back(static_cast<std::uint32_t>(rowCounts[2]));
  for (int kind = 0; kind < kKinds; ++kind) {
    words.push_back(static_cast<std::uint32_t>(rowCounts[kind]));
    words.push_back(static_cast<std::uint32_t>(counts[kind]));
  }
  for (int kind = 0; kind < kKinds; ++kind) {
    const std::size_t first = words.size();
    words.resize(first + rowCounts[kind] + 1, 0);
    std::uint32_t* start = words.data() + first;
    for (const Edge& edge : edges[kind]) ++start[edge.first + 1];
    for (std::size_t i = 1; i <= rowCounts[kind]; ++i) start[i] += start[i - 1];
    for (const Edge& edge : edges[kind]) words.push_back(edge.second);
  }
  lists.numbers = words;
  Point(lists, words.data(), rowCounts, counts);
  return adjacency;
}

void Adjacency::Point(Lists& lists, const std::uint32_t* words, const std::size_t (&rows)[kKinds],
                      const std::size_t (&counts)[kKinds]) {
  const std::uint32_t* at = words + kHeadWords;
  for (int kind = 0; kind < kKinds; ++kind) {
    Rows& into = lists.kinds[kind];
    into.start = at;
    into.rows = rows[kind];
    into.places = at + rows[kind] + 1;
    at = into.places + counts[kind];
  }
}

std::string Adjacency::Encoded() const {
  const Lists* lists = Read();
  if (lists == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(lists->numbers.data()), lists->numbers.size_bytes());
}

std::optional<Adjacency> Adjacency::Decoded(std::span<const std::uint32_t> words, const CountyList& list) {
  if (words.size() < kHeadWords) return std::nullopt;
  const std::size_t counties = list.Counties().size(), places = list.NonTargets().size();
  const std::size_t rowCounts[kKinds] = {counties, counties, places};
  const std::size_t limits[kKinds] = {counties, places, counties};
  std::size_t counts[kKinds] = {};
  std::size_t needed = kHeadWords;
  if (words[0] != counties || words[1] != places) return std::nullopt;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (words[2 + 2 * kind] != rowCounts[kind]) return std::nullopt;
    counts[kind] = words[3 + 2 * kind];
    needed += rowCounts[kind] + 1 + counts[kind];
  }
  if (words.size() != needed) return std::nullopt;
  Adjacency adjacency;
  adjacency.held_ = std::make_shared<Held>();
  adjacency.held_->read = true;
  Lists& lists = adjacency.held_->lists;
  lists.numbers = words;
  Point(lists, words.data(), rowCounts, counts);
  // Every row within its kind's neighbours, each neighbour a place of the list, ascending.
  for (int kind = 0; kind < kKinds; ++kind) {
    const Rows& rows = lists.kinds[kind];
    if (rows.start[0] != 0 || rows.start[rows.rows] != counts[kind]) return std::nullopt;
    for (std::size_t row = 0; row < rows.rows; ++row) {
      if (rows.start[row + 1] < rows.start[row] || rows.start[row + 1] > counts[kind]) return std::nullopt;
      for (std::uint32_t at = rows.start[row]; at < rows.start[row + 1]; ++at) {
        if (rows.places[at] >= limits[kind] || (at > rows.start[row] && rows.places[at] <= rows.places[at - 1])) {
          return std::nullopt;
        }
      }
    }
  }
  return adjacency;
}

AdjoiningPlaces Adjacency::CountiesNextTo(PlaceRef place) const {
  const Lists* lists = Read();
  if (lists == nullptr) return {};
  return (place.nonTarget ? lists->placeCounties() : lists->countyCounties()).Row(place.index);
}

AdjoiningPlaces Adjacency::NonTargetsNextTo(std::size_t county) const {
  const Lists* lists = Read();
  return lists == nullptr ? AdjoiningPlaces{} : lists->countyPlaces().Row(county);
}

bool Adjacency::CountiesAdjoin(std::size_t a, std::size_t b) const {
  const AdjoiningPlaces next = CountiesNextTo({false, a});
  return std::binary_search(next.begin(), next.end(), b);
}

}  // namespace countylog
