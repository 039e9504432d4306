#include "log/county_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "text.h"

namespace countylog {

namespace {

std::string_view KeyText(const IndexEntry& entry) {
  return std::string_view(entry.key.data(), entry.key.size());
}

IndexEntry EntryFor(std::int16_t recordNumber, const CountyRecord& record) {
  IndexEntry entry;
  entry.recordNumber = recordNumber;
  StoreFixed(entry.key, std::string_view(record.county.data(), record.county.size()));
  return entry;
}

}  // namespace

void CountyIndex::LoadIndex(std::source_location where) {
  // Record numbers are 16-bit: a longer log cannot be indexed without losing records.
  if (log_.WholeRecords(where) > kMaxRecords) stop_.FatalError(error::kOverflow, where);

  // All the memory the index will ever need, taken now: appends and sorts later cannot fail.
  try {
    constexpr auto capacity = static_cast<std::size_t>(kMaxRecords);
    entries_.reserve(capacity);
    sorted_.reserve(capacity);
    byKey_.reserve(capacity);
    slots_.reserve(capacity);
  } catch (const std::bad_alloc&) {
    stop_.FatalError(error::kOutOfMemory, where);
  }

  entries_.clear();
  recordCount_ = log_.CountRecords(where);
  if (recordCount_ == 0) return;

  CountyRecord record{};
  for (int n = 1; n <= recordCount_; ++n) {
    log_.ReadRecord(n, record, where);
    entries_.push_back(EntryFor(static_cast<std::int16_t>(n), record));
  }
  SortIndex();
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

void CountyIndex::SortIndex() {
  const int count = recordCount_;
  if (count < 2) return;
  const auto size = static_cast<std::size_t>(count);

  // Each key's rank among the distinct keys: ranks compare as CompareText compares the full
  // 20-character keys, so the passes below make exactly the exchanges they would make on
  // the keys, on 4 bytes instead of 20 and without moving whole entries.
  std::vector<std::uint16_t>& byKey = byKey_;
  byKey.resize(size);
  for (std::size_t i = 0; i < size; ++i) byKey[i] = static_cast<std::uint16_t>(i);
  // Keys are all 20 bytes long, so CompareText's order is memcmp's unsigned byte order.
  const auto keyLess = [this](std::uint16_t a, std::uint16_t b) {
    return std::memcmp(entries_[a].key.data(), entries_[b].key.data(), kKeyLength) < 0;
  };
  std::sort(byKey.begin(), byKey.end(), keyLess);
  // The exchange passes work on rank (high half) and the entry's place (low half).
  std::vector<std::uint32_t>& slots = slots_;
  slots.resize(size);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0 && keyLess(byKey[i - 1], byKey[i])) ++rank;
    slots[byKey[i]] = rank << 16 | byKey[i];
  }

  // 1-based positions, as the entries are numbered.
  const auto at = [&slots](int position) -> std::uint32_t& {
    return slots[static_cast<std::size_t>(position - 1)];
  };
  for (int gap = count / 2; gap > 0; gap /= 2) {
    int limit = count - gap;
    for (;;) {
      int lastExchange = 0;
      for (int p = 1; p <= limit; ++p) {
        std::uint32_t& left = at(p);
        std::uint32_t& right = at(p + gap);
        // Greater key: exchange; equal keys never are.
        if ((left >> 16) > (right >> 16)) {
          std::swap(left, right);
          lastExchange = p;
        }
      }
      if (lastExchange == 0) break;
      limit = lastExchange;
    }
  }

  sorted_.clear();
  for (const std::uint32_t slot : slots) sorted_.push_back(entries_[slot & 0xFFFFu]);
  entries_.swap(sorted_);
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
