#include "commands/award/name_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The bit-vector form of the distance: one pattern of at most 64 bytes against a text, 64
// columns at once. `masks` holds, for each code, the pattern's places of that byte.
template <typename Code>
std::size_t BitDistance(const std::uint64_t* masks, std::size_t patternSize, std::string_view text,
                        Code code) {
  const std::uint64_t last = std::uint64_t{1} << (patternSize - 1);
  std::uint64_t vp = ~std::uint64_t{0}, vn = 0;
  std::size_t distance = patternSize;
  for (const char c : text) {
    const std::uint64_t x = masks[code(static_cast<unsigned char>(c))];
    const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
    std::uint64_t hp = vn | ~(d0 | vp);
    const std::uint64_t hn = d0 & vp;
    distance += (hp & last) != 0 ? 1 : 0;
    distance -= (hn & last) != 0 ? 1 : 0;
    hp = (hp << 1) | 1;
    vp = (hn << 1) | ~(d0 | hp);
    vn = hp & d0;
  }
  return distance;
}

// Sum of |a[i] - b[i]| over the 32 counts.
unsigned AbsoluteGap(const NameIndex::Letters& a, const NameIndex::Letters& b) {
#ifdef __SSE2__
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i sums = _mm_add_epi64(_mm_sad_epu8(load(a.data()), load(b.data())),
                                     _mm_sad_epu8(load(a.data() + 16), load(b.data() + 16)));
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  unsigned gap = 0;
  for (std::size_t i = 0; i < a.size(); ++i) gap += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return gap;
#endif
}

std::size_t Difference(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Bounds above this are all one level: the search seldom goes that far.
constexpr std::size_t kLevels = 64;
// Room on the stack for a search of this many names; a larger index takes the heap.
constexpr std::size_t kStackNames = 4096;

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  if (a.empty()) return b.size();
  if (a.size() > 64) return RowDistance(a, b);
  std::array<std::uint64_t, 256> masks{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    masks[static_cast<unsigned char>(a[i])] |= std::uint64_t{1} << i;
  }
  return BitDistance(masks.data(), a.size(), b, [](unsigned char c) { return c; });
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

NameIndex::NameIndex(const std::vector<Name>& names) {
  letters_.reserve(names.size());
  sums_.reserve(names.size());
  counties_.reserve(names.size());
  starts_.reserve(names.size() + 1);
  std::array<bool, 256> held{};
  for (const Name& name : names) {
    const Letters letters = LettersOf(name.key);
    unsigned sum = 0;
    for (const std::uint8_t n : letters) sum += n;
    letters_.push_back(letters);
    sums_.push_back(sum);
    counties_.push_back(name.county);
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += name.key;
    for (const char c : name.key) held[static_cast<unsigned char>(c)] = true;
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (held[c]) codeOf_[c] = alphabet_++;
  }
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (!held[c]) codeOf_[c] = alphabet_;
  }
}

std::vector<std::size_t> NameIndex::Nearest(std::string_view key, std::size_t count) const {
  if (count == 0) return {};
  const std::size_t names = counties_.size();
  const auto nameAt = [&](std::size_t i) {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  };

  // A floor under each name's distance: each edit changes one letter's count by one (an
  // insertion, a deletion) or two counts by one each (a substitution), so it is at least the
  // larger of the counts more and the counts fewer; and at least the lengths' difference.
  const Letters letters = LettersOf(key);
  unsigned sum = 0;
  for (const std::uint8_t n : letters) sum += n;
  // Room for a whole number of 16-byte rows; the rows' tail holds no level.
  const std::size_t rows = (names + 15) / 16;
  std::array<std::uint8_t, kStackNames> stackFloors;
  std::vector<std::uint8_t> heapFloors;
  std::uint8_t* floors = stackFloors.data();
  if (rows * 16 > kStackNames) {
    heapFloors.resize(rows * 16);
    floors = heapFloors.data();
  }
  std::fill(floors + names, floors + rows * 16, std::uint8_t{0xFF});
  std::uint64_t levelsHeld = 0;
  for (std::size_t i = 0; i < names; ++i) {
    const std::size_t gap = (AbsoluteGap(letters, letters_[i]) + Difference(sum, sums_[i])) / 2;
    const std::size_t floor =
        std::min(std::max(gap, Difference(key.size(), starts_[i + 1] - starts_[i])), kLevels - 1);
    floors[i] = static_cast<std::uint8_t>(floor);
    levelsHeld |= std::uint64_t{1} << floor;
  }
  // Calls each(i) for the names at a level, in the list's order.
  const auto eachAt = [&](std::size_t level, auto each) {
    for (std::size_t row = 0; row < rows; ++row) {
      unsigned held = 0;
#ifdef __SSE2__
      const __m128i row16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(floors + row * 16));
      held = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(row16, _mm_set1_epi8(static_cast<char>(level)))));
#else
      for (unsigned k = 0; k < 16; ++k) held |= (floors[row * 16 + k] == level ? 1u : 0u) << k;
#endif
      for (; held != 0; held &= held - 1) each(row * 16 + static_cast<std::size_t>(std::countr_zero(held)));
    }
  };

  std::array<std::uint64_t, 257> masks;
  const bool bits = !key.empty() && key.size() <= 64;
  if (bits) {
    std::fill(masks.begin(), masks.begin() + alphabet_ + 1, 0);
    for (std::size_t i = 0; i < key.size(); ++i) {
      masks[codeOf_[static_cast<unsigned char>(key[i])]] |= std::uint64_t{1} << i;
    }
  }
  const auto distanceTo = [&](std::string_view name) -> std::size_t {
    if (key.empty()) return name.size();
    if (!bits) return RowDistance(key, name);
    return BitDistance(masks.data(), key.size(), name,
                       [&](unsigned char c) { return codeOf_[c]; });
  };

  // The best (distance, county) pairs so far, sorted; a county at its nearest name only.
  // Names are met by floor: once the floor passes the worst kept, no name left comes nearer.
  using Ranked = std::pair<std::size_t, std::size_t>;
  std::vector<Ranked> best;
  best.reserve(count + 1);
  for (std::size_t level = 0; level < kLevels; ++level) {
    if (best.size() == count && level > best.back().first) break;
    if ((levelsHeld >> level & 1) == 0) continue;
    eachAt(level, [&](std::size_t i) {
      const std::size_t county = counties_[i];
      // A name at the worst's distance displaces it only when its county comes first.
      if (best.size() == count && Ranked(level, county) >= best.back()) return;
      const Ranked ranked(distanceTo(nameAt(i)), county);
      if (best.size() == count && ranked >= best.back()) return;
      const auto same = std::find_if(best.begin(), best.end(),
                                     [&](const Ranked& entry) { return entry.second == county; });
      if (same != best.end()) {
        if (same->first <= ranked.first) return;
        best.erase(same);
      }
      best.insert(std::upper_bound(best.begin(), best.end(), ranked), ranked);
      if (best.size() > count) best.pop_back();
    });
  }
  std::vector<std::size_t> nearest;
  nearest.reserve(best.size());
  for (const Ranked& entry : best) nearest.push_back(entry.second);
  return nearest;
}

}  // namespace countylog
