/*
 * Loads the list of counties, from tables linked into the program or by parsing its text, and
 * looks up counties, totals and names in it. A parse fills a Held, and View then points the list's
 * spans at it; linked tables go through the same View, so the lookups do not care where a list
 * came from. A list read from a file must also match the counties expected of each state. The keys
 * and indexes for nearest names are made on first request and shared by the copies of a list, with
 * a mutex around their making.
 */
#include "commands/award/county_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "commands/award/county_match.h"
#include "commands/award/names_hash.h"
#include "commands/command_log.h"
#include "commands/data_file.h"
#include "commands/record_text.h"

// The shipped list's tables, which the build step writes into a source of the program
// (award_tables_data.cpp); weak, so that a build linking the code without them has none.
extern "C" {
extern const countylog::CountyList::Tables countylog_built_county_list __attribute__((weak));
}

namespace countylog {

namespace {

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

// Gives the first difference found. The total is compared first, then the codes the list uses,
// then each state's number, so a right total with one county moved from one state to another still
// fails in the last step.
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

// Both a malformed text and a well-formed list with other counties end as a CommandFailure that
// names the file. Only the bytes are moved out of the file, so its path is still there for the
// message.
CountyList Checked(DataFile file) {
  CountyList list;
  try {
    list = CountyList::ParseText(std::move(file.bytes));
  } catch (const std::runtime_error& e) {
    throw CommandFailure(DamagedMessage(kCountyListFile, file.path, e.what()));
  }
  const std::string wrong = NotTheAwardsCounties(list);
  if (!wrong.empty()) throw CommandFailure(DamagedMessage(kCountyListFile, file.path, wrong));
  return list;
}

}  // namespace

// The address of a weak symbol: null when no tables are linked in, which LoadDefault tests before
// using it.
const CountyList::Tables* CountyList::BuiltTables() { return &countylog_built_county_list; }

CountyList CountyList::LoadDefault(SystemCalls& system) {
  const std::vector<std::string> paths = CountyListPaths();
  // The shipped list's very bytes are the tables built in, checked when they were made.
  if (const Tables* built = BuiltTables()) {
    const IdentifiedFile file = IdentifyDataFile(system, paths, kCountyListFile);
    if (file.identity == built->identity) return FromTables(*built);
    // Only the path just identified is read, so the search does not start over and settle on
    // another file.
    return Checked(ReadDataFile(system, {file.path}, kCountyListFile));
  }
  return Checked(ReadDataFile(system, paths, kCountyListFile));
}

CountyList CountyList::LoadFile(SystemCalls& system, const std::string& path) {
  return Checked(ReadDataFile(system, {path}, kCountyListFile));
}

namespace {

// Held for the whole run: room kept for growth is given back when it is more than a little.
template <typename Container>
void Fit(Container& container) {
  // With 1,600 elements, room for 1,700 is kept, since 100 spare is not more than 1,600 / 16,
  // while room for 1,701 is given back.
  if (container.capacity() - container.size() > container.size() / 16) container.shrink_to_fit();
}

// So much is reserved up front at most: a file of another form may hold many more lines.
constexpr std::size_t kMostReserved = 1 << 16;

}  // namespace

CountyList CountyList::Parse(std::string_view text) { return ParseText(std::string(text)); }

// The tables as a parse makes them, growing as it goes.
struct CountyList::Held {
  // Names, kinds and states are views into this string, so it must stay unchanged once parsing has
  // begun.
  std::string text;
  // Holds one row more than there are counties. The last row is open: it carries only the position
  // where the next county's aliases begin, which is also where the last county's end.
  std::vector<CountyRow> countyRows{CountyRow{}};
  std::vector<ListName> aliases;
  std::vector<ListName> placeAliases;
  std::vector<NonTarget> nonTargets;
  std::vector<ListName> states;
  std::string keyText;
  // One number more than there are entries: entry i's key runs from keyStart[i] to keyStart[i +
  // 1].
  std::vector<std::uint32_t> keyStart{0};
  std::vector<Entry> entries;
  // 0 marks a free slot, so entry 0 is stored as 1. The size has to stay a power of two, because
  // Slot and the probing wrap with a mask.
  std::vector<std::uint32_t> slots;

