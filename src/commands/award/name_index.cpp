#include "commands/award/name_index.h"

#include "commands/award/name_floors.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// The bit-vector distance of one pattern of 1 to 64 bytes to a text; `masks` holds, for each
// byte's code, the pattern's places of that byte.
template <typename Code>
std::size_t BitDistance(const std::uint64_t* masks, std::size_t patternSize, std::string_view text, Code code) {
  const auto lastBit = static_cast<unsigned>(patternSize - 1);
  std::uint64_t vp = ~std::uint64_t{0}, vn = 0;
  std::size_t distance = patternSize;
  for (const char c : text) {
    const std::uint64_t x = masks[code(static_cast<unsigned char>(c))];
    const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
    std::uint64_t hp = vn | ~(d0 | vp);
    const std::uint64_t hn = d0 & vp;
    distance += (hp >> lastBit) & 1;
    distance -= (hn >> lastBit) & 1;
    hp = (hp << 1) | 1;
    vp = (hn << 1) | ~(d0 | hp);
    vn = hp & d0;
  }
  return distance;
}

// Keys longer than this are measured one name at a time.
constexpr std::size_t kLongestLanedKey = 1024;
constexpr std::size_t kLongestLanedName = 32;

// A word of lanes: one vector register where the processor has 256 bits, two where it has
// 128. A row is two words, stepped side by side so that neither waits for its own last step.
template <typename Word>
struct Vectors {
  typedef Word Words __attribute__((vector_size(32)));
  typedef std::make_signed_t<Word> Signed;
  typedef Signed Counts __attribute__((vector_size(32)));
  static constexpr std::size_t kLanes = 32 / sizeof(Word);
  static constexpr std::size_t kRow = 2 * kLanes;
  static constexpr int kTop = 8 * sizeof(Word) - 1;
};

// By reference: a vector's own passing differs with the processor's registers.
template <typename Vector>
[[gnu::always_inline]] inline void Load(Vector& words, const void* at) {
  std::memcpy(&words, at, sizeof words);
}

// The bit-vector distance of every lane's name to the key, given as its bytes' codes: the key
// is the text, each name the pattern. With each name in its lane's top bits, every lane's last
// row is the top bit; the bits below stay clear in vp, vn and the masks, and their ones in hp
// carry the top row's one up, as the one shifted into a full word does.
template <typename Word>
[[gnu::always_inline]] inline void MeasureLanes(const NameLanes<Word>& lanes, std::span<const std::uint16_t> key,
                                                Word* distances) {
  using V = Vectors<Word>;
  using Words = typename V::Words;
  struct Column {
    Words vp, vn, score;
    [[gnu::always_inline]] void Step(const Words& x) {
      const Words d0 = (((x & vp) + vp) ^ vp) | x | vn;
      Words hp = vn | ~(d0 | vp);
      const Words hn = d0 & vp;
      score += (hp >> V::kTop) - (hn >> V::kTop);
      hp = (hp << 1) | 1;
      vp = (hn << 1) | ~(d0 | hp);
      vn = hp & d0;
    }
  };
  const std::size_t stride = lanes.stride;
  for (std::size_t at = 0; at < stride; at += V::kRow) {
    const std::size_t next = at + V::kLanes;
    Column a{}, b{};
    Load(a.vp, lanes.tops.data() + at);
    Load(b.vp, lanes.tops.data() + next);
    Load(a.score, lanes.lengths.data() + at);
    Load(b.score, lanes.lengths.data() + next);
    for (const std::uint16_t code : key) {
      const Word* row = lanes.masks.data() + code * stride;
      Words x, y;
      Load(x, row + at);
      Load(y, row + next);
      a.Step(x);
      b.Step(y);
    }
    std::memcpy(distances + at, &a.score, sizeof a.score);
    std::memcpy(distances + next, &b.score, sizeof b.score);
  }
}

template <typename Word>
void Fill(NameLanes<Word>& lanes, std::size_t names, std::size_t alphabet,
          const std::vector<std::string_view>& keys, const std::array<std::uint16_t, 256>& codeOf) {
  using V = Vectors<Word>;
  constexpr std::size_t kBits = 8 * sizeof(Word);
  lanes.stride = (names + V::kRow - 1) / V::kRow * V::kRow;
  lanes.masks.assign((alphabet + 1) * lanes.stride, 0);
  lanes.tops.assign(lanes.stride, 0);
  lanes.lengths.assign(lanes.stride, 0);
  for (std::size_t lane = 0; lane < keys.size(); ++lane) {
    const std::string_view key = keys[lane];
    for (std::size_t b = 0; b < key.size(); ++b) {
      lanes.masks[codeOf[static_cast<unsigned char>(key[b])] * lanes.stride + lane] |=
          static_cast<Word>(Word{1} << (kBits - key.size() + b));
    }
    lanes.tops[lane] = static_cast<Word>(~Word{0} << (kBits - key.size()));
    lanes.lengths[lane] = static_cast<Word>(key.size());
  }
}

