#include "commands/award/award.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "commands/record_text.h"

namespace countylog {

namespace {

constexpr int kClassStep = 500;
constexpr int kLastStep = 3000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string UpperTrimmed(std::string_view text) {
  std::string upper(Trim(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

TextReading FromMatch(CountyMatch match) {
  TextReading reading;
  reading.state = match.state;
  switch (match.kind) {
    case MatchKind::County:
      reading.kind = TextReading::Kind::County;
      reading.counties[0] = match.index;
      reading.aliases[0] = match.alias;
      break;
    case MatchKind::NonTarget:
      reading.kind = TextReading::Kind::NonTarget;
      reading.place = match.index;
      break;
    case MatchKind::Unmatched:
      reading.suggestions = std::move(match.suggestions);
      break;
  }
  return reading;
}

TextReading Unmatched(std::string reason, std::vector<std::size_t> suggestions = {}) {
  TextReading reading;
  reading.reason = std::move(reason);
  reading.suggestions = std::move(suggestions);
  return reading;
}

// The two halves of a county line: the second names its state; the first names its own, or
// is read in the second's state.
TextReading ReadCountyLine(std::string_view first, std::string_view second,
                           const CountyList& list, const Adjacency& adjacency,
                           Suggestions suggestions) {
  const CountyMatch right = MatchCounty(second, list, suggestions);
  if (right.kind == MatchKind::NonTarget) {
    return Unmatched("a county line names a place that is no target");
  }
  if (right.kind != MatchKind::County) {
    return Unmatched("no county matches " + std::string(second), right.suggestions);
  }
  const std::string& state = list.Counties()[right.index].state;
  CountyMatch left = MatchCounty(first, list, Suggestions::Skipped);
  if (left.kind != MatchKind::County) {
    const CountyMatch sameState = MatchCounty(std::string(first) + "-" + state, list, suggestions);
    if (left.kind == MatchKind::Unmatched || sameState.kind != MatchKind::Unmatched) {
      left = sameState;
    }
  }
  if (left.kind == MatchKind::NonTarget) {
    return Unmatched("a county line names a place that is no target");
  }
  if (left.kind != MatchKind::County) {
    return Unmatched("no county matches " + std::string(first), left.suggestions);
  }
  if (left.index == right.index) {
    // Two names of one award county (two boroughs of one Alaska district): that county.
    TextReading one;
    one.kind = TextReading::Kind::County;
    one.counties[0] = left.index;
    one.state = state;
    return one;
  }
  if (!adjacency.CountiesAdjoin(left.index, right.index)) {
    TextReading apart = Unmatched("do not adjoin");
    apart.state = state;
    return apart;
  }
  TextReading line;
  line.kind = TextReading::Kind::CountyLine;
  line.counties[0] = left.index;
  line.counties[1] = right.index;
  line.aliases[0] = left.alias;
  line.aliases[1] = right.alias;
  line.state = state;
  return line;
}

// Names in alphabetical order (then by state): the ranks the claims' ties are broken by.
template <typename Places>
std::vector<std::size_t> AlphabeticalRanks(const Places& places) {
  std::vector<std::string> keys;
  keys.reserve(places.size());
  for (const auto& place : places) {
    std::string key = UpperTrimmed(place.name);
    key += '\t';
    key += place.state;
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> order(places.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> rank(places.size());
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  return rank;
}

}  // namespace

int ClassReached(int worked, int total) {
  if (worked >= total) return total;
  const int reached = std::min(worked / kClassStep * kClassStep, kLastStep);
  return reached;
}

int NextClass(int worked, int total) {
  if (worked >= total) return 0;
  const int next = (worked / kClassStep + 1) * kClassStep;
  return next > kLastStep || next > total ? total : next;
}

TextReading ReadCountyText(std::string_view text, const CountyList& list,
                           const Adjacency& adjacency, Suggestions suggestions) {
  const std::string_view trimmed = Trim(text);
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return FromMatch(MatchCounty(text, list, suggestions));
  if (trimmed.find('/', slash + 1) != std::string_view::npos) {
    return Unmatched("a county line of more than two counties");
  }
  const std::string_view first = Trim(trimmed.substr(0, slash));
  const std::string_view second = Trim(trimmed.substr(slash + 1));
  if (first.empty() || second.empty()) return FromMatch(MatchCounty(text, list, suggestions));
  return ReadCountyLine(first, second, list, adjacency, suggestions);
}

const StateTally* AwardTally::State(std::string_view code) const {
  for (const StateTally& state : states) {
    if (state.state == code) return &state;
  }
  return nullptr;
}

AwardLog::AwardLog(std::span<const CountyRecord> records, const CountyList& list,
                   const Adjacency& adjacency, Suggestions suggestions)
    : list_(list), adjacency_(adjacency) {
  entries_.reserve(records.size());
  // A county's own stored form (JACKSON-MS), the commonest text by far, names that county;
  // every other text goes to the matcher.
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> ownForm;
  ownForm.reserve(list.Counties().size());
  for (std::size_t i = 0; i < list.Counties().size(); ++i) ownForm.emplace(StoredForm(list.Counties()[i]), i);
  // Each distinct mode's group, by its three bytes.
  std::unordered_map<std::uint32_t, std::pair<std::int8_t, std::uint32_t>> modeOf;
  std::unordered_map<std::string, std::uint32_t> modeIndex;
  for (const CountyRecord& record : records) {
    Entry entry{};
    std::string_view text(record.county.data(), record.county.size());
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    auto it = textIndex_.find(text);
    if (it == textIndex_.end()) {
      TextReading reading;
      if (const auto own = ownForm.find(text); own != ownForm.end()) {
        reading.kind = TextReading::Kind::County;
        reading.counties[0] = own->second;
      } else {
        reading = ReadCountyText(text, list, adjacency, suggestions);
      }
      it = textIndex_.emplace(std::string(text), static_cast<std::uint32_t>(texts_.size())).first;
      texts_.push_back({std::string(text), std::move(reading)});
    }
    entry.text = it->second;
    entry.band = record.Band();
    const std::uint32_t modeBytes = static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[0])) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[1])) << 8 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[2])) << 16;
    auto known = modeOf.find(modeBytes);
    if (known == modeOf.end()) {
      const std::string_view stored(record.mode.data(), record.mode.size());
      const ModeRow* row = FindMode(stored);
      std::pair<std::int8_t, std::uint32_t> group{-1, 0};
      if (row != nullptr) {
        group.first = static_cast<std::int8_t>(row->group);
      } else {
        std::string mode = UpperTrimmed(stored);
        auto index = modeIndex.find(mode);
        if (index == modeIndex.end()) {
          index = modeIndex.emplace(mode, static_cast<std::uint32_t>(modes_.size())).first;
          modes_.push_back(std::move(mode));
        }
        group.second = index->second;
      }
      known = modeOf.emplace(modeBytes, group).first;
    }
    entry.group = known->second.first;
    entry.mode = known->second.second;
    entries_.push_back(entry);
  }
  countyRank_ = AlphabeticalRanks(list.Counties());
  placeRank_ = AlphabeticalRanks(list.NonTargets());
  std::unordered_map<std::string_view, std::size_t> stateAt;
  for (std::size_t i = 0; i < list.States().size(); ++i) stateAt[list.States()[i]] = i;
  countyState_.reserve(list.Counties().size());
  for (const County& county : list.Counties()) countyState_.push_back(stateAt.at(county.state));
}

