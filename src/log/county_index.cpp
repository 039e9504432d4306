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

// The sort's working space, for the largest log: the place of every entry, then the next
// free place of every chain of the largest gap (32,767 / 2).
constexpr std::size_t kPlaces = 32768;
constexpr std::size_t kChains = 16384;
constexpr std::size_t kScratchWords = kPlaces + kChains;
// A place is below 32,768; the top bit marks the first entry of a key.
constexpr std::uint16_t kKeyStart = 0x8000;
constexpr std::uint16_t kPlaceBits = 0x7FFF;
// Start-up reads fill the whole working space with whole records.
constexpr int kBlockRecords = static_cast<int>(kScratchWords * sizeof(std::uint16_t) / kRecordLength);
// Appended entries that ArrangeByKey can hold in the next places while merging them in.
constexpr int kTailCapacity = static_cast<int>(kChains * sizeof(std::uint16_t) / sizeof(IndexEntry));

std::string_view KeyText(const IndexEntry& entry) {
  return std::string_view(entry.key.data(), entry.key.size());
}

IndexEntry EntryFor(std::int16_t recordNumber, const CountyRecord& record) {
  IndexEntry entry;
  entry.recordNumber = recordNumber;
  StoreFixed(entry.key, std::string_view(record.county.data(), record.county.size()));
  return entry;
}

// Bytes of a key as a big-endian number, so that numbers compare as the bytes do, unsigned.
template <typename Word>
Word KeyWord(const IndexEntry& entry, std::size_t offset) {
  Word word;
  std::memcpy(&word, entry.key.data() + offset, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 8) {
      word = __builtin_bswap64(word);
    } else {
      word = __builtin_bswap32(word);
    }
  }
  return word;
}

// Keys are all 20 bytes long, so CompareText's order is the order of their bytes, unsigned:
// -1, 0 or 1.
int CompareKeys(const IndexEntry& a, const IndexEntry& b) {
  static_assert(kKeyLength == 20);
  for (const std::size_t offset : {std::size_t{0}, std::size_t{8}}) {
    const auto x = KeyWord<std::uint64_t>(a, offset);
    const auto y = KeyWord<std::uint64_t>(b, offset);
    if (x != y) return x < y ? -1 : 1;
  }
  const auto x = KeyWord<std::uint32_t>(a, 16);
  const auto y = KeyWord<std::uint32_t>(b, 16);
  return x < y ? -1 : x > y ? 1 : 0;
}

// By key, then by record number: for entries that stand at their records' places, the
// record number orders equal keys as they stand.
bool KeyThenNumber(const IndexEntry& a, const IndexEntry& b) {
  const int order = CompareKeys(a, b);
  return order < 0 || (order == 0 && a.recordNumber < b.recordNumber);
}

}  // namespace

void CountyIndex::LoadIndex(std::source_location where) {
  // Record numbers are 16-bit: a longer log cannot be indexed without losing records.
  if (log_.WholeRecords(where) > kMaxRecords) stop_.FatalError(error::kOverflow, where);

  // All the memory the index will ever need, taken now: appends and sorts later cannot fail.
  try {
    entries_.reserve(static_cast<std::size_t>(kMaxRecords));
    TakeSortSpace();
  } catch (const std::bad_alloc&) {
    stop_.FatalError(error::kOutOfMemory, where);
  }

  entries_.clear();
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
      entries_.push_back(EntryFor(static_cast<std::int16_t>(first + i), record));
    }
  }
  SortIndex();
}

void CountyIndex::TakeSortSpace() {
  // Left uninitialised: pages the sort of a small log never touches take no memory.
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint16_t[]>(kScratchWords);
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
  entries_.push_back(EntryFor(number, record));
  recordCount_ = number;
  log_.UnlockLog(where);
}