  std::string_view KeyText(std::size_t entry) const {
    return std::string_view(keyText).substr(keyStart[entry], keyStart[entry + 1] - keyStart[entry]);
  }
  std::size_t Slot(std::uint64_t hash) const { return hash & (slots.size() - 1); }
  void Add(std::string_view state, std::string_view name, Entry entry);
  void Grow();
};

// Reads the text line by line into a Held, adding each name and alias to the hash table as it
// goes, and lets the list view the result. A malformed line or a name used for two places of one
// state throws std::runtime_error, and no list is returned.
CountyList CountyList::ParseText(std::string owned) {
  CountyList list;
  const auto held = std::make_shared<Held>();
  // The text is moved to its final place before any view into it is taken; moving the string later
  // could leave the views pointing at its old bytes.
  held->text = std::move(owned);
  const std::string_view text = held->text;
  std::vector<ListName>& aliases = held->aliases;
  // Room for every line and name, only address space until filled; the table of names at
  // twice their number (a list of another form grows as it must).
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const auto bars = static_cast<std::size_t>(std::count(text.begin(), text.end(), '|'));
  // An estimate, not a limit: a line with a single alias has no bar, so it counts as one name and
  // adds two. Too low a number only makes the vectors and the table grow.
  const std::size_t names = std::min(lines + bars, kMostReserved);
  held->countyRows.reserve(std::min(lines, kMostReserved) + 1);
  held->entries.reserve(names);
  held->keyStart.reserve(names + 1);
  held->keyText.reserve(std::min<std::size_t>(text.size(), kMostReserved * 16));
  // Rounded up to a power of two: 3,000 names ask for 6,000 slots and get 8,192. There is at least
  // one line, so at least two slots.
  held->slots.assign(std::bit_ceil(names * 2), 0);
  // The places that are no target: their aliases, placed once every alias is read.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placeAliases;
  int lineNumber = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
    at = end == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
    std::string_view line = text.substr(start, at - start);
    // Steps over the line break. After a last line without one this goes one past the end of the
    // text, which the loop's test takes as the end.
    ++at;
    ++lineNumber;
    // Lines may end in a carriage return and line feed; the return would otherwise become part of
    // the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Where the first three tabs are.
    std::size_t tabs[3] = {0, 0, 0};
    std::size_t tabCount = 0;
    for (std::size_t from = 0; tabCount < 3; ++tabCount) {
      const std::size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) break;
      tabs[tabCount] = tab;
      from = tab + 1;
    }
    // A fourth tab would be a fifth field.
    const bool four = tabCount == 3 && line.find('\t', tabs[2] + 1) == std::string_view::npos;
    std::string_view fields[4];
    if (four) {
      fields[0] = line.substr(0, tabs[0]);
      fields[1] = line.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1);
      fields[2] = line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1);
      fields[3] = line.substr(tabs[2] + 1);
    }
    // The fourth field may be empty, but the tab before it must be there. The state has to be
    // exactly two bytes, which CountyAt, Find and Grow all rely on to split it from the name.
    if (!four || fields[0].size() != 2 || fields[1].empty() || fields[2].empty()) {
      throw std::runtime_error("line " + std::to_string(lineNumber) +
                               ": not state, name, kind and aliases");
    }
    const bool county = fields[2] == "county";
    if (!county && fields[2] != "independent-city" && fields[2] != "federal-district") {
      throw std::runtime_error("line " + std::to_string(lineNumber) + ": kind '" +
                               Shown(fields[2]) +
                               "' is none of county, independent-city, federal-district");
    }
    // A county's aliases follow the county before it's; a place's go in a table of their own.
    std::vector<ListName>& into = county ? aliases : held->placeAliases;
    const auto firstAlias = static_cast<std::uint32_t>(into.size());
    if (!fields[3].empty()) {
      // Every piece between bars is an alias, an empty one included.
      for (std::string_view each = fields[3];;) {
        // Without a bar, substr takes the whole rest, so the last piece needs no case of its own.
        // "A||B" gives A, an empty alias and B.
        const std::size_t bar = each.find('|');
        into.push_back(each.substr(0, bar));
        if (bar == std::string_view::npos) break;
        each.remove_prefix(bar + 1);
      }
    }
    const std::string_view state = fields[0];
    // Asked for places that are no target too: it turns the code's -1 into 0, so IsStateCode knows
    // a state that has no counties.
    int& total = list.TotalOf(state);
    Entry entry;
    if (county) {
      // The open last row becomes this county's, so its index is one less than the number of rows.
      entry.index = static_cast<std::uint32_t>(held->countyRows.size() - 1);
      // A state enters the list with its first county, so one with other places only is not among
      // the states.
      if (total++ == 0) held->states.push_back(state);
      CountyRow& row = held->countyRows.back();
      // Only the name's position is kept. CountyAt finds the state three bytes before it, which
      // holds because the first field is two bytes and a tab follows.
      row.name = static_cast<std::uint32_t>(fields[1].data() - text.data());
      row.nameSize = static_cast<std::uint32_t>(fields[1].size());
      // Opens the next row, and with it ends this county's aliases: if the first county has 2 and
      // the second none, the rows start at 0, 2 and 2. The push may move the rows, so the
      // reference above is not to be used after it.
      held->countyRows.push_back({0, 0, static_cast<std::uint32_t>(into.size())});
    } else {
      entry.nonTarget = true;
      entry.index = static_cast<std::uint32_t>(held->nonTargets.size());
      held->nonTargets.push_back({state, fields[1], fields[2], {}});
      placeAliases.emplace_back(firstAlias, static_cast<std::uint32_t>(into.size()) - firstAlias);
    }
    // The name goes in before its aliases, with alias -1. An alias that reads the same is then
    // dropped by Add, and a lookup reports the name itself.
    held->Add(state, fields[1], entry);
    for (std::uint32_t i = firstAlias; i < into.size(); ++i) {
      // Counted from the place's own first alias: position 7 with a first alias at 5 is alias 2.
      entry.alias = static_cast<int>(i - firstAlias);
      held->Add(state, into[i], entry);
    }
  }
  for (std::size_t i = 0; i < placeAliases.size(); ++i) {
    // Set only now because the vector of aliases may move while it grows, which would leave
    // pointers taken earlier dangling; until here only positions and counts were kept.
    held->nonTargets[i].aliases =
        Aliases(held->placeAliases.data() + placeAliases[i].first, placeAliases[i].second);
  }
  list.View({IdentityOf(text), text, held->countyRows, aliases, held->nonTargets, held->states,
             list.capitalCodes_, held->keyText, held->keyStart, held->entries, held->slots});
  // Keeps the Held alive with the list and its copies. Without this it would end with the
  // function, and the spans set by View would point at freed memory.
  list.held_ = held;
  return list;
}