bool AwardLog::Counted(const Entry& entry, const AwardFilter& filter) const {
  if (filter.band && entry.band != *filter.band) return false;
  if (filter.group && entry.group != static_cast<std::int8_t>(*filter.group)) return false;
  return true;
}

AwardTally AwardLog::Tally(const AwardFilter& filter) const {
  AwardTally tally;
  tally.filter = filter;
  if (tally.filter.pass < 1) tally.filter.pass = 1;
  const std::size_t counties = list_.Counties().size();
  tally.total = static_cast<int>(counties);
  tally.records.assign(counties, 0);
  tally.firstRecord.assign(counties, 0);
  tally.earnedBy.assign(counties, 0);
  tally.claimOf.assign(counties, -1);
  tally.placeRecords.assign(list_.NonTargets().size(), 0);

  std::vector<int> textAt(texts_.size(), -1);  // into unmatched or noTarget
  std::vector<int> modeAt(modes_.size(), -1);
  std::vector<std::vector<int>> recordsOfPlace(list_.NonTargets().size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!Counted(entry, filter)) continue;
    const int number = static_cast<int>(i + 1);
    if (entry.group < 0) {
      if (modeAt[entry.mode] < 0) {
        modeAt[entry.mode] = static_cast<int>(tally.unknownModes.size());
        tally.unknownModes.push_back({modes_[entry.mode], 0});
      }
      ++tally.unknownModes[static_cast<std::size_t>(modeAt[entry.mode])].records;
    }
    const TextReading& reading = texts_[entry.text].reading;
    for (int c = 0; c < reading.CountyCount(); ++c) {
      const std::size_t county = reading.counties[c];
      if (reading.aliases[c] >= 0) ++tally.aliasRecords[{county, reading.aliases[c]}];
      const int count = ++tally.records[county];
      if (count == 1) tally.firstRecord[county] = number;
      if (count == tally.filter.pass) tally.earnedBy[county] = number;
    }
    if (reading.kind == TextReading::Kind::NonTarget) {
      ++tally.placeRecords[reading.place];
      recordsOfPlace[reading.place].push_back(number);
    }
    if (reading.kind == TextReading::Kind::NonTarget ||
        reading.kind == TextReading::Kind::Unmatched) {
      auto& texts = reading.kind == TextReading::Kind::NonTarget ? tally.noTarget : tally.unmatched;
      if (textAt[entry.text] < 0) {
        textAt[entry.text] = static_cast<int>(texts.size());
        texts.push_back({entry.text, 0, number});
      }
      ++texts[static_cast<std::size_t>(textAt[entry.text])].records;
    }
  }
  if (filter.claims) ChooseClaims(tally, recordsOfPlace);

  for (const std::string& state : list_.States()) {
    tally.states.push_back({state, 0, 0, list_.StateTotal(state), {}});
  }
  for (std::size_t county = 0; county < counties; ++county) {
    StateTally& state = tally.states[countyState_[county]];
    const int count = tally.Count(county);
    if (count > tally.highestPass) {
      tally.highestPass = count;
      tally.atHighestPass = 0;
    }
    if (count == tally.highestPass && count > 0) ++tally.atHighestPass;
    if (count >= tally.filter.pass) {
      ++state.worked;
      ++tally.worked;
      if (tally.records[county] == 0) {
        ++state.claimed;
        ++tally.claimed;
      }
    } else {
      state.needed.push_back(county);
    }
  }
  return tally;
}

