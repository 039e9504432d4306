// The USA Counties Award's target list: 3,077 counties, and the places that are no target.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/award/name_index.h"
#include "commands/data_file.h"

#include "log/system_calls.h"

namespace countylog {

// A name of the list: a view into the list's text (valid while a copy of the list lives) that
// reads as a string wherever one is wanted.
struct ListName : std::string_view {
  ListName() = default;
  constexpr ListName(std::string_view text) : std::string_view(text) {}
  constexpr ListName(const char* text) : std::string_view(text) {}
  operator std::string() const { return std::string(data(), size()); }
};
inline std::string operator+(std::string left, ListName right) { return left.append(right); }
inline std::string operator+(const char* left, ListName right) { return std::string(left).append(right); }
inline std::string operator+(char left, ListName right) { return std::string(1, left).append(right); }
inline std::string operator+(ListName left, const std::string& right) { return std::string(left).append(right); }
inline std::string operator+(ListName left, const char* right) { return std::string(left).append(right); }
inline std::string operator+(ListName left, char right) { return std::string(left) += right; }
inline std::string operator+(ListName left, ListName right) { return std::string(left).append(right); }

// A place's former names, spellings, boroughs.
class Aliases {
 public:
  using value_type = ListName;
  using iterator = const ListName*;
  using const_iterator = iterator;
  constexpr Aliases() = default;
  constexpr Aliases(const ListName* first, std::size_t count) : first_(first), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  ListName operator[](std::size_t i) const { return first_[i]; }
  ListName at(std::size_t i) const {
    if (i >= count_) throw std::out_of_range("no such alias");
    return first_[i];
  }
  iterator begin() const { return first_; }
  iterator end() const { return first_ + count_; }

 private:
  const ListName* first_ = nullptr;
  std::size_t count_ = 0;
};

struct County {
  ListName state;  // USPS code: AK, AL, ...
  ListName name;   // as the award spells it: "St. Clair", "First Judicial District"
  Aliases aliases;  // former names, boroughs of an Alaska district, spellings
};

// An independent city or the District of Columbia: a contact there is claimed for an adjoining
// county.
struct NonTarget {
  ListName state;
  ListName name;
  ListName kind;  // "independent-city", "federal-district"
  Aliases aliases;
};

class CountyList;

// The list's counties in order, each made when looked at from a row of a few numbers: the
// list holds no County of its own, so loading it touches little memory.
class CountyRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = County;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = County;
    iterator() = default;
    iterator(const CountyList* list, std::size_t at) : list_(list), at_(at) {}
    County operator*() const;
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const CountyList* list_ = nullptr;
    std::size_t at_ = 0;
  };

  explicit CountyRange(const CountyList& list) : list_(&list) {}
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  County operator[](std::size_t i) const;
  iterator begin() const { return {list_, 0}; }
  iterator end() const { return {list_, size()}; }

 private:
  const CountyList* list_;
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
  // The same, the text kept as it is given (no copy).
  static CountyList ParseText(std::string text);

  CountyRange Counties() const { return CountyRange(*this); }
  std::span<const NonTarget> NonTargets() const { return nonTargets_; }
  // The states with targets, in the list's order (AK, AL, AR, ...).
  const std::vector<std::string>& States() const { return states_; }
  // The identity of the text it was read from.
  DataFileIdentity TextIdentity() const { return identity_; }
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

  // A county's name (its state two bytes and a tab before it) in the text, and its first alias;
  // a last row ends the last county's aliases.
  struct CountyRow {
    std::uint32_t name;
    std::uint32_t nameSize;
    std::uint32_t firstAlias;
  };
  // A list's tables, views all: into what a parsed list holds, or into those the build made of
  // the shipped list and linked into the program (a list of two-capital codes only).
  struct Tables {
    DataFileIdentity identity;  // of the text
    std::string_view text;
    std::span<const CountyRow> countyRows;
    std::span<const ListName> aliases;  // the counties' aliases, one after another
    std::span<const NonTarget> nonTargets;
    std::span<const ListName> states;
    std::span<const int> capitalCodes;  // see capitalCodes_
    std::string_view keyText;
    std::span<const std::uint32_t> keyStart;
    std::span<const Entry> entries;
    std::span<const std::uint32_t> slots;
  };
  // The list of tables (which must outlive it).
  static CountyList FromTables(const Tables& tables);
  // The shipped list's, linked into the program; none in a build without them (a fuzzer's).
  static const Tables* BuiltTables();
  // This list's tables; nothing for a list of codes other than two capitals.
  std::optional<Tables> TablesOf() const;
  // Every county's names in comparison form, with the county's index, for the nearest names.
  // Made when first asked for, as the two below: most commands never ask.
  using Key = IndexedName;
  const std::vector<Key>& CountyKeys() const;
  // The same, of one state's counties only.
  const std::vector<Key>& CountyKeys(std::string_view state) const;
  // The index of those names for the nearest ones, of one state (empty: every state's).
  const NameIndex& NearestNames(std::string_view state) const;

 private:
  struct Held;
  std::size_t Slot(std::uint64_t hash) const { return hash & (slots_.size() - 1); }
  std::string_view KeyText(std::size_t entry) const {
    return keyText_.substr(keyStart_[entry], keyStart_[entry + 1] - keyStart_[entry]);
  }
  // The state's place in the table of codes, -1 for none; a code of two capital letters has
  // a place of its own.
  static int CodePlace(std::string_view code);
  int& TotalOf(std::string_view code);
  void View(const Tables& tables);

  friend class CountyRange;
  County CountyAt(std::size_t i) const {
    const CountyRow& row = countyRows_[i];
    const char* name = text_.data() + row.name;
    return {std::string_view(name - 3, 2), std::string_view(name, row.nameSize),
            Aliases(aliases_.data() + row.firstAlias, countyRows_[i + 1].firstAlias - row.firstAlias)};
  }

  // What a parsed list holds, shared by the copies so that the views stay valid while any
  // lives; none for the tables built in.
  std::shared_ptr<const Held> held_;
  DataFileIdentity identity_;
  std::string_view text_;
  static constexpr CountyRow kNoCounties[1] = {{0, 0, 0}};
  std::span<const CountyRow> countyRows_ = kNoCounties;
  std::span<const ListName> aliases_;
  std::span<const NonTarget> nonTargets_;
  std::span<const ListName> stateNames_;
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
  std::string_view keyText_;
  static constexpr std::uint32_t kNoKeys[1] = {0};
  std::span<const std::uint32_t> keyStart_ = kNoKeys;
  std::span<const Entry> entries_;
  std::span<const std::uint32_t> slots_;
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

inline std::size_t CountyRange::size() const { return list_->countyRows_.size() - 1; }
inline County CountyRange::operator[](std::size_t i) const { return list_->CountyAt(i); }
inline County CountyRange::iterator::operator*() const { return list_->CountyAt(at_); }

}  // namespace countylog