// Points the list at the tables without copying them, except for the states and the codes' totals,
// which it keeps as its own. Codes other than two capitals are not part of the tables and are left
// as they are.
void CountyList::View(const Tables& tables) {
  identity_ = tables.identity;
  text_ = tables.text;
  countyRows_ = tables.countyRows;
  aliases_ = tables.aliases;
  nonTargets_ = tables.nonTargets;
  stateNames_ = tables.states;
  states_.assign(tables.states.begin(), tables.states.end());
  // ParseText passes the list's own totals, already in place, and copying an array onto itself is
  // skipped.
  if (tables.capitalCodes.data() != capitalCodes_.data()) {
    std::copy_n(tables.capitalCodes.begin(), std::min(tables.capitalCodes.size(), capitalCodes_.size()),
                capitalCodes_.begin());
  }
  keyText_ = tables.keyText;
  keyStart_ = tables.keyStart;
  entries_ = tables.entries;
  slots_ = tables.slots;
}

CountyList CountyList::FromTables(const Tables& tables) {
  CountyList list;
  list.View(tables);
  return list;
}

// The totals in the result are a view into this very object, not into what its copies share, so
// the tables must not be used after this list is gone. Other codes have no field in Tables and
// would be lost, hence nothing for a list that has them.
std::optional<CountyList::Tables> CountyList::TablesOf() const {
  if (!otherCodes_.empty()) return std::nullopt;
  return Tables{identity_,    text_,    countyRows_, aliases_, nonTargets_, stateNames_,
                capitalCodes_, keyText_, keyStart_,  entries_, slots_};
}

// Numbers the codes from AA at 0 to ZZ at 675: AL is 0 * 26 + 11 = 11, and WY is 22 * 26 + 24 =
// 596. Lower case has no place.
int CountyList::CodePlace(std::string_view code) {
  if (code.size() != 2 || code[0] < 'A' || code[0] > 'Z' || code[1] < 'A' || code[1] > 'Z') return -1;
  return (code[0] - 'A') * 26 + (code[1] - 'A');
}

int& CountyList::TotalOf(std::string_view code) {
  if (const int place = CodePlace(code); place >= 0) {
    int& total = capitalCodes_[static_cast<std::size_t>(place)];
    // The first request makes the code a known one, with no counties yet.
    if (total < 0) total = 0;
    return total;
  }
  for (auto& [other, total] : otherCodes_) {
    if (other == code) return total;
  }
  // The reference lasts only until another such code is added, since the vector may then move.
  return otherCodes_.emplace_back(std::string(code), 0).second;
}

