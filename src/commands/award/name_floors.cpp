#include "commands/award/name_floors.h"

#include "commands/award/name_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <tuple>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace countylog {

namespace {

[[maybe_unused]] std::size_t Difference(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Names this long at most are measured eight at a time against keys of at most 16 bytes.
constexpr std::size_t kLongestBatched = 254;
constexpr std::size_t kBatch = 8;

// A byte's bin among a name's letter counts: A to Z, the rest in four bins.
std::size_t BinOf(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::size_t>(c - 'A') : 26 + (static_cast<unsigned char>(c) & 3);
}

// Bounds above this are all one level: the search seldom goes that far.
constexpr std::size_t kLevels = 64;
// Room on the stack for a search of this many names; a larger index takes the heap.
constexpr std::size_t kStackNames = 4096;

}  // namespace

LetterFloors::Letters LetterFloors::LettersOf(std::string_view key) {
  Letters letters{};
  for (const char c : key) {
    std::uint8_t& count = letters[BinOf(c)];
    if (count < 255) ++count;
  }
  return letters;
}

LetterFloors::LetterFloors(std::span<const NameView> names) {
  stride_ = (names.size() + 15) / 16 * 16;
  bins_.assign(stride_ * std::tuple_size_v<Letters>, 0);
  lengths_.assign(stride_, 0);
  counties_.reserve(names.size());
  starts_.reserve(names.size() + 1);
  std::array<bool, 256> held{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameView& name = names[i];
    // Only the bins the name holds are touched.
    for (const char c : name.key) {
      std::uint8_t& count = bins_[BinOf(c) * stride_ + i];
      if (count < 255) ++count;
    }
    lengths_[i] = static_cast<std::uint8_t>(std::min<std::size_t>(name.key.size(), 255));
    counties_.push_back(name.county);
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += name.key;
    for (const char c : name.key) held[static_cast<unsigned char>(c)] = true;
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  // A batch of names measured side by side reads each as far as the longest it holds.
  bytes_.append(kLongestBatched, '\0');
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (held[c]) codeOf_[c] = alphabet_++;
  }
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (!held[c]) codeOf_[c] = alphabet_;
  }
}

std::vector<std::size_t> LetterFloors::Nearest(std::string_view key, std::size_t count) const {
  if (count == 0) return {};
  const std::size_t names = counties_.size();
  const auto nameAt = [&](std::size_t i) {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  };

  // A floor under each name's distance: an insertion or a deletion changes one letter's count
  // by one and the length by one, a substitution two counts by one each, so an edit lowers the
  // sum of the counts' differences and the lengths' difference by at most two. Counts and sums
  // held in bytes stop at 255, which only lowers a floor.
  const Letters letters = LettersOf(key);
  std::array<std::uint8_t, std::tuple_size_v<Letters>> keyBins;
  std::size_t keyBinCount = 0;
  for (std::size_t bin = 0; bin < letters.size(); ++bin) {
    if (letters[bin] != 0) keyBins[keyBinCount++] = static_cast<std::uint8_t>(bin);
  }
  const auto keyLength = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 255));
  const std::size_t rows = stride_ / 16;
  std::array<std::uint8_t, kStackNames> stackFloors;
  std::vector<std::uint8_t> heapFloors;
  std::uint8_t* floors = stackFloors.data();
  if (stride_ > kStackNames) {
    heapFloors.resize(stride_);
    floors = heapFloors.data();
  }
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t at = row * 16;
#ifdef __SSE2__
    const auto load = [&](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i gap = _mm_setzero_si128(), shared = _mm_setzero_si128();
    for (std::size_t k = 0; k < keyBinCount; ++k) {
      const __m128i counts = load(bins_.data() + keyBins[k] * stride_ + at);
      const __m128i wanted = _mm_set1_epi8(static_cast<char>(letters[keyBins[k]]));
      gap = _mm_adds_epu8(gap, _mm_or_si128(_mm_subs_epu8(counts, wanted), _mm_subs_epu8(wanted, counts)));
      shared = _mm_adds_epu8(shared, counts);
    }
    const __m128i lengths = load(lengths_.data() + at);
    const __m128i keyLengths = _mm_set1_epi8(static_cast<char>(keyLength));
    // The name's letters in bins the key lacks are all more than the key's.
    gap = _mm_adds_epu8(gap, _mm_subs_epu8(lengths, shared));
    gap = _mm_adds_epu8(gap, _mm_or_si128(_mm_subs_epu8(lengths, keyLengths), _mm_subs_epu8(keyLengths, lengths)));
    const __m128i halved = _mm_and_si128(_mm_srli_epi16(gap, 1), _mm_set1_epi8(0x7F));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(floors + at),
                     _mm_min_epu8(halved, _mm_set1_epi8(static_cast<char>(kLevels - 1))));
#else
    for (std::size_t i = at; i < at + 16; ++i) {
      std::size_t gap = 0, shared = 0;
      for (std::size_t k = 0; k < keyBinCount; ++k) {
        const std::size_t counts = bins_[keyBins[k] * stride_ + i];
        gap += Difference(counts, letters[keyBins[k]]);
        shared += counts;
      }
      gap += lengths_[i] - std::min<std::size_t>(shared, lengths_[i]) + Difference(lengths_[i], keyLength);
      floors[i] = static_cast<std::uint8_t>(std::min(gap / 2, kLevels - 1));
    }
