// The USA Counties Award's target list: 3,077 counties, and the places that are no target.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/award/name_index.h"

#include "log/system_calls.h"

namespace countylog {

struct County {
  std::string state;  // USPS code: AK, AL, ...
  std::string name;   // as the award spells it: "St. Clair", "First Judicial District"
  std::vector<std::string> aliases;  // former names, boroughs of an Alaska district, spellings
};

// An independent city or the District of Columbia: a contact there is claimed for an adjoining
// county.
struct NonTarget {
  std::string state;
  std::string name;
  std::string kind;  // "independent-city", "federal-district"
  std::vector<std::string> aliases;
};

class CountyList {
 public:
  // The list from its install location (beside the program, then the configured prefix), else
  // from the source tree; throws CommandFailure naming the file when none can be read, or
  // when it is not the award's list (malformed, or not the award's counties state by state).
  static CountyList LoadDefault();
  static CountyList LoadDefault(SystemCalls& system);
  static CountyList LoadFile(SystemCalls& system, const std::string& path);
  // The file's text: lines of state, name, kind and |-separated aliases, tab-separated;
  // '#' starts a comment line. Any list of that form, so a test can bring a few counties;
  // std::runtime_error for a malformed one.
  static CountyList Parse(std::string_view text);

  const std::vector<County>& Counties() const { return counties_; }
  const std::vector<NonTarget>& NonTargets() const { return nonTargets_; }
  // The states with targets, in the list's order (AK, AL, AR, ...).
  const std::vector<std::string>& States() const { return states_; }
  // Targets of a state (upper-case code); 0 for an unknown one.
  int StateTotal(std::string_view state) const;
  // Every state code the list names, DC included.
  bool IsStateCode(std::string_view upperCode) const;

  // A name's comparison form within a state; see MatchCounty.
  struct Entry {
    bool nonTarget = false;
    std::uint32_t index = 0;
    std::int32_t alias = -1;  // -1: the name itself
  };
  const Entry* Find(std::string_view state, std::string_view key) const;
  // Every county's names in comparison form, with the county's index, for the nearest names.
  // Made when first asked for, as the two below: most commands never ask.
  using Key = IndexedName;
  const std::vector<Key>& CountyKeys() const;
  // The same, of one state's counties only.
  const std::vector<Key>& CountyKeys(std::string_view state) const;
  // The index of those names for the nearest ones, of one state (empty: every state's).
  const NameIndex& NearestNames(std::string_view state) const;

 private:
  void Add(std::string_view state, std::string_view name, Entry entry);
  std::size_t Slot(std::uint64_t hash) const { return hash & (slots_.size() - 1); }
  std::string_view KeyText(std::size_t entry) const {
    return std::string_view(keyText_).substr(keyStart_[entry], keyStart_[entry + 1] - keyStart_[entry]);
  }
  void Grow();
  // The state's place in the table of codes, -1 for none; a code of two capital letters has
  // a place of its own.
  static int CodePlace(std::string_view code);
  int& TotalOf(std::string_view code);

  std::vector<County> counties_;
  std::vector<NonTarget> nonTargets_;
  std::vector<std::string> states_;
  // Per code of two capital letters: -1 for a code the list does not name, else its targets;
  // other codes (a list of another form) beside it.
  static constexpr std::array<int, 26 * 26> kNoCodes = [] {
    std::array<int, 26 * 26> codes{};
    codes.fill(-1);
    return codes;
  }();
  std::array<int, 26 * 26> capitalCodes_ = kNoCodes;
  std::vector<std::pair<std::string, int>> otherCodes_;
  // Every name's comparison form with its state ("MSJACKSON"), one after another, its entry
  // beside it; an open-addressed table of entry numbers + 1 finds them.
  std::string keyText_;
  std::vector<std::uint32_t> keyStart_{0};
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  struct Indexes {
    std::mutex made;
    std::unique_ptr<std::vector<Key>> all;
    // The county entries by state, each state's in the list's order, made at the first
    // state's keys.
    std::vector<std::uint32_t> entriesByState;
    std::unordered_map<std::string, std::unique_ptr<std::vector<Key>>> keysByState;
    std::unordered_map<std::string, std::unique_ptr<NameIndex>> byState;
    // Those made, by a two-letter code (every state's last), looked at without the lock:
    // several threads ask at once.
    std::array<std::atomic<const NameIndex*>, 26 * 26 + 1> ready{};
  };
  const std::vector<Key>& KeysOf(Indexes& indexes, std::string_view state) const;
  template <typename Made>
  std::vector<Made> MadeKeys(Indexes& indexes, std::string_view state) const;
  std::shared_ptr<Indexes> indexes_ = std::make_shared<Indexes>();
};

// Where the program looks for the list, in order.
std::vector<std::string> CountyListPaths();

// The award's counties in a state (USPS code; 0 for none), and in all.
inline constexpr int kAwardCounties = 3077;
int AwardCounties(std::string_view state);
// Why a list is not the award's: empty when it holds the award's counties, state by state.
std::string NotTheAwardsCounties(const CountyList& list);

}  // namespace countylog