// A maximum matching of the no-target records onto the counties they adjoin that have no
// counted record: each record claims at most one county, each county is claimed once. Places
// with the fewest such counties go first, then alphabetically; each tries the counties in
// alphabetical order and may move an earlier claim to another county to make room, so the
// result is the same on every run and no other choice credits more counties.
void AwardLog::ChooseClaims(AwardTally& tally,
                            const std::vector<std::vector<int>>& recordsOfPlace) const {
  const std::size_t places = recordsOfPlace.size();
  std::vector<std::vector<std::size_t>> choices(places);
  std::vector<std::size_t> order;
  for (std::size_t p = 0; p < places; ++p) {
    if (recordsOfPlace[p].empty()) continue;
    for (const std::size_t county : adjacency_.CountiesNextTo({true, p})) {
      if (tally.records[county] == 0) choices[p].push_back(county);
    }
    if (choices[p].empty()) continue;
    std::sort(choices[p].begin(), choices[p].end(),
              [&](std::size_t a, std::size_t b) { return countyRank_[a] < countyRank_[b]; });
    order.push_back(p);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return choices[a].size() != choices[b].size() ? choices[a].size() < choices[b].size()
                                                  : placeRank_[a] < placeRank_[b];
  });

  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::size_t, std::size_t> owner;  // county -> place
  std::vector<std::vector<std::size_t>> held(places);
  std::vector<char> visited(places, 0);
  const auto ownerOf = [&](std::size_t county) {
    const auto it = owner.find(county);
    return it == owner.end() ? kNone : it->second;
  };
  // One more county for place p, moving others' claims along a path where that is needed.
  const auto augment = [&](auto& self, std::size_t p) -> bool {
    visited[p] = 1;
    for (const std::size_t county : choices[p]) {
      if (ownerOf(county) == kNone) {
        owner[county] = p;
        held[p].push_back(county);
        return true;
      }
    }
    for (const std::size_t county : choices[p]) {
      const std::size_t q = ownerOf(county);
      if (q == p || visited[q]) continue;
      if (self(self, q)) {
        std::erase(held[q], county);
        owner[county] = p;
        held[p].push_back(county);
        return true;
      }
    }
    return false;
  };
  for (const std::size_t p : order) {
    while (held[p].size() < recordsOfPlace[p].size()) {
      std::fill(visited.begin(), visited.end(), 0);
      if (!augment(augment, p)) break;
    }
  }
  // Each place's counties, alphabetically, to its records in file order.
  for (std::size_t p = 0; p < places; ++p) {
    std::sort(held[p].begin(), held[p].end(),
              [&](std::size_t a, std::size_t b) { return countyRank_[a] < countyRank_[b]; });
    for (std::size_t i = 0; i < held[p].size(); ++i) {
      tally.claims.push_back({recordsOfPlace[p][i], p, held[p][i]});
    }
  }
  std::sort(tally.claims.begin(), tally.claims.end(),
            [](const Claim& a, const Claim& b) { return a.record < b.record; });
  for (std::size_t i = 0; i < tally.claims.size(); ++i) {
    tally.claimOf[tally.claims[i].county] = static_cast<int>(i);
  }
}

