// The nearest names to a mistyped county: the names' comparison forms with their letter counts,
// so that a search measures the edit distance only of the names whose letters alone do not put
// them further than the best found so far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace countylog {

// Edit distance (insertions, deletions, substitutions of one byte each).
std::size_t EditDistance(std::string_view a, std::string_view b);

// A county's name in comparison form.
struct IndexedName {
  std::string key;
  std::size_t county;
};

class NameIndex {
 public:
  using Name = IndexedName;
  explicit NameIndex(const std::vector<Name>& names);

  // The `count` counties nearest `key`, each at the distance of its nearest name, best first;
  // of counties equally near, the first in the list.
  std::vector<std::size_t> Nearest(std::string_view key, std::size_t count) const;

  // How many letters of each kind a name holds: A to Z, the rest in four bins.
  using Letters = std::array<std::uint8_t, 32>;
  static Letters LettersOf(std::string_view key);

 private:
  struct Entry {
    std::string key;
    std::size_t county;
    Letters letters;
  };
  std::vector<Entry> names_;  // in the list's order
};

}  // namespace countylog
