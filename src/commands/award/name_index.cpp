#include "commands/award/name_index.h"

#include <algorithm>
#include <array>
#include <utility>

namespace countylog {

namespace {

std::size_t RowDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// One pattern against many texts, 64 columns at once (the bit-vector form of the distance).
class Pattern {
 public:
  explicit Pattern(std::string_view pattern) : size_(pattern.size()), text_(pattern) {
    if (size_ == 0 || size_ > 64) return;
    for (std::size_t i = 0; i < size_; ++i) {
      masks_[static_cast<unsigned char>(pattern[i])] |= std::uint64_t{1} << i;
    }
  }

  std::size_t DistanceTo(std::string_view text) const {
    if (size_ == 0) return text.size();
    if (size_ > 64) return RowDistance(text_, text);
    const std::uint64_t last = std::uint64_t{1} << (size_ - 1);
    std::uint64_t vp = ~std::uint64_t{0}, vn = 0;
    std::size_t distance = size_;
    for (const char c : text) {
      const std::uint64_t x = masks_[static_cast<unsigned char>(c)];
      const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
      std::uint64_t hp = vn | ~(d0 | vp);
      std::uint64_t hn = d0 & vp;
      distance += (hp & last) != 0 ? 1 : 0;
      distance -= (hn & last) != 0 ? 1 : 0;
      hp = (hp << 1) | 1;
      hn <<= 1;
      vp = hn | ~(d0 | hp);
      vn = hp & d0;
    }
    return distance;
  }

 private:
  std::size_t size_;
  std::string_view text_;
  std::array<std::uint64_t, 256> masks_{};
};

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  return Pattern(a).DistanceTo(b);
}

NameIndex::Letters NameIndex::LettersOf(std::string_view key) {
  Letters letters{};
  for (const char c : key) {
    const std::size_t bin = c >= 'A' && c <= 'Z' ? static_cast<std::size_t>(c - 'A')
                                                 : 26 + (static_cast<unsigned char>(c) & 3);
    if (letters[bin] < 255) ++letters[bin];
  }
  return letters;
}

namespace {

// A floor under the edit distance: each edit changes one letter's count by one (an insertion,
// a deletion) or two counts by one each (a substitution).
std::size_t LetterGap(const NameIndex::Letters& a, const NameIndex::Letters& b) {
  unsigned more = 0, fewer = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    more += a[i] > b[i] ? static_cast<unsigned>(a[i] - b[i]) : 0u;
    fewer += b[i] > a[i] ? static_cast<unsigned>(b[i] - a[i]) : 0u;
  }
  return std::max(more, fewer);
}

}  // namespace

NameIndex::NameIndex(const std::vector<Name>& names) {
  names_.reserve(names.size());
  for (const Name& name : names) names_.push_back({name.key, name.county, LettersOf(name.key)});
}

std::vector<std::size_t> NameIndex::Nearest(std::string_view key, std::size_t count) const {
  // The best (distance, county) pairs so far, sorted; a county at its nearest name only. The
  // names are in the list's order, so a county met later never displaces an equal one.
  std::vector<std::pair<std::size_t, std::size_t>> best;
  const auto worst = [&] { return best.size() < count ? std::size_t(-1) : best.back().first; };
  if (count == 0) return {};
  const Pattern pattern(key);
  const Letters letters = LettersOf(key);
  for (const Entry& name : names_) {
    const std::size_t floor = std::max(LetterGap(letters, name.letters),
                                       name.key.size() > key.size() ? name.key.size() - key.size()
                                                                    : key.size() - name.key.size());
    if (floor >= worst()) continue;
    const std::size_t distance = pattern.DistanceTo(name.key);
    if (distance >= worst()) continue;
    const auto same = std::find_if(best.begin(), best.end(),
                                   [&](const auto& entry) { return entry.second == name.county; });
    if (same != best.end()) {
      if (same->first <= distance) continue;
      best.erase(same);
    }
    best.insert(std::upper_bound(best.begin(), best.end(), std::make_pair(distance, name.county)),
                {distance, name.county});
    if (best.size() > count) best.pop_back();
  }
  std::vector<std::size_t> nearest;
  for (const auto& entry : best) nearest.push_back(entry.second);
  return nearest;
}

}  // namespace countylog
