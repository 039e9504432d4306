// The nearest names to a mistyped county: each short name is a pattern of the bit-vector edit
// distance, the names side by side in lanes, so that each byte of the key steps many names at
// once with one load of their masks.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace countylog {

class LetterFloors;

// Edit distance (insertions, deletions, substitutions of one byte each).
std::size_t EditDistance(std::string_view a, std::string_view b);

// A county's name in comparison form.
struct IndexedName {
  std::string key;
  std::size_t county;
};

// The same, its key held elsewhere.
struct NameView {
  std::string_view key;
  std::size_t county;
};

// The nearest `count` counties of the names met so far, each at the distance of its nearest
// name, nearest first; of counties equally near, the first in the list. The same in whatever
// order the names are met.
class NearestCounties {
 public:
  using Ranked = std::pair<std::size_t, std::size_t>;  // distance, county
  explicit NearestCounties(std::size_t count) : count_(count) { best_.reserve(count + 1); }
  void Keep(std::size_t county, std::size_t distance);
  bool Full() const { return best_.size() == count_; }
  // Full, and no name further than `distance` can come in.
  bool FullTo(std::size_t distance) const { return Full() && best_.back().first <= distance; }
  // Full, and a name at this distance is further than every one kept.
  bool FullBefore(std::size_t distance) const { return Full() && best_.back().first < distance; }
  // Whether a name of this county at this distance would come in.
  bool Enters(std::size_t county, std::size_t distance) const {
    return !Full() || Ranked(distance, county) < best_.back();
  }
  std::vector<std::size_t> Counties() const;

 private:
  std::size_t count_;
  std::vector<Ranked> best_;  // sorted
};

// Names side by side in lanes of one width, a name of m bytes in its lane's top m bits:
// masks[code * stride + lane] holds the places of that byte's code in the lane's name, the last
// row (a byte no name holds) none; tops the bits each name takes, lengths its length. A lane
// without a name takes no bits.
template <typename Word>
struct NameLanes {
  std::vector<Word> masks, tops, lengths;
  std::size_t stride = 0;  // lanes, rounded up to whole rows
};

class NameIndex {
 public:
  using Name = IndexedName;
  explicit NameIndex(const std::vector<Name>& names);
  explicit NameIndex(std::span<const NameView> names);
  ~NameIndex();
  NameIndex(NameIndex&&) noexcept;

  // The `count` counties nearest `key`, each at the distance of its nearest name, best first;
  // of counties equally near, the first in the list. Safe to call from several threads.
  std::vector<std::size_t> Nearest(std::string_view key, std::size_t count) const;

  // A list of more names than this is searched by its letters' floors: the nearest three of
  // a few thousand are among the few whose letters are near.
  static constexpr std::size_t kLanedNames = 1024;

 private:
  std::unique_ptr<const LetterFloors> floors_;
  // Names of up to 16 bytes in lanes of 16 bits, of 17 to 32 in lanes of 32; longer or empty
  // names are measured one at a time.
  NameLanes<std::uint16_t> narrow_;
  NameLanes<std::uint32_t> wide_;
  std::vector<std::uint32_t> narrowName_, wideName_;  // per lane with a name, that name
  std::vector<std::uint32_t> others_;
  std::vector<std::uint32_t> starts_;  // into bytes_, one more than the names
  std::string bytes_;
  std::vector<std::size_t> counties_;
  std::array<std::uint16_t, 256> codeOf_{};
  std::size_t alphabet_ = 0;  // the code of bytes no name holds
};

}  // namespace countylog