void CountyIndex::AdoptRecords(std::int64_t wholeRecords, const std::source_location& where) {
  // Unsorted, like this run's own appends: the next sort places them as if typed here.
  CountyRecord added{};
  while (recordCount_ < wholeRecords && !Full()) {
    const auto number = static_cast<std::int16_t>(recordCount_ + 1);
    log_.ReadRecord(number, added, where);
    entries_.push_back(EntryFor(number, added));
    recordCount_ = number;
  }
}

// The exchange passes of one gap compare only entries gap apart, and exchange only a strictly
// greater key with the one gap behind it, until a pass exchanges nothing: on each chain of
// places r, r + gap, r + 2 gap, ... that is a bubble sort, which leaves the chain sorted and
// equal keys in their order along it. So the passes of a gap are exactly a stable sort of each
// of its chains, and that is what is done here, gap after gap, halving as the passes do.
//
// The entries are put in key order first (ArrangeByKey); from then on they move only among
// equal keys, and places[k] is the place that entries[k] has reached in the sort as described.
// Walking the entries in key order, equal keys in place order, and giving each the next free
// place on its chain is the stable sort of every chain of a gap in one pass. Equal keys are
// then put back in place order for the next gap's walk. After gap 2 the walk of gap 1 would
// give every entry the place it already stands at, so the entries are then sorted.
void CountyIndex::SortIndex() {
  const int count = recordCount_;
  if (count < 2) return;
  TakeSortSpace();
  std::uint16_t* places = scratch_.get();
  std::uint16_t* nextPlace = places + kPlaces;
  // Entries already in key order leave every chain of every gap sorted: nothing moves.
  if (ArrangeByKey(places)) return;

  for (int gap = count / 2; gap > 1; gap /= 2) {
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
      const std::uint32_t value = places[k];
      const std::uint32_t place = value & kPlaceBits;
      const auto chain = place - step * static_cast<std::uint32_t>((place * reciprocal) >> 32);
      const std::uint32_t to = nextPlace[chain];
      nextPlace[chain] = static_cast<std::uint16_t>(to + step);
      places[k] = static_cast<std::uint16_t>((value & kKeyStart) | to);
      if ((value & kKeyStart) != 0) {
        if (!inOrder) OrderKeyByPlace(places, first, k);
        first = k;
        inOrder = true;
      } else {
        inOrder &= before < to;
      }
      before = to;
    }
    if (!inOrder) OrderKeyByPlace(places, first, count);
  }
}

