#include "log/county_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "text.h"

namespace countylog {

namespace {

// The start-up's reads: whole records in 32 KiB.
constexpr std::size_t kBlockWords = 16384;
constexpr int kBlockRecords = static_cast<int>(kBlockWords * sizeof(std::uint16_t) / kRecordLength);
// The hash table of keys behind the block, at most three quarters full: room for every key of
// the largest log.
constexpr std::size_t kMostTableSlots = 65536;
constexpr std::size_t kScratchWords = kBlockWords + kMostTableSlots;
// The sort's working space from the start: the next free place of every chain of the largest
// gap (32,767 / 2), or a word for every entry, or the held appended entries.
static_assert(kScratchWords >= 32768 && kScratchWords * sizeof(std::uint16_t) >= 32767 * 4);
// A place is below 32,768; the top bit marks the first entry of a key.
constexpr std::uint16_t kKeyStart = 0x8000;
constexpr std::uint16_t kPlaceBits = 0x7FFF;

using Key = std::array<char, kKeyLength>;

// Bytes of a key as a big-endian number, so that numbers compare as the bytes do, unsigned.
template <typename Word>
Word KeyWord(const Key& key, std::size_t offset) {
  Word word;
  std::memcpy(&word, key.data() + offset, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 8) {
      word = __builtin_bswap64(word);
    } else {
      word = __builtin_bswap32(word);
    }
  }
  return word;
}

// Keys are all 20 bytes long, so CompareText's order is the order of their bytes, unsigned.
bool KeyLess(const Key& a, const Key& b) {
  static_assert(kKeyLength == 20);
  for (const std::size_t offset : {std::size_t{0}, std::size_t{8}}) {
    const auto x = KeyWord<std::uint64_t>(a, offset);
    const auto y = KeyWord<std::uint64_t>(b, offset);
    if (x != y) return x < y;
  }
  return KeyWord<std::uint32_t>(a, 16) < KeyWord<std::uint32_t>(b, 16);
}

std::size_t KeyHash(const Key& key) {
  std::uint64_t a;
  std::uint64_t b;
  std::uint32_t c;
  std::memcpy(&a, key.data(), sizeof a);
  std::memcpy(&b, key.data() + 8, sizeof b);
  std::memcpy(&c, key.data() + 16, sizeof c);
  std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b + c);
  h *= 0xC2B2AE3D27D4EB4FULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

void CountyIndex::LoadIndex(std::source_location where) {
  // Record numbers are 16-bit: a longer log cannot be indexed without losing records.
  if (log_.WholeRecords(where) > kMaxRecords) stop_.FatalError(error::kOverflow, where);

  // All the memory the index will ever need, taken now: appends and sorts later cannot fail.
  try {
    TakeSpace();
  } catch (const std::bad_alloc&) {
    stop_.FatalError(error::kOutOfMemory, where);
  }

  slots_.clear();
  keys_.clear();
  rankedKeys_ = 0;
  tableSlots_ = 0;
  recordCount_ = log_.CountRecords(where);
  if (recordCount_ == 0) return;

  // Whole records in large reads, straight into the index.
  const std::span<std::uint8_t> block(reinterpret_cast<std::uint8_t*>(scratch_.get()),
                                      static_cast<std::size_t>(kBlockRecords) * kRecordLength);
  CountyRecord record{};
  for (int first = 1; first <= recordCount_; first += kBlockRecords) {
    const int count = std::min(kBlockRecords, recordCount_ - first + 1);
    log_.ReadRecords(first, count, block, where);
    for (int i = 0; i < count; ++i) {
      std::memcpy(record.Bytes().data(), block.data() + i * kRecordLength, kRecordLength);
      Add(static_cast<std::int16_t>(first + i), record.county.data());
    }
  }
  SortIndex();
}

void CountyIndex::TakeSpaceFirst(std::source_location where) {
  try {
    TakeSpace();
  } catch (const std::bad_alloc&) {
    stop_.FatalError(error::kOutOfMemory, where);
  }
}

void CountyIndex::TakeSpace() {
  // Left untouched: pages a small log never uses take no memory.
  slots_.reserve(static_cast<std::size_t>(kMaxRecords));
  keys_.reserve(static_cast<std::size_t>(kMaxRecords));
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint16_t[]>(kScratchWords);
}

void CountyIndex::Add(std::int16_t recordNumber, const char* county) {
  TakeSpace();
  slots_.push_back(Slot{recordNumber, KeyNumber(county)});
}

// The number of the key, a new one if no entry has had it.
std::uint16_t CountyIndex::KeyNumber(const char* text) {
  Key key;
  std::memcpy(key.data(), text, key.size());
  if (tableSlots_ == 0 || (keys_.size() + 1) * 4 > tableSlots_ * 3) BuildKeyTable(keys_.size() + 1);
  std::uint16_t* table = scratch_.get() + kBlockWords;
  const std::size_t mask = tableSlots_ - 1;
  for (std::size_t at = KeyHash(key) & mask;; at = (at + 1) & mask) {
    if (table[at] == 0) {
      keys_.push_back(key);
      table[at] = static_cast<std::uint16_t>(keys_.size());
      return static_cast<std::uint16_t>(keys_.size() - 1);
    }
    if (keys_[table[at] - 1u] == key) return static_cast<std::uint16_t>(table[at] - 1u);
  }
}

// The hash table of keys_ (slots hold key number + 1, 0 when free), sized for keys.
void CountyIndex::BuildKeyTable(std::size_t keys) {
  std::size_t slots = 1024;
  while (keys * 4 > slots * 3) slots *= 2;
  std::uint16_t* table = scratch_.get() + kBlockWords;
  std::fill(table, table + slots, std::uint16_t{0});
  tableSlots_ = slots;
  const std::size_t mask = slots - 1;
  for (std::size_t number = 0; number < keys_.size(); ++number) {
    std::size_t at = KeyHash(keys_[number]) & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = static_cast<std::uint16_t>(number + 1);
  }
}

void CountyIndex::AppendCounty(const CountyRecord& record, SyncMode sync,
                               std::source_location where) {
  // A full log takes no more records: the next number would not fit.
  if (Full()) stop_.FatalError(error::kOverflow, where);

  // Every failure below ends the run, and the stop's closing of the log releases the lock.
  log_.LockLog(where);
  const std::int64_t whole = log_.WholeRecords(where);
  // Another program cut the log short: a record written now would stand at a number this
  // run's index does not match. The file is left as it is.
  if (whole < recordCount_) stop_.FatalError(error::kDeviceIoError, where);
  AdoptRecords(whole, where);
  if (Full()) stop_.FatalError(error::kOverflow, where);

  // At the end of the whole records: a partial record behind them is written over.
  const auto number = static_cast<std::int16_t>(recordCount_ + 1);
  log_.WriteRecord(number, record, sync, where);
  Add(number, record.county.data());
  recordCount_ = number;
  log_.UnlockLog(where);
}

void CountyIndex::AppendCounties(std::span<const CountyRecord> records, std::size_t& written,
                                 SyncMode sync, Entries entries, std::source_location where) {
  written = 0;
  if (records.empty() || Full()) return;

  log_.LockLog(where);
  const std::int64_t whole = log_.WholeRecords(where);
  if (whole < recordCount_) stop_.FatalError(error::kDeviceIoError, where);
  AdoptRecords(whole, where);
  const auto room = static_cast<std::size_t>(kMaxRecords - recordCount_);
  const std::span<const CountyRecord> batch = records.first(std::min(room, records.size()));
  if (!batch.empty()) {
    const int first = recordCount_ + 1;
    log_.WriteRecords(first, batch, written, sync, where);
    for (std::size_t i = 0; entries == Entries::Kept && i < batch.size(); ++i) {
      Add(static_cast<std::int16_t>(first + static_cast<int>(i)), batch[i].county.data());
    }
    recordCount_ = static_cast<std::int16_t>(recordCount_ + static_cast<int>(batch.size()));
  }
  log_.UnlockLog(where);
}

void CountyIndex::TakeInOtherRuns(std::source_location where) {
  const std::int64_t seen = log_.WholeRecords(where);
  if (seen < recordCount_) stop_.FatalError(error::kDeviceIoError, where);
  // Unchanged, or nothing more fits: the one fstat is all.
  if (seen == recordCount_ || Full()) return;

  // Under the lock, as an append takes them in: no other run's append is halfway meanwhile.
  log_.LockLog(where);
  const std::int64_t whole = log_.WholeRecords(where);
  if (whole < recordCount_) stop_.FatalError(error::kDeviceIoError, where);
  AdoptRecords(whole, where);
  log_.UnlockLog(where);
  SortIndex();
}

void CountyIndex::AdoptRecords(std::int64_t wholeRecords, const std::source_location& where) {
  // Unsorted, like this run's own appends: the next sort places them as if typed here.
  CountyRecord added{};
  while (recordCount_ < wholeRecords && !Full()) {
    const auto number = static_cast<std::int16_t>(recordCount_ + 1);
    log_.ReadRecord(number, added, where);
    Add(number, added.county.data());
    recordCount_ = number;
  }
}

// Numbers the keys by rank, keys_ in key order: the keys first seen since the last sort are
// sorted and merged among the others, and every entry takes its key's new number.
void CountyIndex::RankKeys() {
  const std::size_t keys = keys_.size();
  if (rankedKeys_ == keys) return;
  std::uint16_t* order = scratch_.get();
  std::uint16_t* rank = order + keys;
  tableSlots_ = 0;
  for (std::size_t n = rankedKeys_; n < keys; ++n) order[n] = static_cast<std::uint16_t>(n);
  std::sort(order + rankedKeys_, order + keys,
            [this](std::uint16_t a, std::uint16_t b) { return KeyLess(keys_[a], keys_[b]); });
  std::size_t ranked = 0;
  std::size_t added = rankedKeys_;
  for (std::uint16_t next = 0; ranked < rankedKeys_ || added < keys; ++next) {
    if (added == keys || (ranked < rankedKeys_ && KeyLess(keys_[ranked], keys_[order[added]]))) {
      rank[ranked++] = next;
    } else {
      rank[order[added++]] = next;
    }
  }
  // Each key to its rank, cycle by cycle; the top bit marks a key moved.
  for (std::size_t start = 0; start < keys; ++start) {
    Key held = keys_[start];
    for (std::size_t number = start; (rank[number] & kKeyStart) == 0;) {
      const std::size_t to = rank[number];
      rank[number] |= kKeyStart;
      std::swap(held, keys_[to]);
      number = to;
    }
  }
  for (Slot& slot : slots_) slot.key = static_cast<std::uint16_t>(rank[slot.key] & kPlaceBits);
  rankedKeys_ = keys;
}

// The exchange passes of one gap compare only entries gap apart, and exchange only a strictly
// greater key with the one gap behind it, until a pass exchanges nothing: on each chain of
// places r, r + gap, r + 2 gap, ... that is a bubble sort, which leaves the chain sorted and
// equal keys in their order along it. So the passes of a gap are exactly a stable sort of each
// of its chains, and that is what is done here, gap after gap, halving as the passes do.
//
// The entries are put in key order first (ArrangeByKey); from then on they move only among
// equal keys, and an entry's key field holds the place it has reached in the sort as
// described. Walking the entries in key order, equal keys in place order, and giving each the
// next free place on its chain is the stable sort of every chain of a gap in one pass. Equal
// keys are then put back in place order for the next gap's walk. After gap 2 the walk of gap 1
// would give every entry the place it already stands at, so the entries are then sorted, and
// the key numbers, being ranks, are given back by counting the keys' first entries.
void CountyIndex::SortIndex() {
  const int count = recordCount_;
  if (count < 2) {
    rankedKeys_ = keys_.size();  // at most one key
    return;
  }
  TakeSpace();
  RankKeys();
  Slot* slots = slots_.data();
  // Entries already in key order leave every chain of every gap sorted: nothing moves.
  int sorted = 1;
  while (sorted < count && slots[sorted - 1].key <= slots[sorted].key) ++sorted;
  if (sorted == count) return;

  // A mostly ordered index (appends behind a sorted one) takes few moves per gap done where
  // the entries stand; the first gap that takes too many is done, with the rest, by walks.
  int gap = count / 2;
  while (gap > 0 && SortChainsInPlace(gap)) gap /= 2;
  if (gap == 0) return;

  if (ArrangeByKey()) return;
  tableSlots_ = 0;
  std::uint16_t* nextPlace = scratch_.get();

  for (; gap > 1; gap /= 2) {
    const auto step = static_cast<std::uint32_t>(gap);
    for (std::uint32_t chain = 0; chain < step; ++chain) {
      nextPlace[chain] = static_cast<std::uint16_t>(chain);
    }
    // place / gap as a multiply: exact while place * gap < 2^32, and both are below 2^15.
    const std::uint64_t reciprocal = (std::uint64_t{1} << 32) / step + 1;
    // A key whose entries leave place order is put back in it once all of them have a place.
    int first = 0;
    bool inOrder = true;
    std::uint32_t before = 0;
    for (int k = 0; k < count; ++k) {
      const std::uint32_t value = slots[k].key;
      const std::uint32_t place = value & kPlaceBits;
      const auto chain = place - step * static_cast<std::uint32_t>((place * reciprocal) >> 32);
      const std::uint32_t to = nextPlace[chain];
      nextPlace[chain] = static_cast<std::uint16_t>(to + step);
      slots[k].key = static_cast<std::uint16_t>((value & kKeyStart) | to);
      if ((value & kKeyStart) != 0) {
        if (!inOrder) OrderKeyByPlace(first, k);
        first = k;
        inOrder = true;
      } else {
        inOrder &= before < to;
      }
      before = to;
    }
    if (!inOrder) OrderKeyByPlace(first, count);
  }

  int rank = -1;
  for (int k = 0; k < count; ++k) {
    if ((slots[k].key & kKeyStart) != 0) ++rank;
    slots[k].key = static_cast<std::uint16_t>(rank);
  }
}

// Insertion into each chain of the gap, the chains interleaved in place order: the stable sort
// of every chain, done where the entries stand. False once it has made more moves than the
// walk of a gap would cost; each chain then holds a sorted front before its untouched rest,
// whose stable sort is that of the chain as it stood, so the walks can redo this gap.
bool CountyIndex::SortChainsInPlace(int gap) {
  const int count = recordCount_;
  Slot* slots = slots_.data();
  int budget = count;  // a move costs about what one entry's share of a walk does
  for (int i = 0; i + gap < count; ++i) {
    if (slots[i].key <= slots[i + gap].key) continue;
    const Slot held = slots[i + gap];
    int j = i;
    do {
      slots[j + gap] = slots[j];
      j -= gap;
      --budget;
    } while (j >= 0 && slots[j].key > held.key);
    slots[j + gap] = held;
    if (budget < 0) return false;
  }
  return true;
}

// Puts the entries in key order, equal keys in the order they stand in, sets each entry's key
// field to the place it stood at, the top bit marking the first entry of every key. True when
// the entries were in key order already (and are left as they are).
bool CountyIndex::ArrangeByKey() {
  const int count = recordCount_;
  Slot* slots = slots_.data();
  const auto keyThenNumber = [](const Slot& a, const Slot& b) {
    return a.key < b.key || (a.key == b.key && a.recordNumber < b.recordNumber);
  };

  int sorted = 1;  // the entries before this one are in key order
  while (sorted < count && slots[sorted - 1].key <= slots[sorted].key) ++sorted;
  int atHome = count;  // from this one on every entry stands at its record's place
  while (atHome > 0 && slots[atHome - 1].recordNumber == atHome) --atHome;
  if (sorted == count) return true;

  // Entries at their records' places stood at recordNumber - 1; the others, in the order they
  // stood in, at 0, 1, ... (their record numbers are 1 to foreign).
  int foreign = 0;
  if (atHome <= sorted) {
    // Entries appended behind a sorted index: sort them and merge them in from the back,
    // a key already there going before an appended equal one.
    Slot* tail = slots + sorted;
    const int tailCount = count - sorted;
    std::sort(tail, slots + count, keyThenNumber);
    auto* held = reinterpret_cast<Slot*>(scratch_.get());
    std::copy(tail, slots + count, held);
    int front = sorted - 1;
    int back = tailCount - 1;
    for (int k = count - 1; back >= 0; --k) {
      if (front >= 0 && slots[front].key > held[back].key) {
        slots[k] = slots[front--];
      } else {
        slots[k] = held[back--];
      }
    }
    foreign = sorted;
  } else if (atHome != 0) {
    // Record numbers held aside while each entry carries the place it stood at.
    std::uint16_t* numbers = scratch_.get();
    for (int k = 0; k < count; ++k) {
      numbers[k] = static_cast<std::uint16_t>(slots[k].recordNumber);
      slots[k].recordNumber = static_cast<std::int16_t>(k);
    }
    std::sort(slots, slots + count, keyThenNumber);
    int key = -1;
    for (int k = 0; k < count; ++k) {
      const int place = slots[k].recordNumber;
      slots[k].recordNumber = static_cast<std::int16_t>(numbers[place]);
      const auto mark = slots[k].key != key ? kKeyStart : std::uint16_t{0};
      key = slots[k].key;
      slots[k].key = static_cast<std::uint16_t>(mark | place);
    }
    return false;
  } else {
    // Every entry at its record's place, as after loading.
    std::sort(slots, slots + count, keyThenNumber);
  }

  int key = -1;
  int foreignPlace = 0;
  for (int k = 0; k < count; ++k) {
    const int number = slots[k].recordNumber;
    const int place = number > foreign ? number - 1 : foreignPlace++;
    const auto mark = slots[k].key != key ? kKeyStart : std::uint16_t{0};
    key = slots[k].key;
    slots[k].key = static_cast<std::uint16_t>(mark | place);
  }
  return false;
}

// Entries first to end - 1 share one key and are out of place order: orders them by place.
void CountyIndex::OrderKeyByPlace(int first, int end) {
  Slot* slots = slots_.data() + first;
  const int size = end - first;
  slots[0].key &= kPlaceBits;
  constexpr int kSmall = 64;
  if (size <= kSmall) {
    // Most often one or two entries out of place.
    for (int i = 1; i < size; ++i) {
      if (slots[i - 1].key < slots[i].key) continue;
      const Slot slot = slots[i];
      int j = i;
      for (; j > 0 && slots[j - 1].key > slot.key; --j) slots[j] = slots[j - 1];
      slots[j] = slot;
    }
  } else {
    std::sort(slots, slots + size, [](const Slot& a, const Slot& b) { return a.key < b.key; });
  }
  slots[0].key |= kKeyStart;
}

bool CountyIndex::FindCounty(std::string_view text, CountyRecord& found,
                             std::source_location where) {
  int low = 1;
  int high = recordCount_;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const Slot& slot = slots_[static_cast<std::size_t>(middle - 1)];
    const Key& key = keys_[slot.key];
    const Text probe = TrimRight(std::string_view(key.data(), key.size()));
    const Order order = CompareText(text, probe);
    if (order == Order::Equal) {
      log_.ReadRecord(slot.recordNumber, found, where);
      return true;
    }
    if (order == Order::Greater) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return false;
}

}  // namespace countylog