// Room on the stack for a search's lanes (a list of more names is searched otherwise), and
// for a key of this many bytes; a longer one takes the heap.
constexpr std::size_t kStackLanes = 1056;
static_assert(kStackLanes >= NameIndex::kLanedNames + 31);
constexpr std::size_t kStackKey = 256;

// The lanes' distances to the key, each kept that can be among the nearest `count`: first
// those as near as the least distance that many lanes reach, then, while those kept are not
// yet `count` counties as near (a county's aliases, a name measured elsewhere nearer), the
// next distance. No distance passes `farthest`.
template <typename Word, typename Keep, typename Full>
[[gnu::always_inline]] inline void KeepNearestLanesIn(const NameLanes<Word>& lanes, std::size_t laned,
                                                      std::span<const std::uint16_t> key, std::size_t count,
                                                      std::size_t farthest, Keep& keep, Full& fullTo) {
  using V = Vectors<Word>;
  using Counts = typename V::Counts;
  using Signed = typename V::Signed;
  std::array<Word, kStackLanes> room;
  Word* distances = room.data();
  MeasureLanes(lanes, key, distances);
  std::fill(distances + laned, distances + lanes.stride, static_cast<Word>(farthest + 1));
  // Shifts, not comparisons, which a processor without wide registers takes lane by lane;
  // every difference here is far from a word's ends.
  const auto far = static_cast<Signed>(farthest);
  Counts nearest = Counts{} + far;
  for (std::size_t at = 0; at < lanes.stride; at += V::kLanes) {
    Counts row;
    Load(row, distances + at);
    const Counts nearer = row - nearest;
    nearest += nearer & (nearer >> V::kTop);
  }
  const auto lanesUpTo = [&](Signed reach) {
    Counts within{};
    for (std::size_t at = 0; at < lanes.stride; at += V::kLanes) {
      Counts row;
      Load(row, distances + at);
      within += 1 + ((reach - row) >> V::kTop);
    }
    std::array<Signed, V::kLanes> each;
    std::memcpy(each.data(), &within, sizeof within);
    std::size_t met = 0;
    for (const Signed n : each) met += static_cast<std::size_t>(n);
    return met;
  };
  std::array<Signed, V::kLanes> nearestEach;
  std::memcpy(nearestEach.data(), &nearest, sizeof nearest);
  Signed reach = *std::min_element(nearestEach.begin(), nearestEach.end());
  while (reach < far && lanesUpTo(reach) < std::min(count, laned)) ++reach;
  for (Signed from = 0;; from = ++reach) {
    // A word of lanes all further than the reach is passed over whole.
    for (std::size_t at = 0; at < lanes.stride; at += V::kLanes) {
      Counts row;
      Load(row, distances + at);
      const Counts further = (reach - row) >> V::kTop;  // -1 where further
      std::array<std::uint64_t, sizeof row / 8> words;
      std::memcpy(words.data(), &further, sizeof further);
      if (std::all_of(words.begin(), words.end(), [](std::uint64_t w) { return w == ~std::uint64_t{0}; })) continue;
      // The lanes within, as bits without a branch each: which they are is seldom guessed.
      std::uint32_t within = 0;
      const std::size_t last = std::min(at + V::kLanes, laned);
      for (std::size_t lane = at; lane < last; ++lane) {
        const auto distance = static_cast<Signed>(distances[lane]);
        within |= static_cast<std::uint32_t>((distance <= reach) & (distance >= from)) << (lane - at);
      }
      for (; within != 0; within &= within - 1) {
        const std::size_t lane = at + static_cast<std::size_t>(std::countr_zero(within));
        keep(lane, static_cast<std::size_t>(distances[lane]));
      }
    }
    if (reach >= far || fullTo(static_cast<std::size_t>(reach))) break;
  }
}

#if defined(__x86_64__)
template <typename Word, typename Keep, typename Full>
__attribute__((target("avx2"))) void KeepNearestLanesWide(const NameLanes<Word>& lanes, std::size_t laned,
                                                          std::span<const std::uint16_t> key, std::size_t count,
                                                          std::size_t farthest, Keep& keep, Full& fullTo) {
  KeepNearestLanesIn(lanes, laned, key, count, farthest, keep, fullTo);
}
#endif

template <typename Word, typename Keep, typename Full>
void KeepNearestLanes(const NameLanes<Word>& lanes, std::size_t laned, std::span<const std::uint16_t> key,
                      std::size_t count, std::size_t farthest, Keep keep, Full fullTo) {
#if defined(__x86_64__)
  // Twice the lanes a step where the processor has them, the choosing as well as the measuring.
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return KeepNearestLanesWide(lanes, laned, key, count, farthest, keep, fullTo);
#endif
  KeepNearestLanesIn(lanes, laned, key, count, farthest, keep, fullTo);
}


}  // namespace

void NearestCounties::Keep(std::size_t county, std::size_t distance) {
  const Ranked ranked(distance, county);
  if (Full() && ranked >= best_.back()) return;
  const auto same = std::find_if(best_.begin(), best_.end(), [&](const Ranked& entry) { return entry.second == county; });
  if (same != best_.end()) {
    if (same->first <= distance) return;
    best_.erase(same);
  }
  best_.insert(std::upper_bound(best_.begin(), best_.end(), ranked), ranked);
  if (best_.size() > count_) best_.pop_back();
}