// Puts the entries in key order, equal keys in the order they stand in, sets places[k] to the
// place entries[k] stood at, and marks the first entry of every key. True when the entries
// were in key order already.
bool CountyIndex::ArrangeByKey(std::uint16_t* places) {
  const int count = recordCount_;
  IndexEntry* entries = entries_.data();

  int sorted = 1;  // the entries before this one are in key order
  while (sorted < count && CompareKeys(entries[sorted - 1], entries[sorted]) <= 0) ++sorted;
  int atHome = count;  // from this one on every entry stands at its record's place
  while (atHome > 0 && entries[atHome - 1].recordNumber == atHome) --atHome;

  if (sorted == count) return true;
  if (atHome <= sorted && count - sorted <= kTailCapacity) {
    // Entries appended behind a sorted index: sort them and merge them in from the back,
    // a key already there going before an appended equal one.
    IndexEntry* tail = entries + sorted;
    const int tailCount = count - sorted;
    std::sort(tail, entries + count, KeyThenNumber);
    auto* held = reinterpret_cast<unsigned char*>(places + kPlaces);
    for (int i = 0; i < tailCount; ++i) {
      std::memcpy(held + static_cast<std::size_t>(i) * sizeof(IndexEntry), &tail[i], sizeof(IndexEntry));
    }
    int front = sorted - 1;
    int back = tailCount - 1;
    IndexEntry appended;
    for (int k = count - 1; back >= 0; --k) {
      std::memcpy(&appended, held + static_cast<std::size_t>(back) * sizeof(IndexEntry),
                  sizeof appended);
      if (front >= 0 && CompareKeys(entries[front], appended) > 0) {
        entries[k] = entries[front];
        places[k] = static_cast<std::uint16_t>(front--);
      } else {
        entries[k] = appended;
        places[k] = static_cast<std::uint16_t>(appended.recordNumber - 1);
        --back;
      }
    }
    for (int k = 0; k <= front; ++k) places[k] = static_cast<std::uint16_t>(k);
  } else if (atHome == 0) {
    // Every entry at its record's place, as after loading.
    std::sort(entries, entries + count, KeyThenNumber);
    for (int k = 0; k < count; ++k) {
      places[k] = static_cast<std::uint16_t>(entries[k].recordNumber - 1);
    }
  } else {
    for (int k = 0; k < count; ++k) places[k] = static_cast<std::uint16_t>(k);
    std::sort(places, places + count, [entries](std::uint16_t a, std::uint16_t b) {
      const int order = CompareKeys(entries[a], entries[b]);
      return order < 0 || (order == 0 && a < b);
    });
    // entries[k] = the entry at places[k], cycle by cycle; the top bit marks what is done.
    for (int start = 0; start < count; ++start) {
      if ((places[start] & kKeyStart) != 0) continue;
      const IndexEntry held = entries[start];
      int k = start;
      for (;;) {
        const int from = places[k];
        places[k] |= kKeyStart;
        if (from == start) {
          entries[k] = held;
          break;
        }
        entries[k] = entries[from];
        k = from;
      }
    }
    for (int k = 0; k < count; ++k) places[k] &= kPlaceBits;
  }

  places[0] |= kKeyStart;
  for (int k = 1; k < count; ++k) {
    if (CompareKeys(entries[k - 1], entries[k]) != 0) places[k] |= kKeyStart;
  }
  return false;
}

// Entries first to end - 1 share one key and are out of place order: orders them, and their
// places, by place.
void CountyIndex::OrderKeyByPlace(std::uint16_t* places, int first, int end) {
  IndexEntry* entries = entries_.data() + first;
  std::uint16_t* at = places + first;
  const int size = end - first;
  at[0] &= kPlaceBits;
  constexpr int kSmall = 64;
  if (size <= kSmall) {
    // Most often one or two entries out of place: insertion, moving entry and place together.
    for (int i = 1; i < size; ++i) {
      const std::uint16_t place = at[i];
      if (at[i - 1] < place) continue;
      const IndexEntry entry = entries[i];
      int j = i;
      for (; j > 0 && at[j - 1] > place; --j) {
        at[j] = at[j - 1];
        entries[j] = entries[j - 1];
      }
      at[j] = place;
      entries[j] = entry;
    }
  } else {
    // Few keys, many entries each: a heap sort moving entry and place together.
    const auto swap = [&](int a, int b) {
      std::swap(at[a], at[b]);
      std::swap(entries[a], entries[b]);
    };
    const auto siftDown = [&](int root, int limit) {
      for (;;) {
        int child = 2 * root + 1;
        if (child >= limit) return;
        if (child + 1 < limit && at[child] < at[child + 1]) ++child;
        if (at[root] >= at[child]) return;
        swap(root, child);
        root = child;
      }
    };
    for (int root = size / 2 - 1; root >= 0; --root) siftDown(root, size);
    for (int last = size - 1; last > 0; --last) {
      swap(0, last);
      siftDown(0, last);
    }
  }
  at[0] |= kKeyStart;
}

bool CountyIndex::FindCounty(std::string_view text, CountyRecord& found,
                             std::source_location where) {
  int low = 1;
  int high = recordCount_;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const IndexEntry& entry = Entry(middle);
    const Text probe = TrimRight(KeyText(entry));
    const Order order = CompareText(text, probe);
    if (order == Order::Equal) {
      log_.ReadRecord(entry.recordNumber, found, where);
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
