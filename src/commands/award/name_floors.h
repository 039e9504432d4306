// The nearest names in a long list (every state's names at once): the names' letter counts, so
// that a search measures the edit distance only of the names whose letters alone do not put
// them further than the best found so far, nearest letters first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace countylog {

struct NameView;

class LetterFloors {
 public:
  explicit LetterFloors(std::span<const NameView> names);

  // As NameIndex::Nearest.
  std::vector<std::size_t> Nearest(std::string_view key, std::size_t count) const;

  // How many letters of each kind a name holds: A to Z, the rest in four bins.
  using Letters = std::array<std::uint8_t, 32>;
  static Letters LettersOf(std::string_view key);

 private:
  // The letter counts bin by bin, the names side by side (bins_[bin * stride_ + name]) so that
  // sixteen names are compared at once; stride_ is the names rounded up to sixteen.
  std::vector<std::uint8_t> bins_;
  std::vector<std::uint8_t> lengths_;  // per name, at most 255
  std::size_t stride_ = 0;
  std::vector<std::uint32_t> starts_;  // into bytes_, one more than the names
  std::string bytes_;
  std::vector<std::size_t> counties_;
  // The names' bytes as a small alphabet, so that a search sets and clears few masks; a byte
  // no name holds is `alphabet_`, which no name's byte is.
  std::array<std::uint16_t, 256> codeOf_{};
  std::uint16_t alphabet_ = 0;
};

}  // namespace countylog