std::vector<std::size_t> NearestCounties::Counties() const {
  std::vector<std::size_t> counties;
  counties.reserve(best_.size());
  for (const Ranked& entry : best_) counties.push_back(entry.second);
  return counties;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  if (a.empty()) return b.size();
  if (a.size() > 64) return RowDistance(a, b);
  std::array<std::uint64_t, 256> masks{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    masks[static_cast<unsigned char>(a[i])] |= std::uint64_t{1} << i;
  }
  return BitDistance(masks.data(), a.size(), b, [](unsigned char c) { return c; });
}

NameIndex::NameIndex(const std::vector<Name>& names)
    : NameIndex([&] {
        std::vector<NameView> views;
        views.reserve(names.size());
        for (const Name& name : names) views.push_back({name.key, name.county});
        return views;
      }()) {}

NameIndex::~NameIndex() = default;
NameIndex::NameIndex(NameIndex&&) noexcept = default;

NameIndex::NameIndex(std::span<const NameView> names) {
  if (names.size() > kLanedNames) {
    floors_ = std::make_unique<const LetterFloors>(names);
    return;
  }
  counties_.reserve(names.size());
  starts_.reserve(names.size() + 1);
  std::array<bool, 256> held{};
  for (const NameView& name : names) {
    counties_.push_back(name.county);
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += name.key;
    for (const char c : name.key) held[static_cast<unsigned char>(c)] = true;
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (held[c]) codeOf_[c] = static_cast<std::uint16_t>(alphabet_++);
  }
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (!held[c]) codeOf_[c] = static_cast<std::uint16_t>(alphabet_);
  }

  std::vector<std::string_view> narrow, wide;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view key = names[i].key;
    const auto name = static_cast<std::uint32_t>(i);
    if (key.empty() || key.size() > kLongestLanedName) {
      others_.push_back(name);
    } else if (key.size() <= 16) {
      narrowName_.push_back(name);
      narrow.push_back(key);
    } else {
      wideName_.push_back(name);
      wide.push_back(key);
    }
  }
  if (!narrow.empty()) Fill(narrow_, narrow.size(), alphabet_, narrow, codeOf_);
  if (!wide.empty()) Fill(wide_, wide.size(), alphabet_, wide, codeOf_);
}

std::vector<std::size_t> NameIndex::Nearest(std::string_view key, std::size_t count) const {
  if (floors_) return floors_->Nearest(key, count);
  if (count == 0) return {};
  const auto nameAt = [&](std::size_t i) {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  };

  NearestCounties best(count);
  const auto keep = [&](std::size_t i, std::size_t distance) { best.Keep(counties_[i], distance); };

  // Names measured one at a time: the key is the pattern where it fits a word.
  if (!others_.empty() && !key.empty() && key.size() <= 64) {
    std::array<std::uint64_t, 257> masks;
    std::fill(masks.begin(), masks.begin() + alphabet_ + 1, 0);
    for (std::size_t b = 0; b < key.size(); ++b) {
      masks[codeOf_[static_cast<unsigned char>(key[b])]] |= std::uint64_t{1} << b;
    }
    for (const std::uint32_t i : others_) {
      keep(i, BitDistance(masks.data(), key.size(), nameAt(i), [&](unsigned char c) { return codeOf_[c]; }));
    }
  } else {
    for (const std::uint32_t i : others_) keep(i, EditDistance(key, nameAt(i)));
  }

  if (key.size() > kLongestLanedKey) {
    for (const std::uint32_t i : narrowName_) keep(i, EditDistance(nameAt(i), key));
    for (const std::uint32_t i : wideName_) keep(i, EditDistance(nameAt(i), key));
    return best.Counties();
  }
  std::array<std::uint16_t, kStackKey> stackCodes;
  std::vector<std::uint16_t> heapCodes;
  std::uint16_t* codes = stackCodes.data();
  if (key.size() > kStackKey) {
    heapCodes.resize(key.size());
    codes = heapCodes.data();
  }
  for (std::size_t b = 0; b < key.size(); ++b) codes[b] = codeOf_[static_cast<unsigned char>(key[b])];
  const std::span<const std::uint16_t> keyCodes(codes, key.size());
  const std::size_t farthest = std::max(key.size(), kLongestLanedName);
  const auto fullTo = [&](std::size_t reach) { return best.FullTo(reach); };
  // Each width on its own: what one keeps, the other's reach counts with.
  if (narrow_.stride > 0) {
    KeepNearestLanes(narrow_, narrowName_.size(), keyCodes, count, farthest,
                     [&](std::size_t lane, std::size_t distance) { keep(narrowName_[lane], distance); }, fullTo);
  }
  if (wide_.stride > 0) {
    KeepNearestLanes(wide_, wideName_.size(), keyCodes, count, farthest,
                     [&](std::size_t lane, std::size_t distance) { keep(wideName_[lane], distance); }, fullTo);
  }
  return best.Counties();
}

}  // namespace countylog