// Probes from the hash's slot to the first free one and puts the name there, unless the same state
// and key are met on the way.
void CountyList::Held::Add(std::string_view state, std::string_view name, Entry entry) {
  const std::string key = CountyKey(name);
  std::size_t slot = Slot(NamesHash(state, key));
  for (; slots[slot] != 0; slot = (slot + 1) & (slots.size() - 1)) {
    const std::size_t held = slots[slot] - 1;
    const std::string_view heldKey = KeyText(held);
    // With the sizes equal, the state at the front and the key at the back cover the held key
    // exactly, so no joined string has to be built for the comparison.
    if (heldKey.size() != state.size() + key.size() || !heldKey.starts_with(state) ||
        !heldKey.ends_with(key)) {
      continue;
    }
    // A spelling that reads as another of the same county's names adds nothing; two places
    // named alike in one state would make a match depend on the file's order.
    const Entry& at = entries[held];
    if (at.nonTarget == entry.nonTarget && at.index == entry.index) return;
    throw std::runtime_error(std::string(state) + " " + std::string(name) +
                             ": named twice in the state");
  }
  keyText += state;
  keyText += key;
  keyStart.push_back(static_cast<std::uint32_t>(keyText.size()));
  entries.push_back(entry);
  // The entry is already pushed, so the size is its number plus 1, as the slots want it.
  slots[slot] = static_cast<std::uint32_t>(entries.size());
  // At most half the slots are in use after each name, so a probe is sure to reach a free one. In
  // 4,096 slots the 2,049th entry doubles the table to 8,192.
  if (entries.size() * 2 > slots.size()) Grow();
}

void CountyList::Held::Grow() {
  slots.assign(slots.size() * 2, 0);
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    const std::string_view key = KeyText(entry);
    // Hashes are not stored, so each is made again from the two bytes of the state and the rest of
    // the key, split just as Add passed them. The keys are known to differ, so a free slot is all
    // that is looked for.
    std::size_t slot = Slot(NamesHash(key.substr(0, 2), key.substr(2)));
    while (slots[slot] != 0) slot = (slot + 1) & (slots.size() - 1);
    slots[slot] = static_cast<std::uint32_t>(entry + 1);
  }
}

// The key must already be in the form CountyKey gives, as it is compared byte for byte; the result
// is null when no name matches. It may be a place that is no target, so a caller has to look at
// nonTarget before using the index for a county.
const CountyList::Entry* CountyList::Find(std::string_view state, std::string_view key) const {
  // A list with no tables has no slots, and the mask made from a size of 0 would then lead outside
  // the span.
  if (state.size() != 2 || slots_.empty()) return nullptr;
  for (std::size_t slot = Slot(NamesHash(state, key)); slots_[slot] != 0;
       slot = (slot + 1) & (slots_.size() - 1)) {
    const std::size_t held = slots_[slot] - 1;
    const std::string_view heldKey = KeyText(held);
    if (heldKey.size() == 2 + key.size() && heldKey.starts_with(state) && heldKey.ends_with(key)) {
      return &entries_[held];
    }
  }
  return nullptr;
}

// Collects the counties' keys without their state, so "MSJACKSON" gives "JACKSON", each with its
// county's index and converted to the type Made holds. The caller must hold the indexes' mutex,
// because the first request for a state fills entriesByState.
template <typename Made>
std::vector<Made> CountyList::MadeKeys(Indexes& indexes, std::string_view state) const {
  std::vector<Made> keys;
  const auto add = [&](std::size_t entry) {
    keys.push_back({decltype(Made::key)(KeyText(entry).substr(2)), entries_[entry].index});
  };
  if (state.empty()) {
    keys.reserve(entries_.size());
    for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
      if (!entries_[entry].nonTarget) add(entry);
    }
    Fit(keys);
    return keys;
  }
  // A state without counties has none.
  if (StateTotal(state) == 0) return keys;
  std::vector<std::uint32_t>& byState = indexes.entriesByState;
  const auto stateOf = [&](std::uint32_t entry) { return KeyText(entry).substr(0, 2); };
  // Empty means not made yet: the state has at least one county here, so the vector cannot stay
  // empty after this.
  if (byState.empty()) {
    for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
      if (!entries_[entry].nonTarget) byState.push_back(static_cast<std::uint32_t>(entry));
    }
    // The list is most often in order of its states already.
    const auto byCode = [&](std::uint32_t a, std::uint32_t b) { return stateOf(a) < stateOf(b); };
    if (!std::is_sorted(byState.begin(), byState.end(), byCode)) {
      // Stable, so that each state's entries keep the list's order.
      std::stable_sort(byState.begin(), byState.end(), byCode);
    }
  }
  // Two binary searches over the sorted entries give the state's stretch, from the first entry not
  // before it to the first one after it.
  const auto from = std::partition_point(byState.begin(), byState.end(),
                                         [&](std::uint32_t entry) { return stateOf(entry) < state; });
  const auto to = std::partition_point(from, byState.end(),
                                       [&](std::uint32_t entry) { return stateOf(entry) == state; });
  keys.reserve(static_cast<std::size_t>(to - from));
  for (auto entry = from; entry != to; ++entry) add(*entry);
  return keys;
}