int AwardLog::CountedRecords(std::size_t county, const AwardFilter& filter) const {
  int records = 0;
  for (const Entry& entry : entries_) {
    if (!Counted(entry, filter)) continue;
    const TextReading& reading = texts_[entry.text].reading;
    for (int c = 0; c < reading.CountyCount(); ++c) records += reading.counties[c] == county;
  }
  return records;
}

std::vector<std::int16_t> AwardLog::Bands() const {
  std::vector<std::int16_t> bands;
  for (const Entry& entry : entries_) {
    if (entry.band != 0) bands.push_back(entry.band);
  }
  std::sort(bands.begin(), bands.end());
  bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
  // Metres, longest first, then centimetres (stored negative), longest first.
  std::stable_partition(bands.begin(), bands.end(), [](std::int16_t b) { return b > 0; });
  const auto metres = std::find_if(bands.begin(), bands.end(), [](std::int16_t b) { return b < 0; });
  std::reverse(bands.begin(), metres);
  return bands;
}

TextReading AwardLog::Read(std::string_view text, Suggestions suggestions) const {
  const auto it = textIndex_.find(text);
  if (it != textIndex_.end()) {
    const TextReading& reading = texts_[it->second].reading;
    if (reading.kind != TextReading::Kind::Unmatched || suggestions == Suggestions::Skipped ||
        !reading.suggestions.empty()) {
      return reading;
    }
  }
  return ReadCountyText(text, list_, adjacency_, suggestions);
}

const std::string& AwardLog::TextOfRecord(int record) const {
  return texts_[entries_.at(static_cast<std::size_t>(record - 1)).text].stored;
}

std::optional<std::int16_t> ParseBand(std::string_view text) {
  std::string lower(Trim(text));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  int scale = 0;  // 0: as stored; 1: metres; 100: centimetres from metres; -1: centimetres
  std::string_view number = lower;
  if (number.ends_with("cm")) {
    number.remove_suffix(2);
    scale = -1;
  } else if (number.ends_with("m")) {
    number.remove_suffix(1);
    scale = 1;
  }
  if (number.empty()) return std::nullopt;
  const std::size_t dot = number.find('.');
  std::string_view whole = number.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : number.substr(dot + 1);
  if (!fraction.empty() && scale != 1) return std::nullopt;
  if (fraction.size() > 2 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
  const bool negative = scale == 0 && whole.starts_with('-');
  if (negative) whole.remove_prefix(1);
  long value = 0;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 100000) return std::nullopt;
  }
  if (!fraction.empty()) {
    // Metres with a fraction are centimetres: 1.25m is stored as -125.
    long cm = value * 100;
    long digits = 0;
    for (const char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
      digits = digits * 10 + (c - '0');
    }
    cm += fraction.size() == 1 ? digits * 10 : digits;
    value = -cm;
  } else if (scale == -1) {
    value = -value;
  } else if (negative) {
    value = -value;
  }
  if (value == 0 || value > 32767 || value < -32768) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::string BandName(std::int16_t band) {
  if (band >= 0) return std::to_string(band) + "m";
  const int centimetres = -static_cast<int>(band);
  if (centimetres < 100 || centimetres % 100 == 0) return std::to_string(centimetres) + "cm";
  // 1.25m, as ADIF names it.
  std::string name = std::to_string(centimetres / 100);
  name += '.';
  name += static_cast<char>('0' + centimetres % 100 / 10);
  name += static_cast<char>('0' + centimetres % 10);
  name += 'm';
  return name;
}

}  // namespace countylog
