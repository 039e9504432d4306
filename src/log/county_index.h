// The in-memory index of counties: Shell-sorted keys, binary search on trimmed keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <vector>

#include "log/county_record.h"
#include "log/log_file.h"

namespace countylog {

inline constexpr std::int16_t kMaxRecords = 32767;

struct IndexEntry {
  std::int16_t recordNumber = 0;
  std::array<char, kKeyLength> key{};
};

class CountyIndex {
 public:
  CountyIndex(LogFile& log, Stop& stop) : log_(log), stop_(stop) {}

  // Fails with "Overflow" for a log of more than 32,767 whole records.
  void LoadIndex(std::source_location where = std::source_location::current());
  // Writes the record after the log's last whole record and gives it an entry. Other runs may
  // append to the same log: under the log's lock, the records they added since take their
  // entries first, so the count, the 32,767 limit and the next sort see them.
  // Deferred leaves the sync to one LogFile::SyncLog after many appends.
  void AppendCounty(const CountyRecord& record, SyncMode sync = SyncMode::Immediate,
                    std::source_location where = std::source_location::current());
  void SortIndex();
  // Reads the record of the key equal to the text into found; a miss leaves found alone.
  bool FindCounty(std::string_view text, CountyRecord& found,
                  std::source_location where = std::source_location::current());

  std::int16_t RecordCount() const { return recordCount_; }
  bool Full() const { return recordCount_ >= kMaxRecords; }
  // Entry at 1-based position.
  const IndexEntry& Entry(int position) const { return entries_[static_cast<std::size_t>(position - 1)]; }

 private:
  void AdoptRecords(std::int64_t wholeRecords, const std::source_location& where);

  LogFile& log_;
  Stop& stop_;
  std::int16_t recordCount_ = 0;
  std::vector<IndexEntry> entries_;
  // Taken once by LoadIndex: the start-up's read buffer, then the sort's working space.
  std::unique_ptr<std::uint16_t[]> scratch_;

  void TakeSortSpace();
  bool ArrangeByKey(std::uint16_t* places);
  void OrderKeyByPlace(std::uint16_t* places, int first, int end);
};

}  // namespace countylog