// Makes the keys once and then returns the same vector, with the mutex held by the caller. A
// vector is not changed after that, so the reference can be read once the lock is released.
const std::vector<CountyList::Key>& CountyList::KeysOf(Indexes& indexes, std::string_view state) const {
  std::unique_ptr<std::vector<Key>>& keys =
      state.empty() ? indexes.all : indexes.keysByState[std::string(state)];
  if (!keys) keys = std::make_unique<std::vector<Key>>(MadeKeys<Key>(indexes, state));
  return *keys;
}

const std::vector<CountyList::Key>& CountyList::CountyKeys() const {
  const std::lock_guard<std::mutex> lock(indexes_->made);
  return KeysOf(*indexes_, "");
}

const std::vector<CountyList::Key>& CountyList::CountyKeys(std::string_view state) const {
  static const std::vector<Key> none;
  const std::lock_guard<std::mutex> lock(indexes_->made);
  // An empty code names no state, and a code without counties has none.
  if (state.empty() || StateTotal(state) == 0) return none;
  return KeysOf(*indexes_, state);
}

// Looks first at a pointer that needs no lock, then under the lock for an index already made, and
// only then makes one. Codes other than two capitals have no such pointer and take the lock each
// time.
const NameIndex& CountyList::NearestNames(std::string_view state) const {
  const auto letter = [&](std::size_t i) { return state[i] >= 'A' && state[i] <= 'Z'; };
  std::atomic<const NameIndex*>* ready = nullptr;
  if (state.empty()) {
    ready = &indexes_->ready.back();
  } else if (state.size() == 2 && letter(0) && letter(1)) {
    ready = &indexes_->ready[static_cast<std::size_t>((state[0] - 'A') * 26 + (state[1] - 'A'))];
  }
  if (ready != nullptr) {
    // Pairs with the release stores below: a thread that sees the pointer also sees the finished
    // index behind it.
    if (const NameIndex* made = ready->load(std::memory_order_acquire)) return *made;
  }
  std::vector<NameView> names;
  {
    const std::lock_guard<std::mutex> lock(indexes_->made);
    const auto made = indexes_->byState.find(std::string(state));
    if (made != indexes_->byState.end()) {
      if (ready != nullptr) ready->store(made->second.get(), std::memory_order_release);
      return *made->second;
    }
    const std::vector<Key>* kept = indexes_->all.get();
    if (!state.empty()) {
      const auto it = indexes_->keysByState.find(std::string(state));
      kept = it == indexes_->keysByState.end() ? nullptr : it->second.get();
    }
    if (kept != nullptr) {
      names.reserve(kept->size());
      for (const Key& key : *kept) names.push_back({key.key, key.county});
    } else {
      // Still under the lock, as MadeKeys may fill the entries by state that the threads share.
      names = MadeKeys<NameView>(*indexes_, state);
    }
  }
  // Made outside the lock, from keys the list holds, so that threads asking for different
  // states make theirs at once; the index holds the names itself.
  auto made = std::make_unique<NameIndex>(names);
  const std::lock_guard<std::mutex> lock(indexes_->made);
  std::unique_ptr<NameIndex>& index = indexes_->byState[std::string(state)];
  // Another thread may have stored the same state's index meanwhile. The first one stays and this
  // one is dropped, because references to the first may already be in use.
  if (!index) index = std::move(made);
  if (ready != nullptr) ready->store(index.get(), std::memory_order_release);
  return *index;
}

int CountyList::StateTotal(std::string_view state) const {
  if (const int place = CodePlace(state); place >= 0) {
    // Turns the -1 of an unnamed code into 0, so an unknown code and a state without counties read
    // alike here.
    return std::max(capitalCodes_[static_cast<std::size_t>(place)], 0);
  }
  for (const auto& [other, total] : otherCodes_) {
    if (other == state) return total;
  }
  return 0;
}

// Tells the two apart that StateTotal does not: a code with 0 counties is in the list, one at -1
// is not.
bool CountyList::IsStateCode(std::string_view upperCode) const {
  if (const int place = CodePlace(upperCode); place >= 0) {
    return capitalCodes_[static_cast<std::size_t>(place)] >= 0;
  }
  for (const auto& [other, total] : otherCodes_) {
    if (other == upperCode) return true;
  }
  return false;
}

}  // namespace countylog