#endif
  }
  // The rows' tail holds no name and so no level.
  std::fill(floors + names, floors + stride_, std::uint8_t{0xFF});
  // Calls each(i) for the names at a level, in the list's order.
  const auto eachAt = [&](std::size_t level, auto each) {
    std::size_t met = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      unsigned held = 0;
#ifdef __SSE2__
      const __m128i row16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(floors + row * 16));
      held = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(row16, _mm_set1_epi8(static_cast<char>(level)))));
#else
      for (unsigned k = 0; k < 16; ++k) held |= (floors[row * 16 + k] == level ? 1u : 0u) << k;
#endif
      for (; held != 0; held &= held - 1, ++met) each(row * 16 + static_cast<std::size_t>(std::countr_zero(held)));
    }
    return met;
  };

  std::array<std::uint64_t, 257> masks;
  const bool bits = !key.empty() && key.size() <= 64;
  if (bits) {
    std::fill(masks.begin(), masks.begin() + alphabet_ + 1, 0);
    for (std::size_t i = 0; i < key.size(); ++i) {
      masks[codeOf_[static_cast<unsigned char>(key[i])]] |= std::uint64_t{1} << i;
    }
  }
  const auto distanceTo = [&](std::string_view name) { return EditDistance(key, name); };

  // Names are met by floor: once the floor passes the worst kept, no name left comes nearer.
  NearestCounties best(count);
  const auto keep = [&](std::size_t i, std::size_t distance) { best.Keep(counties_[i], distance); };
#ifdef __SSE2__
  // Keys of at most 16 bytes against names of at most kLongestBatched: eight names at once, a
  // column of 16 bits each, a name's count left as it is once its bytes are done.
  const bool batched = !key.empty() && key.size() <= 16;
  std::array<std::uint16_t, 257> masks16;
  if (batched) {
    for (std::size_t c = 0; c <= alphabet_; ++c) masks16[c] = static_cast<std::uint16_t>(masks[c]);
  }
  std::array<std::size_t, kBatch> batch;
  std::size_t batchSize = 0;
  const auto measureBatch = [&] {
    alignas(16) std::array<std::int16_t, kBatch> lengths{};
    std::uint32_t starts[kBatch] = {};
    std::int16_t longest = 0;
    for (std::size_t l = 0; l < batchSize; ++l) {
      lengths[l] = static_cast<std::int16_t>(lengths_[batch[l]]);
      starts[l] = starts_[batch[l]];
      longest = std::max(longest, lengths[l]);
    }
    const __m128i ones = _mm_set1_epi16(-1), one = _mm_set1_epi16(1);
    const __m128i lastBit = _mm_cvtsi32_si128(static_cast<int>(key.size() - 1));
    const __m128i lengthsOf = _mm_load_si128(reinterpret_cast<const __m128i*>(lengths.data()));
    __m128i vp = ones, vn = _mm_setzero_si128(), score = _mm_set1_epi16(static_cast<short>(key.size()));
    alignas(16) std::array<std::uint16_t, kBatch> eq{};
    for (std::int16_t j = 0; j < longest; ++j) {
      for (std::size_t l = 0; l < kBatch; ++l) {
        eq[l] = masks16[codeOf_[static_cast<unsigned char>(bytes_[starts[l] + static_cast<std::size_t>(j)])]];
      }
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(eq.data()));
      const __m128i d0 = _mm_or_si128(
          _mm_or_si128(_mm_xor_si128(_mm_add_epi16(_mm_and_si128(x, vp), vp), vp), x), vn);
      __m128i hp = _mm_or_si128(vn, _mm_andnot_si128(_mm_or_si128(d0, vp), ones));
      const __m128i hn = _mm_and_si128(d0, vp);
      const __m128i moved = _mm_sub_epi16(_mm_and_si128(_mm_srl_epi16(hp, lastBit), one),
                                          _mm_and_si128(_mm_srl_epi16(hn, lastBit), one));
      score = _mm_add_epi16(score, _mm_and_si128(moved, _mm_cmpgt_epi16(lengthsOf, _mm_set1_epi16(j))));
      hp = _mm_or_si128(_mm_slli_epi16(hp, 1), one);
      vp = _mm_or_si128(_mm_slli_epi16(hn, 1), _mm_andnot_si128(_mm_or_si128(d0, hp), ones));
      vn = _mm_and_si128(hp, d0);
    }
    alignas(16) std::array<std::int16_t, kBatch> distances;
    _mm_store_si128(reinterpret_cast<__m128i*>(distances.data()), score);
    for (std::size_t l = 0; l < batchSize; ++l) keep(batch[l], static_cast<std::size_t>(distances[l]));
    batchSize = 0;
  };
#endif
  for (std::size_t level = 0, met = 0; level < kLevels && met < names; ++level) {
    if (best.FullBefore(level)) break;
    met += eachAt(level, [&](std::size_t i) {
      // A name at the worst's distance displaces it only when its county comes first.
      if (!best.Enters(counties_[i], level)) return;
#ifdef __SSE2__
      if (batched && lengths_[i] <= kLongestBatched) {
        batch[batchSize++] = i;
        if (batchSize == kBatch) measureBatch();
        return;
      }
#endif
      keep(i, distanceTo(nameAt(i)));
    });
#ifdef __SSE2__
    // The level's names are kept before the next level is looked at.
    if (batchSize > 0) measureBatch();
#endif
  }
  return best.Counties();
}

}  // namespace countylog
