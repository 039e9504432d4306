#include "log/county_index.h"

#include <string_view>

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

  entries_.clear();
  recordCount_ = log_.CountRecords(where);
  if (recordCount_ == 0) return;

  entries_.reserve(static_cast<std::size_t>(recordCount_));
  for (int n = 1; n <= recordCount_; ++n) {
    log_.ReadRecord(n, recordBuffer_, where);
    entries_.push_back(EntryFor(static_cast<std::int16_t>(n), recordBuffer_));
  }
  SortIndex();
}

void CountyIndex::AppendCounty(std::source_location where) {
  // A full log takes no more records: the next number would not fit.
  if (Full()) stop_.FatalError(error::kOverflow, where);

  const auto number = static_cast<std::int16_t>(recordCount_ + 1);
  log_.WriteRecord(number, recordBuffer_, where);
  entries_.push_back(EntryFor(number, recordBuffer_));
  recordCount_ = number;
}

void CountyIndex::SortIndex() {
  const int count = recordCount_;
  // 1-based positions, as the entries are numbered.
  const auto at = [this](int position) -> IndexEntry& {
    return entries_[static_cast<std::size_t>(position - 1)];
  };

  for (int gap = count / 2; gap > 0; gap /= 2) {
    int limit = count - gap;
    for (;;) {
      int lastExchange = 0;
      for (int p = 1; p <= limit; ++p) {
        IndexEntry& left = at(p);
        IndexEntry& right = at(p + gap);
        if (CompareText(KeyText(left), KeyText(right)) == Order::Greater) {
          std::swap(left, right);
          lastExchange = p;
        }
      }
      if (lastExchange == 0) break;
      limit = lastExchange;
    }
  }
}

bool CountyIndex::FindCounty(std::string_view text, std::source_location where) {
  int low = 1;
  int high = recordCount_;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const IndexEntry& entry = Entry(middle);
    const Text probe = TrimRight(KeyText(entry));
    const Order order = CompareText(text, probe);
    if (order == Order::Equal) {
      log_.ReadRecord(entry.recordNumber, recordBuffer_, where);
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
